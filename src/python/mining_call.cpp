/*
 * Turns one session's event objects into mined-event dicts in three stages. It parses the spec and
 * adds the caller's formats, converts each object to an entry through one shared EventReader, then
 * runs the detectors into a MinedEventList sink and returns that sink's list.
 */
#include "python/mining_call.h"

#include <utility>

#include "mining/detector_run.h"
#include "mining/mining_spec.h"
#include "python/events_from_py.h"
#include "python/mined_event_py.h"
#include "python/run_error_py.h"

namespace quillon::py {

ObjectResult mine_events(const std::vector<Ref>& events, std::string_view spec_json,
                         std::vector<std::unique_ptr<mining::CallableFormat>> callable_formats) {
  Result<mining::MiningSpec, std::string> parsed = mining::parse_mining_spec(spec_json);
  if (!parsed.ok()) return Err{PyError::value_error(std::move(parsed).error())};
  mining::MiningSpec spec = std::move(parsed).value();
  // The spec takes ownership of the formats, so they are destroyed with `spec` when this function
  // returns.
  for (auto& format : callable_formats) spec.review.callable_formats.push_back(std::move(format));

  QUILLON_ASSIGN(EventReader reader, EventReader::create());
  event::EntryList entries;
  entries.reserve(events.size());
  for (const Ref& object : events) {
    QUILLON_ASSIGN(event::TranscriptEntry entry, reader.read(object.get()));
    entries.push_back(std::move(entry));
  }
  const mining::MinerInput input = mining::make_miner_input(std::move(entries));

  MinedEventList out;
  mining::Status run = mining::run_detectors(input, spec, out);
  // A failing detector discards every dict already collected; the caller gets the error and no
  // partial list.
  if (!run.ok()) return Err{to_py_error(std::move(run).error())};
  return out.take_list();
}

}  // namespace quillon::py
