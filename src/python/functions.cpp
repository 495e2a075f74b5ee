// Argument handling of the module functions: each converts and checks its
// arguments, then hands them to the work, which returns errors as values.
#include "python/functions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activity/probe_tool_sets.h"
#include "python/activity_probe_py.h"
#include "python/analysis_py.h"
#include "command/command_prefixes.h"
#include "python/args.h"
#include "python/callable_format_py.h"
#include "python/convert.h"
#include "python/lexicon_py.h"
#include "parse/stream.h"
#include "python/gil.h"
#include "python/guard.h"
#include "python/mining_call.h"
#include "python/model_classes.h"
#include "python/parse_stream.h"
#include "event/print_result.h"
#include "python/embedded_literals.h"
#include "python/print_result_to_py.h"
#include "python/read_error_py.h"
#include "python/score_py.h"

namespace quillon::py {

namespace {

// Converts one element of the stream's path list. The object must be a 2-tuple of a str path and a
// float value; any mismatch fails the whole list with that error. The path is copied because the
// string_view only borrows the tuple item's text.
Result<parse::PathItem, PyError> to_path_item(PyObject* obj) {
  QUILLON_ASSIGN(PyObject * tuple, to_tuple(obj, 2));
  QUILLON_ASSIGN(std::string_view path, to_str(tuple_item(tuple, 0)));
  QUILLON_ASSIGN(double value, to_f64(tuple_item(tuple, 1)));
  return parse::PathItem{std::string(path), value};
}

// Elements are copied: an element object may go away once the iteration
// has moved past it.
Result<std::string, PyError> to_owned_str(PyObject* obj) {
  QUILLON_ASSIGN(std::string_view text, to_str(obj));
  return std::string(text);
}

// Converts every element to an owned string; one non-str element fails the whole conversion.
Result<std::vector<std::string>, PyError> to_str_list(PyObject* obj) {
  return to_vector<std::string>(obj, to_owned_str);
}

// Element converter for mine_events: each event object is kept as a borrowed Ref, with no type
// check here.
Result<Ref, PyError> to_any(PyObject* obj) { return Ref::borrow(obj); }

// An optional parameter: absent when omitted or None.
bool given(PyObject* slot) { return slot != nullptr && slot != Py_None; }

// A tool-name list of the probe: exactly the names given, or the default
// set when the parameter is absent.
Result<StringSet, PyError> to_tool_set(const char* name, PyObject* slot, StringSet (*default_set)()) {
  // Omitted or None gives the default set. An empty list counts as given, so it yields an empty
  // set, not the default.
  if (!given(slot)) return default_set();
  QUILLON_ASSIGN(std::vector<std::string> names, convert_arg(name, slot, to_str_list));
  // The names are moved into the set, and a name listed twice becomes one entry.
  return StringSet(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
}

}  // namespace

// Takes paths and prefetch, which the description counts as the two required parameters, and an
// optional spec_json. A filter spec is compiled before any stream is started, so a bad spec starts
// nothing.
PyObject* stream_parse_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return trampoline_fastcall([&]() -> ObjectResult {
    // Built on the first call and reused by every later call.
    static const FunctionDescription desc("stream_parse", nullptr, {"paths", "prefetch", "spec_json"}, 2);
    // Filled by extract; the slot of an omitted optional parameter is tested with given() before
    // use.
    PyObject* slot[3];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    QUILLON_ASSIGN(auto paths, convert_arg("paths", slot[0], [](PyObject* o) {
                     return to_vector<parse::PathItem>(o, to_path_item);
                   }));
    QUILLON_ASSIGN(std::uint64_t prefetch, convert_arg("prefetch", slot[1], to_u64));
    std::shared_ptr<const parse::FilterSpec> filter;
    if (given(slot[2])) {
      QUILLON_ASSIGN(std::string_view spec_json, convert_arg("spec_json", slot[2], to_str));
      auto compiled = parse::compile_filter_spec(spec_json);
      // A compile error becomes a ValueError carrying the compiler's message.
      if (!compiled.ok()) return Err{PyError::value_error(std::move(compiled).error())};
      // Without a spec, filter stays null and the stream runs unfiltered.
      filter = std::make_shared<const parse::FilterSpec>(std::move(compiled).value());
    }
    // prefetch goes to both the stream and its Python wrapper. The converted path list is moved
    // into the stream.
    return new_parse_stream(parse::start_stream(std::move(paths), prefetch, std::move(filter)), prefetch);
  });
}

// Takes one bytes argument and returns the decoded print result. A read error is mapped to its
// Python exception by error_to_pyerr.
PyObject* parse_print_result_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return trampoline_fastcall([&]() -> ObjectResult {
    static const FunctionDescription desc("parse_print_result", nullptr, {"raw"}, 1);
    PyObject* slot[1];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    // The bytes object's own buffer, read while the argument lives.
    QUILLON_ASSIGN(std::string_view raw, convert_arg("raw", slot[0], to_bytes));
    auto record = event::read_print_result(raw);
    if (!record.ok()) return Err{error_to_pyerr(record.error())};
    return print_result_to_py(record.value());
  });
}

