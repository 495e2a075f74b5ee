// The detector of the human's answers to the agent's multiple-choice
// questions (AskUserQuestion tool uses): one "question_answer" event per
// answered question, with the picked option labels and the human's own
// words as evidence.
//
//   QUILLON_TRY(detect_question_answers(run));   // the seventh detector
//
// Answers come from the structured result attached to the tool result
// when it holds `answers`, else from the answer text (answer_text.h). It
// walks the run's entries in order and emits through the run's sink;
// detector_run.h has the threading and ownership rules.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "event/records.h"
#include "mining/answer_text.h"
#include "mining/detector_run.h"
#include "support/json_value.h"

namespace quillon::mining {

Status detect_question_answers(const RunContext& run);

// The answers of a structured result `result` (which holds `answers`) to
// `questions`: one entry per question, whose answer is the string that
// `answers` holds under the question text, and whose preview and notes
// are the strings of the `annotations` object under that text. Views into
// `result` and `questions`.
std::vector<AnswerEntry> structured_answers(json::JsonView result, const std::vector<event::AskedQuestion>& questions);

}  // namespace quillon::mining
