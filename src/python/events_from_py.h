// Entry records rebuilt from Python event objects, for the miner.
//
//   QUILLON_ASSIGN(EventReader reader, EventReader::create());   // imports quillon.models
//   QUILLON_ASSIGN(event::TranscriptEntry entry, reader.read(obj));
//
// The miner works on `TranscriptEntry` records; a caller hands it the
// `quillon.models` objects a stream produced (or objects it built itself).
// Every object becomes exactly one record, so entry i is always object i of
// the caller's sequence: a UserEvent, AssistantEvent or ModeEvent (or an
// instance of a subclass) becomes its kind of record with only what the
// detectors read; anything else becomes an empty Other record without
// being read at all.
//
// Attributes are read with Python's attribute lookup, so properties run
// and a missing attribute raises AttributeError; a value of the wrong form
// fails with the binding layer's TypeError. The first failure ends the
// object and nothing partial is returned. Needs the interpreter lock
// throughout (Python code may run); an EventReader belongs to one call.
#pragma once

#include <optional>

#include "event/records.h"
#include "python/errors.h"
#include "python/py.h"
#include "python/ref.h"
#include "support/result.h"

namespace quillon::py {

// The five classes of one mining call and the attribute names it reads,
// interned once; holds strong references to them, released with the
// reader (interpreter lock held).
class EventReader {
 public:
  // Imports `quillon.models` (an imported module is reused) and fetches,
  // in this order, UserEvent, AssistantEvent, ModeEvent, ToolUseBlock and
  // ToolResultBlock; fails with the import's or the lookup's error.
  static Result<EventReader, PyError> create();

  // The record of one object. The class tests run in the order UserEvent,
  // AssistantEvent, ModeEvent; the first that holds decides.
  Result<event::TranscriptEntry, PyError> read(PyObject* obj) const;

  // The `meta` of a user or assistant event: uuid, session_id, timestamp
  // (a datetime with a tzinfo), qorv_version, is_sidechain, in this order.
  Result<event::EntryMeta, PyError> read_event_meta(PyObject* event) const;

  // The next AskedQuestion of an iterator over question objects (question,
  // header, multi_select, labels), or nothing at its end.
  Result<std::optional<event::AskedQuestion>, PyError> next_question_from_py(PyObject* iterator) const;

 private:
  struct Names;
  EventReader() = default;

  Result<event::TranscriptEntry, PyError> read_user(PyObject* obj) const;
  Result<event::TranscriptEntry, PyError> read_assistant(PyObject* obj) const;
  Result<event::TranscriptEntry, PyError> read_mode(PyObject* obj) const;
  Result<event::ToolResultBlock, PyError> read_tool_result(PyObject* block) const;
  Result<event::ToolUseBlock, PyError> read_tool_use(PyObject* block) const;
  Result<DateTime, PyError> read_timestamp(PyObject* value) const;

  Ref user_event_, assistant_event_, mode_event_, tool_use_block_, tool_result_block_;
  Ref datetime_, timedelta_;
  std::shared_ptr<const Names> names_;
};

}  // namespace quillon::py
