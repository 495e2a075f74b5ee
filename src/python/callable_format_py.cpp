/*
 * Adapts a Python (name, pattern, parser) tuple into a mining CallableFormat. append_findings
 * calls pattern.search on the text. Only when that finds a match does it call parser(text) and
 * iterate the result, reading file, line_start, line_end and comment from each item into a
 * ReviewFinding tagged with the format name. A Python exception at any of these steps becomes the
 * mining status error through host_error. The format keeps its pattern and parser for its whole
 * life.
 */
#include "python/callable_format_py.h"

#include <optional>
#include <utility>

#include "python/convert.h"
#include "python/model_classes.h"
#include "python/run_error_py.h"

namespace quillon::py {

namespace {

Result<Ref, PyError> attr(PyObject* obj, const char* name) {
  Ref value = Ref::steal(PyObject_GetAttrString(obj, name));
  if (!value) return Err{PyError::fetch()};
  return value;
}

Result<std::optional<std::string>, PyError> optional_text(PyObject* item, const char* name) {
  QUILLON_ASSIGN(Ref value, attr(item, name));
  // None gives an empty optional; any other value that is not a str fails in to_str.
  if (value.get() == Py_None) return std::optional<std::string>();
  QUILLON_ASSIGN(std::string_view text, to_str(value.get()));
  return std::optional<std::string>(std::string(text));
}

Result<std::optional<std::int64_t>, PyError> optional_line(PyObject* item, const char* name) {
  QUILLON_ASSIGN(Ref value, attr(item, name));
  if (value.get() == Py_None) return std::optional<std::int64_t>();
  QUILLON_ASSIGN(std::int64_t line, to_i64(value.get()));
  return std::optional<std::int64_t>(line);
}

Result<mining::ReviewFinding, PyError> finding_of(PyObject* item, const std::string& format) {
  // The finding starts with the format name and no location; any attribute read below can fail,
  // which drops the whole finding.
  mining::ReviewFinding finding{format, std::nullopt, std::nullopt, std::nullopt, {}};
  QUILLON_ASSIGN(finding.file, optional_text(item, "file"));
  QUILLON_ASSIGN(finding.line_start, optional_line(item, "line_start"));
  QUILLON_ASSIGN(finding.line_end, optional_line(item, "line_end"));
  QUILLON_ASSIGN(Ref comment, attr(item, "comment"));
  QUILLON_ASSIGN(std::string_view comment_text, to_str(comment.get()));
  finding.comment = std::string(comment_text);
  return finding;
}

Result<std::monostate, PyError> append_py_findings(PyObject* pattern, PyObject* parser, const std::string& format,
                                                   std::string_view text, std::vector<mining::ReviewFinding>& out) {
  Ref searched = Ref::steal(PyObject_CallMethodObjArgs(pattern, arg_str("search").get(), arg_str(text).get(), nullptr));
  if (!searched) return Err{PyError::fetch()};
  // No match means no findings, and the parser is never called.
  if (searched.get() == Py_None) return std::monostate{};
  Ref parsed = Ref::steal(PyObject_CallFunctionObjArgs(parser, arg_str(text).get(), nullptr));
  if (!parsed) return Err{PyError::fetch()};
  Ref iterator = Ref::steal(PyObject_GetIter(parsed.get()));
  if (!iterator) return Err{PyError::fetch()};
  // PyIter_Next gives null both at the end and on an error, so the PyErr_Occurred check after the
  // loop tells the two apart.
  while (Ref item = Ref::steal(PyIter_Next(iterator.get()))) {
    // A conversion failure returns early, and findings already appended stay in out.
    QUILLON_ASSIGN(mining::ReviewFinding finding, finding_of(item.get(), format));
    out.push_back(std::move(finding));
  }
  if (PyErr_Occurred()) return Err{PyError::fetch()};
  return std::monostate{};
}

}  // namespace

PyCallableFormat::PyCallableFormat(std::string name, Ref pattern, Ref parser)
    : CallableFormat(std::move(name)), pattern_(std::move(pattern)), parser_(std::move(parser)) {}

mining::Status PyCallableFormat::append_findings(std::string_view text,
                                                 std::vector<mining::ReviewFinding>& out) const {
  Result<std::monostate, PyError> done = append_py_findings(pattern_.get(), parser_.get(), name(), text, out);
  // The Python error is converted into the mining error, so callers outside the binding never
  // handle a PyError.
  if (!done.ok()) return Err{host_error(std::move(done).error())};
  return mining::ok_status();
}

Result<std::unique_ptr<mining::CallableFormat>, PyError> to_callable_format(PyObject* obj) {
  QUILLON_ASSIGN(PyObject * tuple, to_tuple(obj, 3));
  QUILLON_ASSIGN(std::string_view name, to_str(tuple_item(tuple, 0)));
  // Neither pattern nor parser is checked here; a value that cannot be called fails only when
  // append_findings runs.
  return std::unique_ptr<mining::CallableFormat>(std::make_unique<PyCallableFormat>(
      std::string(name), Ref::borrow(tuple_item(tuple, 1)), Ref::borrow(tuple_item(tuple, 2))));
}

}  // namespace quillon::py
