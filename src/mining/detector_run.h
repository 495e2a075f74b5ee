// Feedback mining: the detector run over one session.
//
//   MinerInput input = make_miner_input(std::move(entries));
//   Result<MiningSpec, std::string> spec = parse_mining_spec(spec_json);
//   QUILLON_TRY(run_detectors(input, *spec, sink));   // sink.emit() per event
//
// A run goes over the entries of one session (in the order of the caller's
// event objects, so entry indexes are the caller's indexes) and reports the
// places where the human rejected a tool use, interrupted the agent, turned
// down or re-entered a plan, left review comments, answered the agent's
// questions, or simply wrote a message. The detectors the
// spec names run in one fixed order, each walking the entries in index
// order, so events come out ordered by detector, then by emission.
//
// Ownership: the run borrows the input and the spec; its index and working
// tables borrow texts from the input and are dropped when it returns. Each
// event is handed to the sink as it is found; the first error (of the sink,
// of a callable review format, or a text of the core) ends the run.
// Threads: one run runs on one thread, the thread its host allows callable
// formats and the sink to be used on; it starts no thread and never blocks.
// Shared patterns (the protocol's, the spec's) are only read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "event/records.h"
#include "mining/mined_event.h"
#include "mining/mining_spec.h"
#include "mining/run_error.h"
#include "support/regex.h"
#include "support/string_set.h"

namespace quillon::mining {

// The entries of one mining call and, for each, its message text (the
// message text of a user entry, "" for every other entry). Both lists have
// the same length. Owns everything.
struct MinerInput {
  event::EntryList events;
  std::vector<std::string> texts;
};

// Takes the entries over and computes their texts.
MinerInput make_miner_input(event::EntryList entries);

// Tool-use id -> the ToolUse block that carries it, over the block lists of
// every assistant entry and every user entry with block content; a later
// block with the same id replaces an earlier one. Borrows from the input.
using ToolUseIndex = std::unordered_map<std::string_view, const event::ToolUseBlock*, StringHash, std::equal_to<>>;

ToolUseIndex build_tool_use_index(const MinerInput& input);

// What every detector of a run reads. Borrows everything; lives for one run.
struct RunContext {
  const MinerInput& input;
  const MiningSpec& spec;
  const ToolUseIndex& tool_uses;
  // The trigger of entry i: the nearest earlier assistant entry, or none.
  const std::vector<std::optional<std::uint64_t>>& triggers;
  // The first NoiseIfStructural expression of the `user_message` stages,
  // else the protocol's interrupt pattern.
  const Regex& structural;
  MinedEventSink& sink;

  std::size_t size() const { return input.events.size(); }
  const event::TranscriptEntry& entry(std::size_t i) const { return input.events[i]; }
  std::string_view text(std::size_t i) const { return input.texts[i]; }
  // Entry i when it is a user entry; null otherwise.
  const event::UserEntry* user(std::size_t i) const { return std::get_if<event::UserEntry>(&entry(i)); }
  // The tool use a tool result answers; null when no block carries its id.
  const event::ToolUseBlock* tool_use_of(const event::ToolResultBlock& result) const {
    const auto found = tool_uses.find(std::string_view(result.tool_use_id));
    return found == tool_uses.end() ? nullptr : found->second;
  }
  // Emits one event of the user entry `i`, whose metadata and trigger it
  // carries.
  Status emit(std::string_view kind, std::string_view detector, std::size_t i, const event::UserEntry& user,
              std::string_view text, Signal signal, std::optional<std::uint64_t> lower_bound = std::nullopt,
              Evidence evidence = {}) const {
    return sink.emit(MinedEvent{kind, detector, &user.meta, i, text, triggers[i], std::move(signal), lower_bound,
                                std::move(evidence)});
  }
};

// The block list of a user entry; null for plain-text content.
inline const std::vector<event::ContentBlock>* user_blocks(const event::UserEntry& user) {
  return std::get_if<std::vector<event::ContentBlock>>(&user.content);
}

// Calls `visit(i, user, result)` for every ToolResult block of every user
// entry with block content, in entry then block order; stops at the first
// error.
template <class Visit>
Status for_each_tool_result(const RunContext& run, Visit visit) {
  for (std::size_t i = 0; i < run.size(); ++i) {
    const event::UserEntry* user = run.user(i);
    if (user == nullptr) continue;
    const std::vector<event::ContentBlock>* blocks = user_blocks(*user);
    if (blocks == nullptr) continue;
    for (const event::ContentBlock& block : *blocks) {
      if (const auto* result = std::get_if<event::ToolResultBlock>(&block)) QUILLON_TRY(visit(i, *user, *result));
    }
  }
  return ok_status();
}

// One detector: walks the session and emits its events.
using Detector = Status (*)(const RunContext& run);

// Runs the detectors that `spec.detectors` names, in their fixed order.
// With no detector named it builds nothing and emits nothing.
Status run_detectors(const MinerInput& input, const MiningSpec& spec, MinedEventSink& sink);

}  // namespace quillon::mining
