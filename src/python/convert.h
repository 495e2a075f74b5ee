// Conversions of Python arguments into C++ values, with the interpreter's
// own errors where it has them and the binding layer's TypeErrors
// otherwise. All need the interpreter lock; views stay valid while the
// argument object lives (the duration of the call).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "python/args.h"
#include "python/errors.h"
#include "python/py.h"
#include "python/ref.h"
#include "support/result.h"

namespace quillon::py {

// A str (or subclass) as UTF-8; a str without a UTF-8 form gives the
// interpreter's encoding error.
Result<std::string_view, PyError> to_str(PyObject* obj);
// True/False, or the numeric library's boolean scalars through __bool__.
Result<bool, PyError> to_bool(PyObject* obj);
// An int, or an object with __index__; negative or too large values give
// the interpreter's OverflowError.
Result<std::uint64_t, PyError> to_u64(PyObject* obj);
Result<std::int64_t, PyError> to_i64(PyObject* obj);
// The interpreter's float conversion (float, int, __float__, __index__).
Result<double, PyError> to_f64(PyObject* obj);
// A bytes object (or subclass), without copying.
Result<std::string_view, PyError> to_bytes(PyObject* obj);
// A tuple (or subclass) of exactly `length` items; returns the tuple.
Result<PyObject*, PyError> to_tuple(PyObject* obj, Py_ssize_t length);
// The borrowed item `i` of a tuple checked by to_tuple.
PyObject* tuple_item(PyObject* tuple, Py_ssize_t i);

// A sequence that is not a str, converted element by element in iteration
// order with `convert(PyObject*) -> Result<T, PyError>`; the first failing
// element ends the conversion with its error.
template <class T, class F>
Result<std::vector<T>, PyError> to_vector(PyObject* obj, F convert);

// Checks the sequence rules and yields an iterator over `obj`. The length
// hint is only what the object reports, bounded, 0 when that fails: a room
// to reserve, not the count of items the iteration gives.
Result<Ref, PyError> sequence_iterator(PyObject* obj, Py_ssize_t* length_hint);

template <class T, class F>
Result<std::vector<T>, PyError> to_vector(PyObject* obj, F convert) {
  Py_ssize_t hint = 0;
  QUILLON_ASSIGN(Ref iter, sequence_iterator(obj, &hint));
  std::vector<T> out;
  if (hint > 0) out.reserve(static_cast<std::size_t>(hint));
  while (true) {
    Ref item = Ref::steal(PyIter_Next(iter.get()));
    if (!item) {
      if (PyErr_Occurred()) return Err{PyError::fetch()};
      break;
    }
    QUILLON_ASSIGN(T value, convert(item.get()));
    out.push_back(std::move(value));
  }
  return out;
}

// Converts one parameter, giving a TypeError the "argument '{}': " prefix.
template <class F>
auto convert_arg(const char* name, PyObject* obj, F convert) -> decltype(convert(obj)) {
  auto result = convert(obj);
  if (!result.ok()) return Err{argument_error(name, std::move(result).error())};
  return result;
}

// New Python objects from C++ values; null with the error set on failure.
Ref new_str(std::string_view text);

}  // namespace quillon::py