// Converts the single str argument and returns the lexicon_tokenize_to_py result; the other
// lexicon wrappers follow the same shape.
PyObject* lexicon_tokenize_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return trampoline_fastcall([&]() -> ObjectResult {
    static const FunctionDescription desc("lexicon_tokenize", nullptr, {"text"}, 1);
    PyObject* slot[1];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    QUILLON_ASSIGN(std::string_view text, convert_arg("text", slot[0], to_str));
    return lexicon_tokenize_to_py(text);
  });
}

PyObject* lexicon_polarity_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return trampoline_fastcall([&]() -> ObjectResult {
    static const FunctionDescription desc("lexicon_polarity", nullptr, {"token"}, 1);
    PyObject* slot[1];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    QUILLON_ASSIGN(std::string_view token, convert_arg("token", slot[0], to_str));
    return lexicon_polarity_to_py(token);
  });
}

// Both parameters are required; want_negative must convert with to_bool.
PyObject* lexicon_has_hit_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return trampoline_fastcall([&]() -> ObjectResult {
    static const FunctionDescription desc("lexicon_has_hit", nullptr, {"text", "want_negative"}, 2);
    PyObject* slot[2];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    QUILLON_ASSIGN(std::string_view text, convert_arg("text", slot[0], to_str));
    QUILLON_ASSIGN(bool want_negative, convert_arg("want_negative", slot[1], to_bool));
    return lexicon_has_hit_to_py(text, want_negative);
  });
}

// A no-argument entry point; the second parameter is ignored.
PyObject* lexicon_overrides_trampoline(PyObject*, PyObject*) {
  return trampoline_noargs([&]() -> ObjectResult { return lexicon_overrides_to_py(); });
}

// Same shape as lexicon_overrides: no arguments, one result object.
PyObject* embedded_literals_trampoline(PyObject*, PyObject*) {
  return trampoline_noargs([&]() -> ObjectResult { return embedded_literals_to_py(); });
}

// Both spec_json and buckets are required; the buckets are converted by to_score_buckets before
// the work runs.
PyObject* score_short_circuit_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return trampoline_fastcall([&]() -> ObjectResult {
    static const FunctionDescription desc("score_short_circuit", nullptr, {"spec_json", "buckets"}, 2);
    PyObject* slot[2];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    QUILLON_ASSIGN(std::string_view spec_json, convert_arg("spec_json", slot[0], to_str));
    QUILLON_ASSIGN(ScoreBuckets buckets, convert_arg("buckets", slot[1], to_score_buckets));
    return score_short_circuit_to_py(spec_json, buckets);
  });
}

