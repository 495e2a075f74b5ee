/*
 * Prepares one session for mining and runs the detectors over it. make_miner_input pairs each
 * entry with its message text; run_detectors then builds the tool-use index, the per-entry
 * triggers and the structural expression once, bundles them with the sink into a RunContext, and
 * calls each detector that the spec names, in the order of kDetectors. The first detector that
 * fails ends the run; events already emitted stay emitted.
 */
#include "mining/detector_run.h"

#include <array>
#include <span>
#include <utility>
#include <variant>

#include "event/message_text.h"
#include "mining/entry_detectors.h"
#include "mining/names.h"
#include "mining/question_answers.h"
#include "mining/review_comments.h"
#include "protocol/protocol.h"

namespace quillon::mining {

namespace {

// `name` is what `spec.detectors` is checked against to decide whether `run` is called.
struct DetectorSlot {
  std::string_view name;
  Detector run;
};

// The detectors in the order they run: the five that read single entries,
// then review comments and answers to the agent's questions.
constexpr std::array<DetectorSlot, 7> kDetectors = {{
    {DETECTOR_TRANSCRIPT_MESSAGE, detect_transcript_messages},
    {DETECTOR_EXIT_PLAN_REJECTION, detect_exit_plan_rejections},
    {DETECTOR_PLAN_REENTRY, detect_plan_reentries},
    {DETECTOR_DENIAL, detect_denials},
    {DETECTOR_INTERRUPT, detect_interrupts},
    {DETECTOR_REVIEW_COMMENT, detect_review_comments},
    {DETECTOR_ASK_USER_QUESTION, detect_question_answers},
}};

// Entry i gets the latest assistant entry strictly before it; an assistant entry gets the previous
// one, not itself. Example: [user, assistant, user, assistant, user] gives [none, none, 1, 1, 3].
std::vector<std::optional<std::uint64_t>> triggers_of(const MinerInput& input) {
  std::vector<std::optional<std::uint64_t>> triggers(input.events.size());
  std::optional<std::uint64_t> last;
  for (std::size_t i = 0; i < input.events.size(); ++i) {
    triggers[i] = last;
    if (std::holds_alternative<event::AssistantEntry>(input.events[i])) last = i;
  }
  return triggers;
}

// Only the first NoiseIfStructural stage in `user_message` order counts; the returned reference
// lives as long as the spec or the protocol pattern does.
const Regex& structural_regex(const MiningSpec& spec) {
  for (const ConfStage& stage : spec.user_message) {
    if (const auto* noise = std::get_if<NoiseIfStructuralStage>(&stage.rule)) return noise->regex;
  }
  return protocol::interrupt_regex();
}

void index_blocks(ToolUseIndex& index, std::span<const event::ContentBlock> blocks) {
  for (const event::ContentBlock& block : blocks) {
    // insert_or_assign lets a later block with a repeated id replace the earlier one. Keys are
    // views of the block's id, so the index must not outlive the entries.
    if (const auto* use = std::get_if<event::ToolUseBlock>(&block)) index.insert_or_assign(use->id, use);
  }
}

}  // namespace

// `texts` stays aligned with `events` by index: non-user entries get "", plain-string content is
// copied, and block content goes through message_text.
MinerInput make_miner_input(event::EntryList entries) {
  MinerInput input{std::move(entries), {}};
  input.texts.reserve(input.events.size());
  for (const event::TranscriptEntry& entry : input.events) {
    const auto* user = std::get_if<event::UserEntry>(&entry);
    if (user == nullptr) {
      input.texts.emplace_back();
    } else if (const auto* plain = std::get_if<std::string>(&user->content)) {
      input.texts.push_back(*plain);
    } else {
      input.texts.push_back(event::message_text(std::get<std::vector<event::ContentBlock>>(user->content)));
    }
  }
  return input;
}

ToolUseIndex build_tool_use_index(const MinerInput& input) {
  ToolUseIndex index;
  for (const event::TranscriptEntry& entry : input.events) {
    if (const auto* assistant = std::get_if<event::AssistantEntry>(&entry)) {
      index_blocks(index, assistant->blocks);
    } else if (const auto* user = std::get_if<event::UserEntry>(&entry)) {
      // A user entry with plain-text content carries no blocks and so no tool uses.
      if (const auto* blocks = std::get_if<std::vector<event::ContentBlock>>(&user->content)) {
        index_blocks(index, *blocks);
      }
    }
  }
  return index;
}

Status run_detectors(const MinerInput& input, const MiningSpec& spec, MinedEventSink& sink) {
  // With no detector named, the index and triggers are never built.
  if (spec.detectors.empty()) return ok_status();
  const ToolUseIndex tool_uses = build_tool_use_index(input);
  const std::vector<std::optional<std::uint64_t>> triggers = triggers_of(input);
  const RunContext run{input, spec, tool_uses, triggers, structural_regex(spec), sink};
  for (const DetectorSlot& detector : kDetectors) {
    // QUILLON_TRY returns the first failing detector's status, skipping the detectors after it.
    if (spec.detectors.contains(detector.name)) QUILLON_TRY(detector.run(run));
  }
  return ok_status();
}

}  // namespace quillon::mining
