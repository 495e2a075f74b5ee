/*
 * Converts Python argument objects into C++ values, each function checking the type itself and
 * returning either the value or a PyError. That error is either the interpreter's pending error,
 * fetched when a C-API call fails, or a TypeError built by cannot_convert when the type is wrong.
 * String and bytes views point into the argument object's own buffer, so they live as long as that
 * object. Sequence conversion is split in two: sequence_iterator does the checks and computes the
 * bounded reservation hint, and the to_vector template in the header drives the iteration.
 */
#include "python/convert.h"

#include <algorithm>
#include <cstring>

namespace quillon::py {

namespace {

// Builds the binding layer's TypeError text; for example, an int passed where a str is expected
// gives "'int' object cannot be converted to 'str'".
PyError cannot_convert(PyObject* obj, const char* target) {
  return PyError::type_error("'" + type_name(obj) + "' object cannot be converted to '" + target + "'");
}

// The numeric library's boolean scalar (numpy.bool_, named numpy.bool in
// numpy 2) is accepted like a bool, through its __bool__.
bool is_numpy_bool(PyObject* obj) {
  // The check reads the type's __module__ and its __name__. Any lookup that fails or gives a
  // non-str clears the pending error and answers false, so to_bool ends in its plain TypeError
  // rather than a stray exception.
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(obj));
  Ref module = Ref::steal(PyObject_GetAttrString(type, "__module__"));
  if (!module) {
    PyErr_Clear();
    return false;
  }
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(obj)));
  if (!name) {
    PyErr_Clear();
    return false;
  }
  const char* m = PyUnicode_Check(module.get()) ? PyUnicode_AsUTF8AndSize(module.get(), nullptr) : nullptr;
  const char* n = PyUnicode_AsUTF8AndSize(name.get(), nullptr);
  if (m == nullptr || n == nullptr) {
    PyErr_Clear();
    return false;
  }
  return std::strcmp(m, "numpy") == 0 && (std::strcmp(n, "bool_") == 0 || std::strcmp(n, "bool") == 0);
}

}  // namespace

Result<std::string_view, PyError> to_str(PyObject* obj) {
  if (!PyUnicode_Check(obj)) return Err{cannot_convert(obj, "str")};
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
  if (data == nullptr) return Err{PyError::fetch()};
  return std::string_view(data, static_cast<std::size_t>(size));
}

Result<bool, PyError> to_bool(PyObject* obj) {
  // Only the True and False singletons pass as plain bools; an int such as 1 or 0 is not identical
  // to them and ends in the TypeError.
  if (obj == Py_True) return true;
  if (obj == Py_False) return false;
  if (is_numpy_bool(obj)) {
    // PyObject_IsTrue gives 1 or 0, or -1 with an error set when __bool__ raises.
    int truth = PyObject_IsTrue(obj);
    if (truth < 0) return Err{PyError::fetch()};
    return truth == 1;
  }
  return Err{cannot_convert(obj, "bool")};
}

Result<std::uint64_t, PyError> to_u64(PyObject* obj) {
  // PyNumber_Index accepts int and anything with __index__ but rejects float, so 3.0 gives the
  // interpreter's TypeError rather than 3.
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return Err{PyError::fetch()};
  unsigned long long value = PyLong_AsUnsignedLongLong(index.get());
  // The all-ones return is both the failure sentinel and the legal value 2**64 - 1, so only a
  // pending error marks failure.
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return Err{PyError::fetch()};
  return static_cast<std::uint64_t>(value);
}

Result<std::int64_t, PyError> to_i64(PyObject* obj) {
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return Err{PyError::fetch()};
  long long value = PyLong_AsLongLong(index.get());
  // -1 is a legal value too, so a set error is what tells failure apart.
  if (value == -1 && PyErr_Occurred()) return Err{PyError::fetch()};
  return static_cast<std::int64_t>(value);
}

Result<double, PyError> to_f64(PyObject* obj) {
  double value = PyFloat_AsDouble(obj);
  // -1.0 is both the failure sentinel and a legal float; only a pending error makes it a failure.
  if (value == -1.0 && PyErr_Occurred()) return Err{PyError::fetch()};
  return value;
}

Result<std::string_view, PyError> to_bytes(PyObject* obj) {
  if (!PyBytes_Check(obj)) return Err{cannot_convert(obj, "bytes")};
  char* data = nullptr;
  Py_ssize_t size = 0;
  // The view points at the bytes object's internal buffer; nothing is copied.
  if (PyBytes_AsStringAndSize(obj, &data, &size) < 0) return Err{PyError::fetch()};
  return std::string_view(data, static_cast<std::size_t>(size));
}

Result<PyObject*, PyError> to_tuple(PyObject* obj, Py_ssize_t length) {
  if (!PyTuple_Check(obj)) return Err{cannot_convert(obj, "tuple")};
  Py_ssize_t actual = PyTuple_Size(obj);
  if (actual < 0) return Err{PyError::fetch()};
  // For example, a 2-tuple where three members are required gives "expected tuple of length 3, but
  // got tuple of length 2".
  if (actual != length)
    return Err{PyError::value_error("expected tuple of length " + std::to_string(length) +
                                    ", but got tuple of length " + std::to_string(actual))};
  return obj;
}

PyObject* tuple_item(PyObject* tuple, Py_ssize_t i) {
  // PyTuple_GetItem returns a borrowed reference, and null only for an index out of range, which
  // the to_tuple length check already rules out.
  PyObject* item = PyTuple_GetItem(tuple, i);
  check_invariant(item != nullptr, "tuple item within checked length");
  return item;
}

Result<Ref, PyError> sequence_iterator(PyObject* obj, Py_ssize_t* length_hint) {
  // A str is itself a sequence of one-character strs, so it is refused outright rather than split
  // into characters.
  if (PyUnicode_Check(obj)) return Err{PyError::type_error("Can't extract `str` to a list")};
  if (!PySequence_Check(obj)) return Err{cannot_convert(obj, "Sequence")};
  Py_ssize_t length = PySequence_Size(obj);
  if (length < 0) {
    PyErr_Clear();  // a failing length only loses the reservation
    length = 0;
  }
  // __len__ may claim any size: a bounded reservation costs little whatever
  // the claim (a few hundred KiB at most), and longer sequences grow as
  // their items come.
  constexpr Py_ssize_t kMaxReserved = 4096;
  *length_hint = std::min(length, kMaxReserved);
  // For example, a __len__ claiming 1,000,000 gives a hint of 4096; the items themselves come from
  // iteration, so their count may differ from the hint.
  Ref iter = Ref::steal(PyObject_GetIter(obj));
  if (!iter) return Err{PyError::fetch()};
  return iter;
}

Ref new_str(std::string_view text) {
  // Gives a null Ref with the interpreter's error set on failure; text that is not valid UTF-8
  // raises UnicodeDecodeError.
  return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

}  // namespace quillon::py