PyObject* score_post_process_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return trampoline_fastcall([&]() -> ObjectResult {
    static const FunctionDescription desc("score_post_process", nullptr, {"spec_json", "buckets", "raw"}, 3);
    PyObject* slot[3];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    QUILLON_ASSIGN(std::string_view spec_json, convert_arg("spec_json", slot[0], to_str));
    QUILLON_ASSIGN(ScoreBuckets buckets, convert_arg("buckets", slot[1], to_score_buckets));
    // Each element of raw must convert with to_i64; one bad element fails the call.
    QUILLON_ASSIGN(auto raw,
                   convert_arg("raw", slot[2], [](PyObject* o) { return to_vector<std::int64_t>(o, to_i64); }));
    return score_post_process_to_py(spec_json, buckets, raw);
  });
}

// Takes a list of command strings and returns one list of str per entry of the computed prefixes,
// in result order.
PyObject* command_prefixes_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return trampoline_fastcall([&]() -> ObjectResult {
    static const FunctionDescription desc("command_prefixes", nullptr, {"commands"}, 1);
    PyObject* slot[1];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    QUILLON_ASSIGN(auto commands, convert_arg("commands", slot[0], to_str_list));
    // commands holds owned std::string copies, so the prefix work touches no Python object and can
    // run with the interpreter lock released.
    auto prefixes = without_gil([&] { return command::command_prefixes(commands); });
    // The list is sized up front, and each index from 0 to size-1 is filled exactly once.
    Ref out = checked(PyList_New(static_cast<Py_ssize_t>(prefixes.size())));
    for (std::size_t i = 0; i < prefixes.size(); ++i) set_list_item(out, i, arg_str_list(prefixes[i]));
    return out;
  });
}

// All three parameters are required. The events stay Python objects, and the callable formats are
// converted first and then moved into the mining call.
PyObject* mine_events_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return trampoline_fastcall([&]() -> ObjectResult {
    static const FunctionDescription desc("mine_events", nullptr, {"events", "spec_json", "callable_formats"}, 3);
    PyObject* slot[3];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    QUILLON_ASSIGN(auto events,
                   convert_arg("events", slot[0], [](PyObject* o) { return to_vector<Ref>(o, to_any); }));
    QUILLON_ASSIGN(std::string_view spec_json, convert_arg("spec_json", slot[1], to_str));
    QUILLON_ASSIGN(auto formats, convert_arg("callable_formats", slot[2], [](PyObject* o) {
                     // Each element becomes an owned CallableFormat through to_callable_format; a
                     // failing element fails the call before any mining starts.
                     return to_vector<std::unique_ptr<mining::CallableFormat>>(o, to_callable_format);
                   }));
    return mine_events(events, spec_json, std::move(formats));
  });
}

// Only path is required. The two tool lists are optional and fall back to their default sets.
PyObject* session_activity_probe_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                            PyObject* kwnames) {
  return trampoline_fastcall([&]() -> ObjectResult {
    static const FunctionDescription desc("session_activity_probe", nullptr,
                                          {"path", "waiting_tools", "human_facing_tools"}, 1);
    PyObject* slot[3];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    QUILLON_ASSIGN(std::string_view path, convert_arg("path", slot[0], to_str));
    // Each field is filled independently, either from its own argument or from its own default.
    activity::ProbeToolSets sets;
    QUILLON_ASSIGN(sets.waiting, to_tool_set("waiting_tools", slot[1], activity::default_waiting_tools));
    QUILLON_ASSIGN(sets.human_facing,
                   to_tool_set("human_facing_tools", slot[2], activity::default_human_facing_tools));
    // Passes both the original path object and a copied string of it.
    return session_activity_probe_to_py(slot[0], std::string(path), std::move(sets));
  });
}

// Converts the single str argument and returns the analysis result object.
PyObject* nlp_analyze_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return trampoline_fastcall([&]() -> ObjectResult {
    static const FunctionDescription desc("nlp_analyze", nullptr, {"text"}, 1);
    PyObject* slot[1];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    QUILLON_ASSIGN(std::string_view text, convert_arg("text", slot[0], to_str));
    return nlp_analyze_to_py(text);
  });
}

}  // namespace quillon::py
