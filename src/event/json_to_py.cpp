#include "event/json_to_py.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "python/errors.h"

namespace quillon::event {

namespace {

// Twice the JSON reader's nesting limit: never reached by a parsed value,
// only by values that other code built without a limit.
constexpr int kMaxDepth = 2048;

bool has_float_marker(std::string_view text) { return text.find_first_of(".eE") != std::string_view::npos; }

// The interpreter's own float parser: locale-independent, correctly
// rounded, and it gives infinity or zero for out-of-range texts instead of
// failing.
py::Ref float_from_text(std::string_view text) {
  // The parser wants a terminated text; short ones (nearly all) are copied
  // to the stack.
  char small[64];
  std::string large;
  const char* terminated = nullptr;
  if (text.size() < sizeof small) {
    text.copy(small, text.size());
    small[text.size()] = '\0';
    terminated = small;
  } else {
    large.assign(text);
    terminated = large.c_str();
  }
  char* end = nullptr;
  const double value = PyOS_string_to_double(terminated, &end, nullptr);
  if (value == -1.0 && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    throw py::InternalFailure("JSON number text is not a float");
  }
  py::check_invariant(end == terminated + text.size(), "JSON number text is not a float");
  return arg_float(value);
}

py::Ref number_to_py(json::JsonView value) {
  const std::string_view text = value.number_text();
  py::check_invariant(!text.empty(), "JSON number without source text");
  // A text with a fraction or an exponent is never an integer for the
  // reader's number access, so it goes straight to the float parser.
  if (has_float_marker(text)) return float_from_text(text);
  const json::Number number = value.number();
  switch (number.type) {
    case json::Number::Type::NonNegative:
      if (number.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return checked(PyLong_FromLongLong(static_cast<long long>(number.u)));
      return checked(PyLong_FromUnsignedLongLong(number.u));
    case json::Number::Type::Negative:
      return checked(PyLong_FromLongLong(number.i));
    case json::Number::Type::Float:
      break;
  }
  // An integer text beyond 64 bits: the nearest float.
  return float_from_text(text);
}

ObjectResult convert(json::JsonView value, int depth) {
  switch (value.kind()) {
    case json::Kind::Null:
      return arg_none();
    case json::Kind::True:
      return arg_bool(true);
    case json::Kind::False:
      return arg_bool(false);
    case json::Kind::Number:
      return number_to_py(value);
    case json::Kind::String:
      return arg_str(value.string());
    case json::Kind::Array:
    case json::Kind::Object:
      break;
  }
  if (depth >= kMaxDepth)
    return Err{py::PyError::make(PyExc_RecursionError, "JSON value nested too deeply to convert")};

  if (value.kind() == json::Kind::Array) {
    py::Ref list = checked(PyList_New(static_cast<Py_ssize_t>(value.size())));
    Py_ssize_t index = 0;
    for (json::JsonView element : value.elements()) {
      QUILLON_ASSIGN(py::Ref item, convert(element, depth + 1));
      // PyList_SetItem takes the reference over, also when it fails.
      if (PyList_SetItem(list.get(), index++, item.release()) != 0) return Err{py::PyError::fetch()};
    }
    return list;
  }

  py::Ref dict = checked(PyDict_New());
  for (auto [name, member] : value.members()) {
    QUILLON_ASSIGN(py::Ref item, convert(member, depth + 1));
    py::Ref key = arg_str(name);
    if (PyDict_SetItem(dict.get(), key.get(), item.get()) != 0) return Err{py::PyError::fetch()};
  }
  return dict;
}

}  // namespace

ObjectResult json_to_py(json::JsonView value) { return convert(value, 0); }

}  // namespace quillon::event
