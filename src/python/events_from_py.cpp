/*
 * Rebuilds entry records from quillon.models objects. create imports the module, fetches five
 * model classes plus datetime and timedelta, and interns every attribute name once into a shared
 * Names. read dispatches by isinstance to read_user, read_assistant or read_mode, which pull
 * attributes through small helpers that fetch the Python error on failure; QUILLON_ASSIGN returns
 * it at once, so the order of reads decides which error is reported. User and assistant records
 * share read_event_meta, whose timestamp goes through read_timestamp into a fixed-offset DateTime
 * after range checks.
 */
#include "python/events_from_py.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "python/convert.h"
#include "python/entry_to_py.h"
#include "python/model_classes.h"
#include "python/py_to_json.h"

namespace quillon::py {

// The attribute names, interned once per reader.
struct EventReader::Names {
  // create fills this struct positionally, so the member order must match the order of its intern
  // calls; a swap would silently read the wrong attribute.
  Ref text, blocks, meta;
  Ref tool_use_id, content, is_error, tool_use_result, denial_kind;
  Ref id, name, file_path, questions;
  Ref question, header, multi_select, labels;
  Ref uuid, session_id, timestamp, qorv_version, is_sidechain;
  Ref channel, value;
  Ref tzinfo, utcoffset, days, seconds, microseconds;
  Ref year, month, day, hour, minute, second, microsecond;
};

namespace {

using namespace event;

Ref intern(const char* name) { return checked(PyUnicode_InternFromString(name)); }

// PyObject_GetAttr runs properties and __getattr__; a missing attribute comes back as the fetched
// AttributeError.
Result<Ref, PyError> attr(PyObject* obj, const Ref& name) {
  Ref value = Ref::steal(PyObject_GetAttr(obj, name.get()));
  if (!value) return Err{PyError::fetch()};
  return value;
}

Result<std::string, PyError> str_attr(PyObject* obj, const Ref& name) {
  QUILLON_ASSIGN(Ref value, attr(obj, name));
  // Copied into an owned std::string so the result does not depend on `value`, which is released
  // on return.
  QUILLON_ASSIGN(std::string_view text, to_str(value.get()));
  return std::string(text);
}

Result<std::optional<std::string>, PyError> opt_str_attr(PyObject* obj, const Ref& name) {
  QUILLON_ASSIGN(Ref value, attr(obj, name));
  // None maps to an absent optional; any other non-str value fails in to_str.
  if (value.get() == Py_None) return std::optional<std::string>();
  QUILLON_ASSIGN(std::string_view text, to_str(value.get()));
  return std::optional<std::string>(std::string(text));
}

Result<bool, PyError> bool_attr(PyObject* obj, const Ref& name) {
  QUILLON_ASSIGN(Ref value, attr(obj, name));
  return to_bool(value.get());
}

Result<std::int64_t, PyError> int_attr(PyObject* obj, const Ref& name) {
  QUILLON_ASSIGN(Ref value, attr(obj, name));
  return to_i64(value.get());
}

Result<bool, PyError> is_instance(PyObject* obj, const Ref& cls) {
  // PyObject_IsInstance gives -1 when the check itself raises (a custom __instancecheck__, for
  // example), else 1 or 0.
  const int found = PyObject_IsInstance(obj, cls.get());
  if (found < 0) return Err{PyError::fetch()};
  return found == 1;
}

Result<Ref, PyError> iterate(PyObject* obj) {
  Ref iterator = Ref::steal(PyObject_GetIter(obj));
  if (!iterator) return Err{PyError::fetch()};
  return iterator;
}

// The next item of `iterator`; a null Ref at its end.
Result<Ref, PyError> next_item(PyObject* iterator) {
  Ref item = Ref::steal(PyIter_Next(iterator));
  // PyIter_Next returns null both at the end and on error; PyErr_Occurred tells the two apart.
  if (!item && PyErr_Occurred()) return Err{PyError::fetch()};
  return item;
}

// Appends `read(item)` to `out` for every item of `obj`'s `blocks` that is
// an instance of `cls`, in iteration order; other items are passed over.
template <class Read>
Result<std::monostate, PyError> read_blocks(PyObject* obj, const Ref& blocks_name, const Ref& cls, Read read,
                                            std::vector<ContentBlock>& out) {
  QUILLON_ASSIGN(Ref items, attr(obj, blocks_name));
  QUILLON_ASSIGN(Ref iterator, iterate(items.get()));
  while (true) {
    QUILLON_ASSIGN(Ref item, next_item(iterator.get()));
    if (!item) return std::monostate{};
    QUILLON_ASSIGN(bool wanted, is_instance(item.get(), cls));
    if (!wanted) continue;
    // On a failing item, blocks already appended stay in `out`; both callers then return the error
    // and drop `out`.
    QUILLON_ASSIGN(auto block, read(item.get()));
    out.emplace_back(std::move(block));
  }
}

Result<std::string, PyError> to_owned_str(PyObject* obj) {
  QUILLON_ASSIGN(std::string_view text, to_str(obj));
  return std::string(text);
}

PyError cannot_convert(PyObject* obj, const char* target) {
  // For an int timestamp this gives "'int' object cannot be converted to 'PyDateTime'".
  return PyError::type_error("'" + type_name(obj) + "' object cannot be converted to '" + target + "'");
}

// Both bounds are inclusive: within(59, 0, 59) holds.
bool within(std::int64_t value, std::int64_t lo, std::int64_t hi) { return value >= lo && value <= hi; }

}  // namespace

Result<EventReader, PyError> EventReader::create() {
  Ref module = Ref::steal(PyImport_ImportModule(kModelsModule));
  if (!module) return Err{PyError::fetch()};
  EventReader reader;
  // The first missing class ends create with its lookup error, and the partly filled reader is
  // dropped.
  for (auto [slot, name] : {std::pair{&reader.user_event_, "UserEvent"},
                            {&reader.assistant_event_, "AssistantEvent"},
                            {&reader.mode_event_, "ModeEvent"},
                            {&reader.tool_use_block_, "ToolUseBlock"},
                            {&reader.tool_result_block_, "ToolResultBlock"}}) {
    *slot = Ref::steal(PyObject_GetAttrString(module.get(), name));
    if (!*slot) return Err{PyError::fetch()};
  }
  // Fetched after the model classes, so a failure in the models module is reported first.
  QUILLON_ASSIGN(reader.datetime_, get_datetime_class(DateTimeClass::DateTime));
  QUILLON_ASSIGN(reader.timedelta_, get_datetime_class(DateTimeClass::Timedelta));
  // Shared so every copy of the reader, including the one returned by value, uses the one set of
  // interned names.
  reader.names_ = std::make_shared<const Names>(Names{
      intern("text"),         intern("blocks"),       intern("meta"),
      intern("tool_use_id"),  intern("content"),      intern("is_error"),
      intern("tool_use_result"), intern("denial_kind"), intern("id"),
      intern("name"),         intern("file_path"),    intern("questions"),
      intern("question"),     intern("header"),       intern("multi_select"),
      intern("labels"),       intern("uuid"),         intern("session_id"),
      intern("timestamp"),    intern("qorv_version"), intern("is_sidechain"),
      intern("channel"),      intern("value"),        intern("tzinfo"),
      intern("utcoffset"),    intern("days"),         intern("seconds"),
      intern("microseconds"), intern("year"),         intern("month"),
      intern("day"),          intern("hour"),         intern("minute"),
      intern("second"),       intern("microsecond"),
  });
  return reader;
}

Result<TranscriptEntry, PyError> EventReader::read(PyObject* obj) const {
  // An object that is an instance of several of these classes takes the first match; anything else
  // becomes OtherEntry without a single attribute read.
  QUILLON_ASSIGN(bool user, is_instance(obj, user_event_));
  if (user) return read_user(obj);
  QUILLON_ASSIGN(bool assistant, is_instance(obj, assistant_event_));
  if (assistant) return read_assistant(obj);
  QUILLON_ASSIGN(bool mode, is_instance(obj, mode_event_));
  if (mode) return read_mode(obj);
  return TranscriptEntry(OtherEntry{});
}

Result<TranscriptEntry, PyError> EventReader::read_user(PyObject* obj) const {
  const Names& n = *names_;
  std::vector<ContentBlock> blocks;
  // The text attribute is read before blocks and meta, so its error wins; it always becomes the
  // first block, ahead of every ToolResult block.
  QUILLON_ASSIGN(std::string text, str_attr(obj, n.text));
  blocks.emplace_back(TextBlock{std::move(text)});
  QUILLON_TRY(read_blocks(
      obj, n.blocks, tool_result_block_, [&](PyObject* item) { return read_tool_result(item); }, blocks));
  QUILLON_ASSIGN(EntryMeta meta, read_event_meta(obj));
  UserEntry user;
  user.content = std::move(blocks);
  user.meta = std::move(meta);
  return TranscriptEntry(std::move(user));
}

Result<ToolResultBlock, PyError> EventReader::read_tool_result(PyObject* block) const {
  const Names& n = *names_;
  ToolResultBlock result;
  // Attributes are read in this order; the first that fails is the error reported for the whole
  // user entry.
  QUILLON_ASSIGN(result.tool_use_id, str_attr(block, n.tool_use_id));
  QUILLON_ASSIGN(result.content, str_attr(block, n.content));
  QUILLON_ASSIGN(result.is_error, bool_attr(block, n.is_error));
  QUILLON_ASSIGN(Ref tool_use_result, attr(block, n.tool_use_result));
  // A None tool_use_result leaves the field at its default; any other value goes through
  // py_to_json_value, which can fail.
  if (tool_use_result.get() != Py_None) {
    QUILLON_ASSIGN(result.tool_use_result, py_to_json_value(tool_use_result.get()));
  }
  QUILLON_ASSIGN(result.denial_kind, opt_str_attr(block, n.denial_kind));
  return result;
}

Result<TranscriptEntry, PyError> EventReader::read_assistant(PyObject* obj) const {
  const Names& n = *names_;
  AssistantEntry assistant;
  // Only ToolUseBlock instances are kept; text or other blocks of an assistant event are never
  // read.
  QUILLON_TRY(read_blocks(
      obj, n.blocks, tool_use_block_, [&](PyObject* item) { return read_tool_use(item); }, assistant.blocks));
  QUILLON_ASSIGN(assistant.meta, read_event_meta(obj));
  return TranscriptEntry(std::move(assistant));
}

Result<ToolUseBlock, PyError> EventReader::read_tool_use(PyObject* block) const {
  const Names& n = *names_;
  ToolUseBlock use;
  QUILLON_ASSIGN(use.id, str_attr(block, n.id));
  QUILLON_ASSIGN(use.name, str_attr(block, n.name));
  QUILLON_ASSIGN(use.file_path, opt_str_attr(block, n.file_path));
  QUILLON_ASSIGN(Ref questions, attr(block, n.questions));
  // None leaves questions absent; any other value must be iterable, and emplace makes the vector
  // present even when the iterable is empty.
  if (questions.get() != Py_None) {
    QUILLON_ASSIGN(Ref iterator, iterate(questions.get()));
    use.questions.emplace();
    while (true) {
      // Each step reads one whole question; a failure in any question ends the tool use and so the
      // entry.
      QUILLON_ASSIGN(std::optional<AskedQuestion> question, next_question_from_py(iterator.get()));
      if (!question) break;
      use.questions->push_back(std::move(*question));
    }
  }
  return use;
}

Result<std::optional<AskedQuestion>, PyError> EventReader::next_question_from_py(PyObject* iterator) const {
  const Names& n = *names_;
  QUILLON_ASSIGN(Ref item, next_item(iterator));
  if (!item) return std::optional<AskedQuestion>();
  AskedQuestion question;
  QUILLON_ASSIGN(question.question, str_attr(item.get(), n.question));
  QUILLON_ASSIGN(question.header, opt_str_attr(item.get(), n.header));
  QUILLON_ASSIGN(question.multi_select, bool_attr(item.get(), n.multi_select));
  QUILLON_ASSIGN(Ref labels, attr(item.get(), n.labels));
  // labels must be an iterable whose items each convert with to_owned_str.
  QUILLON_ASSIGN(question.labels, to_vector<std::string>(labels.get(), to_owned_str));
  return std::optional<AskedQuestion>(std::move(question));
}

Result<TranscriptEntry, PyError> EventReader::read_mode(PyObject* obj) const {
  const Names& n = *names_;
  ModeEntry mode;
  // A mode event has no meta: its session id is read from the event itself.
  QUILLON_ASSIGN(mode.sessionId, str_attr(obj, n.session_id));
  QUILLON_ASSIGN(Ref channel, attr(obj, n.channel));
  QUILLON_ASSIGN(std::string_view channel_text, to_str(channel.get()));
  // Any channel text other than "permission-mode" gives false without an error, but the channel
  // must still be a str.
  mode.is_permission_mode = channel_text == "permission-mode";
  QUILLON_ASSIGN(mode.value, str_attr(obj, n.value));
  return TranscriptEntry(std::move(mode));
}

Result<EntryMeta, PyError> EventReader::read_event_meta(PyObject* event) const {
  const Names& n = *names_;
  // The meta object is not type-checked; any object with these attributes is accepted.
  QUILLON_ASSIGN(Ref meta_object, attr(event, n.meta));
  PyObject* m = meta_object.get();
  EntryMeta meta;
  QUILLON_ASSIGN(meta.uuid, str_attr(m, n.uuid));
  QUILLON_ASSIGN(meta.sessionId, str_attr(m, n.session_id));
  QUILLON_ASSIGN(Ref timestamp, attr(m, n.timestamp));
  QUILLON_ASSIGN(meta.timestamp, read_timestamp(timestamp.get()));
  QUILLON_ASSIGN(meta.version, opt_str_attr(m, n.qorv_version));
  QUILLON_ASSIGN(meta.isSidechain, bool_attr(m, n.is_sidechain));
  return meta;
}

// A datetime's fields and the offset its tzinfo gives for no particular
// time, as a date-time with a fixed offset.
Result<DateTime, PyError> EventReader::read_timestamp(PyObject* value) const {
  const Names& n = *names_;
  // isinstance accepts subclasses of datetime, which is why the fields are range-checked below.
  QUILLON_ASSIGN(bool is_datetime, is_instance(value, datetime_));
  if (!is_datetime) return Err{cannot_convert(value, "PyDateTime")};
  QUILLON_ASSIGN(Ref tzinfo, attr(value, n.tzinfo));
  // A naive datetime is rejected before any field is read.
  if (tzinfo.get() == Py_None) return Err{PyError::type_error("expected a datetime with non-None tzinfo")};

  std::int64_t fields[7];
  const Ref* field_names[7] = {&n.year, &n.month, &n.day, &n.hour, &n.minute, &n.second, &n.microsecond};
  // All seven fields are read before any range check, so a missing or non-int field is reported
  // ahead of an out-of-range one.
  for (int i = 0; i < 7; ++i) {
    QUILLON_ASSIGN(fields[i], int_attr(value, *field_names[i]));
  }
  // A real datetime always holds fields in these ranges; a subclass that
  // overrides them must not wrap into other values.
  if (!within(fields[0], 1, 9999) || !within(fields[1], 1, 12) || !within(fields[2], 1, 31) ||
      !within(fields[3], 0, 23) || !within(fields[4], 0, 59) || !within(fields[5], 0, 59) ||
      !within(fields[6], 0, 999'999)) {
    return Err{PyError::value_error("datetime field out of range")};
  }

  // A null result is the exception utcoffset raised; a None result fails the timedelta check
  // below.
  Ref offset = Ref::steal(PyObject_CallMethodObjArgs(tzinfo.get(), n.utcoffset.get(), Py_None, nullptr));
  if (!offset) return Err{PyError::fetch()};
  QUILLON_ASSIGN(bool is_delta, is_instance(offset.get(), timedelta_));
  if (!is_delta) return Err{cannot_convert(offset.get(), "PyDelta")};
  QUILLON_ASSIGN(std::int64_t days, int_attr(offset.get(), n.days));
  QUILLON_ASSIGN(std::int64_t seconds, int_attr(offset.get(), n.seconds));
  QUILLON_ASSIGN(std::int64_t microseconds, int_attr(offset.get(), n.microseconds));
  // A fixed offset is a whole number of seconds strictly within a day.
  if (microseconds != 0 || !within(days, -1, 0) || !within(seconds, 0, 86'399) ||
      (days == -1 && seconds == 0)) {
    return Err{PyError::value_error("fixed offset out of bounds")};
  }
  // timedelta keeps seconds non-negative, so -05:00 arrives as days -1 and seconds 68,400, giving
  // -86,400 + 68,400 = -18,000; days -1 with seconds 0 (exactly minus one day) was excluded above.
  const std::int64_t total = days * 86'400 + seconds;

  DateTime dt;
  // The range checks above make every narrowing cast here keep its value.
  dt.year = static_cast<std::int32_t>(fields[0]);
  dt.month = static_cast<std::uint8_t>(fields[1]);
  dt.day = static_cast<std::uint8_t>(fields[2]);
  dt.hour = static_cast<std::uint8_t>(fields[3]);
  dt.minute = static_cast<std::uint8_t>(fields[4]);
  dt.second = static_cast<std::uint8_t>(fields[5]);
  // Microseconds become nanoseconds: 123,456 gives 123,456,000, and the largest, 999,999,000, fits
  // in 32 bits.
  dt.nanosecond = static_cast<std::uint32_t>(fields[6] * 1000);
  dt.offset_seconds = static_cast<std::int32_t>(total);
  return dt;
}

}  // namespace quillon::py
