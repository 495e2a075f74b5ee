// The detectors that read single entries and their neighbours: the human's
// own messages, rejected plans, plans re-entered after an edit, rejected
// tool uses and interrupted tool uses. Each walks the session of a run in
// entry order and emits through the run's sink (detector_run.h has the
// threading and ownership rules).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "mining/confidence.h"
#include "mining/detector_run.h"

namespace quillon::mining {

// One event per user entry whose text has real text, with the `user_message`
// stages applied to a signal that starts at NONE.
Status detect_transcript_messages(const RunContext& run);

// One "plan_review" event per rejected tool result of a plan tool that
// carries the human's words.
Status detect_exit_plan_rejections(const RunContext& run);

// One "plan_review" event per answer to a "plan" mode entry that follows an
// edit within `reentry_lookback` entries; each answer counts once.
Status detect_plan_reentries(const RunContext& run);

// One "interrupt_rejection" event per rejected tool result of a tool that is
// not excluded: the human's words inside the rejection, else the follow-up.
Status detect_denials(const RunContext& run);

// One "interrupt_rejection" event per tool result that opens with an
// interrupt marker and has a follow-up.
Status detect_interrupts(const RunContext& run);

// Whether `text`, trimmed, is not empty and, when it opens with an interrupt
// marker, holds more than the marker.
bool has_real_text(std::string_view text);

// The human's next words after an entry, as a text and its signal.
struct FollowUp {
  std::string_view text;  // borrowed from the run's input
  Signal signal;
};

// Where the follow-ups of a session lie: built once in one backward pass
// over the session (a pattern search per user entry), after which each
// lookup takes constant time however many rejections the session holds.
// Borrows the run; lives within one detector.
class FollowUps {
 public:
  explicit FollowUps(const RunContext& run);

  // The follow-up of a rejection or interrupt at entry `i`: the first later
  // user entry with real text that the structural pattern does not match
  // ("bare_marker", LOW), else the first later user entry with real text
  // ("structural_only", NONE), else nothing.
  std::optional<FollowUp> follow_bare_marker(std::size_t i) const;

 private:
  const RunContext& run_;
  // For each i, the first later entry of each sort; size() when none.
  std::vector<std::size_t> next_real_;
  std::vector<std::size_t> next_bare_;
};

}  // namespace quillon::mining
