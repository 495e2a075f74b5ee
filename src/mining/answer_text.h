// The human's answers to the agent's multiple-choice questions, read from
// the one-line answer text the agent receives, and the option labels an
// answer picks.
//
//   std::vector<AnswerEntry> got = parse_answered_text(result.content, *use.questions);
//   for (const AnswerEntry& a : got)
//     if (a.answer) OptionPick pick = pick_option_labels(*a.answer, a.question->labels);
//
// The answer text is protocol::ANSWERED_PREFIX, then one item per answered
// question separated by ", " ("question"="answer" or "question"=
// NO_OPTION_SELECTED, then optionally ANSWER_PREVIEW_SEP and a preview,
// then optionally ANSWER_NOTES_SEP and notes), then protocol::
// ANSWERED_TRAILER. Questions are located in the order they were asked.
//
// Results borrow from the text and the questions they were given and are
// valid while those are. Pure functions: any thread, no interpreter lock,
// no shared state; they allocate their result lists only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event/records.h"

namespace quillon::mining {

// One answered question. The answer is absent when the human picked
// nothing; preview and notes are absent unless given.
struct AnswerEntry {
  const event::AskedQuestion* question;  // never null
  std::optional<std::string_view> answer;
  std::optional<std::string_view> preview;
  std::optional<std::string_view> notes;
};

// The answers in an answer text, in question order. Nothing unless
// `content` is at least as long as the prefix and trailer together and
// holds both; a question that is not found, or whose value is neither
// quoted nor NO_OPTION_SELECTED, has no entry.
std::vector<AnswerEntry> parse_answered_text(std::string_view content,
                                             const std::vector<event::AskedQuestion>& questions);

// The labels an answer picks, in the order found, and whether the answer
// is made of option picks only. Labels are matched whole, in the order of
// `labels` (a label that holds ", " is matched by joining pieces); failing
// that, a leading option number from 1 picks that label, as an option pick
// only when the number is the whole answer.
struct OptionPick {
  std::vector<std::string_view> labels;  // views into `labels`
  bool option_pick = false;
};
OptionPick pick_option_labels(std::string_view answer, const std::vector<std::string>& labels);

}  // namespace quillon::mining
