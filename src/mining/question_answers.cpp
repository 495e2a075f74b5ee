/*
 * Emits question_answer events for AskUserQuestion tool results that are not errors. When the
 * attached structured result holds answers, they are matched to its own question list, or else to
 * the tool use's. Otherwise the use's questions are matched against the result's answer text.
 * emit_answer turns each AnswerEntry into at most one event. A plain option pick gets a low
 * signal; anything else gets a signal calibrated from the run's stages. MemberLookup keeps large
 * answer and annotation objects from being scanned once per question.
 */
#include "mining/question_answers.h"

#include <string>
#include <unordered_map>
#include <utility>

#include "event/entry_reader.h"
#include "mining/names.h"

namespace quillon::mining {

namespace {

constexpr std::string_view kAskUserQuestion = "AskUserQuestion";
constexpr std::string_view kRecommended = "(Recommended)";

// Member lookup by key in an object that is asked once per question: the
// first member of each key, as JsonView::get finds it, without a scan of
// every member per question once the object is large.
class MemberLookup {
 public:
  // Objects of up to 16 members are searched directly. Larger ones are indexed once, and
  // try_emplace keeps the first member of a repeated key, so both paths find the same member.
  // Twenty questions over twenty answers then cost one pass instead of twenty scans.
  explicit MemberLookup(std::optional<json::JsonView> object) : object_(object) {
    if (!object_ || object_->size() <= kScanned) return;
    for (const auto [key, value] : object_->members()) index_.try_emplace(key, value);
  }

  std::optional<json::JsonView> get(std::string_view key) const {
    if (!object_) return std::nullopt;
    if (object_->size() <= kScanned) return object_->get(key);
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    return found->second;
  }

 private:
  static constexpr std::size_t kScanned = 16;
  std::optional<json::JsonView> object_;
  std::unordered_map<std::string_view, json::JsonView> index_;
};

// An absent object, an absent key or a non-string value all give nothing.
std::optional<std::string_view> string_member(std::optional<json::JsonView> object, std::string_view key) {
  if (!object) return std::nullopt;
  const std::optional<json::JsonView> value = object->get(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->string();
}

std::vector<std::string> owned(const std::vector<std::string_view>& texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

// Emits the event of one answered question, when it has notes or an answer.
Status emit_answer(const RunContext& run, std::size_t i, const event::UserEntry& user, const AnswerEntry& entry) {
  // When notes are present they become the event text instead of the answer; with neither, no
  // event is emitted.
  const std::optional<std::string_view> text = entry.notes ? entry.notes : entry.answer;
  if (!text) return ok_status();
  // Labels are picked only from the answer string, never from the notes.
  const OptionPick pick = entry.answer ? pick_option_labels(*entry.answer, entry.question->labels) : OptionPick{};
  bool recommended = false;
  // The pick counts as recommended when any picked label contains "(Recommended)".
  for (std::string_view label : pick.labels) recommended |= label.find(kRecommended) != std::string_view::npos;
  Signal signal = pick.option_pick && (!entry.notes || entry.notes->empty())
                      ? low_signal("option_pick")
                      : calibrated_signal(run.spec.calibrated, *text, "freeform_answer");

  const event::AskedQuestion& q = *entry.question;
  Evidence evidence{
      {"question", q.question},          {"header", optional_value(q.header)},  {"multi_select", q.multi_select},
      {"option_pick", pick.option_pick}, {"picked_labels", owned(pick.labels)}, {"recommended_pick", recommended},
  };
  // The only evidence keys left out, rather than None, when empty.
  if (entry.preview) evidence.push_back({"preview", std::string(*entry.preview)});
  if (entry.notes) evidence.push_back({"notes", std::string(*entry.notes)});
  // No lower bound is given, and evidence keys follow the detector's fixed order, with preview and
  // notes appended last.
  return run.emit(QUESTION_ANSWER, DETECTOR_ASK_USER_QUESTION, i, user, *text, std::move(signal), std::nullopt,
                  std::move(evidence));
}

}  // namespace

std::vector<AnswerEntry> structured_answers(json::JsonView result, const std::vector<event::AskedQuestion>& questions) {
  std::optional<json::JsonView> answers = result.get("answers");
  // A non-object answers value is dropped, so every entry then has no answer, though annotations
  // may still give notes.
  if (answers && !answers->is_object()) answers.reset();
  const MemberLookup answer_of(answers);
  const MemberLookup annotation_of(result.get("annotations"));
  std::vector<AnswerEntry> out;
  out.reserve(questions.size());
  for (const event::AskedQuestion& q : questions) {
    // The entry points into questions, which must outlive the returned vector.
    AnswerEntry entry{&q, std::nullopt, std::nullopt, std::nullopt};
    // Answers are keyed by the full question text; non-string values are ignored.
    if (const std::optional<json::JsonView> answer = answer_of.get(q.question); answer && answer->is_string()) {
      entry.answer = answer->string();
    }
    if (const std::optional<json::JsonView> annotation = annotation_of.get(q.question)) {
      entry.preview = string_member(annotation, "preview");
      entry.notes = string_member(annotation, "notes");
    }
    out.push_back(entry);
  }
  return out;
}

Status detect_question_answers(const RunContext& run) {
  return for_each_tool_result(
      run, [&](std::size_t i, const event::UserEntry& user, const event::ToolResultBlock& result) -> Status {
        // A result with no matching tool use, or one from another tool, is skipped.
        const event::ToolUseBlock* use = run.tool_use_of(result);
        if (use == nullptr || use->name != kAskUserQuestion || result.is_error) return ok_status();
        // The questions of the structured result, when it lists its own, live
        // as long as its answers are read.
        std::optional<std::vector<event::AskedQuestion>> result_questions;
        std::vector<AnswerEntry> entries;
        // The mere presence of answers chooses the structured path, even when its value is not an
        // object.
        if (result.tool_use_result && result.tool_use_result->view().get("answers")) {
          const json::JsonView structured = result.tool_use_result->view();
          result_questions = event::read_questions(structured);
          // The result's own question list takes precedence over the one recorded on the tool use.
          const std::optional<std::vector<event::AskedQuestion>>& questions =
              result_questions ? result_questions : use->questions;
          if (questions) entries = structured_answers(structured, *questions);
        } else if (use->questions) {
          entries = parse_answered_text(result.content, *use->questions);
        }
        // The first emit error stops this result's loop and the whole walk, and is returned.
        for (const AnswerEntry& entry : entries) QUILLON_TRY(emit_answer(run, i, user, entry));
        return ok_status();
      });
}

}  // namespace quillon::mining
