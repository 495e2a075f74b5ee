#include "python/py_to_json.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "python/convert.h"
#include "python/ref.h"

namespace quillon::py {

namespace {

// The JSON reader refuses documents nested deeper than this; a value read
// back from Python is held to the same bound, which also ends a list or
// dict that contains itself.
constexpr int kMaxDepth = 1024;

using Status = Result<std::monostate, PyError>;

void integer(json::DocumentBuilder& b, auto value) {
  char buf[24];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  check_invariant(ec == std::errc(), "integer text fits");
  b.number_text(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

// A float is written in exponent form, so that the number reads back as a
// float even when its value is whole.
void floating(json::DocumentBuilder& b, double value) {
  if (!std::isfinite(value)) {
    b.null();
    return;
  }
  char buf[40];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  check_invariant(ec == std::errc(), "float text fits");
  b.number_text(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

Status convert_int(json::DocumentBuilder& b, PyObject* obj) {
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
  if (value == -1 && PyErr_Occurred()) return Err{PyError::fetch()};
  if (overflow == 0) {
    integer(b, static_cast<std::int64_t>(value));
    return std::monostate{};
  }
  if (overflow > 0) {
    const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(obj);
    if (!(unsigned_value == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
      integer(b, static_cast<std::uint64_t>(unsigned_value));
      return std::monostate{};
    }
    PyErr_Clear();
  }
  const double as_float = PyLong_AsDouble(obj);
  if (as_float == -1.0 && PyErr_Occurred()) {
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return Err{PyError::fetch()};
    PyErr_Clear();
    b.null();
    return std::monostate{};
  }
  floating(b, as_float);
  return std::monostate{};
}

class Converter {
 public:
  Status convert(json::DocumentBuilder& b, PyObject* obj, int depth) {
    if (obj == Py_None) {
      b.null();
      return std::monostate{};
    }
    if (PyBool_Check(obj)) {
      b.boolean(obj == Py_True);
      return std::monostate{};
    }
    if (PyLong_Check(obj)) return convert_int(b, obj);
    if (PyFloat_Check(obj)) {
      floating(b, PyFloat_AsDouble(obj));
      return std::monostate{};
    }
    if (PyUnicode_Check(obj)) {
      QUILLON_ASSIGN(std::string_view text, to_str(obj));
      b.string(text);
      return std::monostate{};
    }
    const bool is_list = PyList_Check(obj);
    if (!is_list && !PyDict_Check(obj)) {
      return Err{PyError::value_error("toolUseResult value is not a JSON type")};
    }
    if (depth >= kMaxDepth) {
      return Err{PyError::make(PyExc_RecursionError, "toolUseResult value nested too deeply to convert")};
    }
    return is_list ? convert_list(b, obj, depth + 1) : convert_dict(b, obj, depth + 1);
  }

 private:
  Status convert_list(json::DocumentBuilder& b, PyObject* list, int depth) {
    b.begin_array();
    for (Py_ssize_t i = 0; i < PyList_Size(list); ++i) {
      const Ref item = Ref::borrow(PyList_GetItem(list, i));
      check_invariant(static_cast<bool>(item), "list item within its size");
      QUILLON_TRY(convert(b, item.get(), depth));
    }
    b.end_container();
    return std::monostate{};
  }

  // Keys that are exactly str cannot repeat a text; keys of a str subclass
  // with its own equality can, and then the last value wins. The values of
  // the repeated keys are still converted, in order, so that their errors
  // count as anywhere else.
  Status convert_dict(json::DocumentBuilder& b, PyObject* dict, int depth) {
    std::unordered_map<std::string_view, Py_ssize_t> last_of_key;
    Py_ssize_t pos = 0;
    PyObject *key = nullptr, *value = nullptr;
    bool plain_keys = true;
    while (PyDict_Next(dict, &pos, &key, &value)) plain_keys = plain_keys && PyUnicode_CheckExact(key);
    if (!plain_keys) {
      pos = 0;
      for (Py_ssize_t index = 0; PyDict_Next(dict, &pos, &key, &value); ++index) {
        if (!PyUnicode_Check(key)) continue;
        Result<std::string_view, PyError> text = to_str(key);
        if (!text.ok()) continue;  // reported in order below
        last_of_key[*text] = index;
      }
    }

    b.begin_object();
    pos = 0;
    for (Py_ssize_t index = 0; PyDict_Next(dict, &pos, &key, &value); ++index) {
      const Ref held_key = Ref::borrow(key);
      const Ref held_value = Ref::borrow(value);
      QUILLON_ASSIGN(std::string_view text, to_str(key));
      if (!plain_keys && last_of_key[text] != index) {
        json::DocumentBuilder discarded;
        QUILLON_TRY(convert(discarded, value, depth));
        continue;
      }
      b.key(text);
      QUILLON_TRY(convert(b, value, depth));
    }
    b.end_container();
    return std::monostate{};
  }
};

}  // namespace

Result<json::JsonValue, PyError> py_to_json_value(PyObject* obj) {
  json::DocumentBuilder builder;
  QUILLON_TRY(Converter().convert(builder, obj, 0));
  return json::JsonValue(builder.finish(), 0);
}

}  // namespace quillon::py
