/*
 * Builds one Python dict per mined event and appends it to a list. MinedEventKeys creates the key
 * strings once from the mining key tables, and every event reuses them. build_mined_event fills
 * the event keys by index and nests a signal dict and an evidence dict. MinedEventList::emit turns
 * any Python failure into a host error for the mining layer.
 */
#include "python/mined_event_py.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "python/entry_to_py.h"
#include "python/model_classes.h"
#include "python/run_error_py.h"

namespace quillon::py {

namespace {

using Status = Result<std::monostate, PyError>;

// Combines the lambdas below into one visitor, so std::visit can map each EvidenceValue
// alternative. The guard after it lets the aggregate be built from lambdas.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// PyDict_SetItem adds its own references, so key and value stay owned by their Refs. A failure
// returns the fetched Python exception.
Status set_item(const Ref& dict, const Ref& key, const Ref& value) {
  if (PyDict_SetItem(dict.get(), key.get(), value.get()) != 0) return Err{PyError::fetch()};
  return std::monostate{};
}

// Makes a new str key on every call, unlike the prebuilt keys of MinedEventKeys.
Status set_item(const Ref& dict, std::string_view key, const Ref& value) { return set_item(dict, arg_str(key), value); }

// An absent index gives None; a present one gives an int.
Ref opt_index(const std::optional<std::uint64_t>& index) {
  return index ? arg_int(static_cast<std::int64_t>(*index)) : arg_none();
}

Ref str_list(const std::vector<std::string>& texts) {
  Ref list = checked(PyList_New(static_cast<Py_ssize_t>(texts.size())));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // PyList_SetItem takes over the new reference.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), arg_str(texts[i]).release());
  }
  return list;
}

// monostate gives None, string gives str, int64 gives int, bool gives bool, and a string vector
// gives a list of str.
Ref evidence_value(const mining::EvidenceValue& value) {
  return std::visit(Overloaded{
                        [](std::monostate) { return arg_none(); },
                        [](const std::string& text) { return arg_str(text); },
                        [](std::int64_t number) { return arg_int(number); },
                        [](bool flag) { return arg_bool(flag); },
                        [](const std::vector<std::string>& texts) { return str_list(texts); },
                    },
                    value);
}

// Signal keys 0, 1 and 2 hold confidence, reasons and durable, in the order of
// mining::SIGNAL_KEYS.
ObjectResult signal_dict(const mining::Signal& signal, const MinedEventKeys& keys) {
  Ref dict = checked(PyDict_New());
  QUILLON_TRY(set_item(dict, keys.signal[0], arg_float(signal.confidence)));
  QUILLON_TRY(set_item(dict, keys.signal[1], str_list(signal.reasons)));
  QUILLON_TRY(set_item(dict, keys.signal[2], arg_bool(signal.durable)));
  return dict;
}

// Keys are set in item order. A key repeated within the evidence keeps the value of its last item.
ObjectResult evidence_dict(const mining::Evidence& evidence) {
  Ref dict = checked(PyDict_New());
  for (const mining::EvidenceItem& item : evidence) QUILLON_TRY(set_item(dict, item.key, evidence_value(item.value)));
  return dict;
}

// The timestamp goes through a datetime object and comes back as that object's isoformat() string.
// A failing method call returns the fetched exception.
ObjectResult isoformat(const DateTime& timestamp) {
  QUILLON_ASSIGN(Ref datetime, datetime_to_py(timestamp));
  Ref text = Ref::steal(PyObject_CallMethod(datetime.get(), "isoformat", nullptr));
  if (!text) return Err{PyError::fetch()};
  return text;
}

}  // namespace

// Index i of event and signal holds the str of MINED_EVENT_KEYS[i] and SIGNAL_KEYS[i].
// build_mined_event relies on that fixed order.
MinedEventKeys::MinedEventKeys() {
  for (std::size_t i = 0; i < event.size(); ++i) event[i] = arg_str(mining::MINED_EVENT_KEYS[i]);
  for (std::size_t i = 0; i < signal.size(); ++i) signal[i] = arg_str(mining::SIGNAL_KEYS[i]);
}

ObjectResult build_mined_event(const mining::MinedEvent& event, const MinedEventKeys& event_keys) {
  const auto& keys = event_keys.event;
  // event.meta must be non-null; it is dereferenced without a check.
  const event::EntryMeta& meta = *event.meta;
  // The evidence dict is built first, so that it is released with the
  // event dict whatever step fails.
  QUILLON_ASSIGN(Ref evidence, evidence_dict(event.evidence));
  Ref dict = checked(PyDict_New());
  QUILLON_TRY(set_item(dict, keys[0], arg_str(event.kind)));
  QUILLON_TRY(set_item(dict, keys[1], arg_str(event.detector)));
  QUILLON_TRY(set_item(dict, keys[2], arg_str(meta.sessionId)));
  QUILLON_TRY(set_item(dict, keys[3], arg_int(static_cast<std::int64_t>(event.event_index))));
  QUILLON_TRY(set_item(dict, keys[4], arg_str(meta.uuid)));
  QUILLON_ASSIGN(Ref occurred_at, isoformat(meta.timestamp));
  QUILLON_TRY(set_item(dict, keys[5], occurred_at));
  QUILLON_TRY(set_item(dict, keys[6], arg_str(event.text)));
  QUILLON_TRY(set_item(dict, keys[7], arg_opt_str(meta.version)));
  QUILLON_TRY(set_item(dict, keys[8], opt_index(event.trigger_index)));
  QUILLON_ASSIGN(Ref signal, signal_dict(event.signal, event_keys));
  QUILLON_TRY(set_item(dict, keys[9], signal));
  QUILLON_TRY(set_item(dict, keys[10], opt_index(event.lower_bound)));
  QUILLON_TRY(set_item(dict, keys[11], evidence));
  return dict;
}

// Starts as an empty list; checked throws if it cannot be created.
MinedEventList::MinedEventList() : list_(checked(PyList_New(0))) {}

// On failure, the events appended earlier stay in the list and this one is not added.
// PyList_Append takes its own reference, so the dict's Ref is released here either way.
mining::Status MinedEventList::emit(const mining::MinedEvent& event) {
  ObjectResult dict = build_mined_event(event, keys_);
  if (!dict.ok()) return Err{host_error(std::move(dict).error())};
  if (PyList_Append(list_.get(), dict->get()) != 0) return Err{host_error(PyError::fetch())};
  return mining::ok_status();
}

}  // namespace quillon::py
