// Mined events as Python dicts: the output of mine_events().
//
//   QUILLON_ASSIGN(MinedEventList out, MinedEventList::create());
//   QUILLON_TRY(run_detectors(input, spec, out));  // one dict per emitted event
//   return out.take_list();
//
// Every dict has the twelve keys of mining::MINED_EVENT_KEYS in that order:
// kind, detector, session_id, event_index, event_uuid, occurred_at (the
// `isoformat` text of the entry's timestamp, in its own offset), text,
// qorv_version, trigger_index, signal (a dict of confidence, reasons,
// durable), lower_bound and evidence (the detector's items, in order).
// Absent optional values are None. Needs the interpreter lock; a
// MinedEventList belongs to one call.
#pragma once

#include <array>

#include "mining/mined_event.h"
#include "python/errors.h"
#include "python/ref.h"
#include "support/result.h"

namespace quillon::py {

// The keys of the event and signal dicts as str objects, made once per
// call rather than once per event.
struct MinedEventKeys {
  MinedEventKeys();
  std::array<Ref, mining::MINED_EVENT_KEYS.size()> event;
  std::array<Ref, mining::SIGNAL_KEYS.size()> signal;
};

// The dict of one event. Fails with the Python error of a failed insertion,
// timestamp conversion or `isoformat` call; running out of memory throws
// InternalFailure("PyObject pointer is null").
ObjectResult build_mined_event(const mining::MinedEvent& event, const MinedEventKeys& keys);

// The sink of a run that collects the dicts in a new list, in emission
// order. An error of a dict stops the run with that Python error.
class MinedEventList : public mining::MinedEventSink {
 public:
  MinedEventList();
  mining::Status emit(const mining::MinedEvent& event) override;
  // The list; the sink is empty afterwards.
  Ref take_list() { return std::move(list_); }

 private:
  MinedEventKeys keys_;
  Ref list_;
};

}  // namespace quillon::py
