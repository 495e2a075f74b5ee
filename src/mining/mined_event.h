// One mined event as the detectors report it, and the sink that receives it.
//
//   MinedEvent ev{REVIEW_COMMENT, DETECTOR_REVIEW_COMMENT, &meta, i, comment,
//                 trigger, signal, std::nullopt, std::move(evidence)};
//   QUILLON_TRY(sink.emit(ev));
//
// The host turns every event into its output form as it is emitted (the
// binding layer builds one dict per event, with the twelve keys of
// MINED_EVENT_KEYS in that order), so a failure there stops the run at the
// event that caused it. A MinedEvent owns its signal and evidence and
// borrows its kind, detector, metadata and text: it is valid only for the
// duration of the emit call. Plain
// values, no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "event/records.h"
#include "mining/confidence.h"
#include "mining/run_error.h"

namespace quillon::mining {

// The keys of a mined event, in their output order.
inline constexpr std::array<std::string_view, 12> MINED_EVENT_KEYS = {
    "kind", "detector", "session_id", "event_index", "event_uuid", "occurred_at",
    "text", "qorv_version", "trigger_index", "signal", "lower_bound", "evidence",
};

// The keys of an event's signal, in their output order.
inline constexpr std::array<std::string_view, 3> SIGNAL_KEYS = {"confidence", "reasons", "durable"};

// One value of a detector's evidence: None, a text, an integer, a flag or a
// list of texts.
using EvidenceValue = std::variant<std::monostate, std::string, std::int64_t, bool, std::vector<std::string>>;

// An optional value as evidence: None when absent.
template <class T>
EvidenceValue optional_value(std::optional<T> value) {
  return value ? EvidenceValue(std::move(*value)) : EvidenceValue();
}

// One evidence item; the key is a fixed text of the detector.
struct EvidenceItem {
  std::string_view key;
  EvidenceValue value;
};

// A detector's evidence, in the detector's key order; keys without a value
// are present as None unless the detector leaves them out.
using Evidence = std::vector<EvidenceItem>;

// One mined event. Indexes are entry indexes of the mining call's events.
struct MinedEvent {
  std::string_view kind;
  std::string_view detector;
  const event::EntryMeta* meta;  // of the event entry; never null
  std::uint64_t event_index;
  std::string_view text;
  std::optional<std::uint64_t> trigger_index;
  Signal signal;
  std::optional<std::uint64_t> lower_bound;
  Evidence evidence;
};

// Receives the events of a run in emission order. Called on the thread that
// runs the detectors; an error stops the run and is returned by it.
class MinedEventSink {
 public:
  virtual ~MinedEventSink() = default;
  virtual Status emit(const MinedEvent& event) = 0;
};

}  // namespace quillon::mining
