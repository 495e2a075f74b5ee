// Errors at the Python boundary.
//
// `PyError` is a Python exception as a value: either described (an exception
// type and a message, created only when raised) or fetched from the
// interpreter after a failing API call. Bodies return it in a Result; the
// call guard raises it. Needs the interpreter lock to fetch, raise or drop a
// fetched error.
//
// `InternalFailure` is a C++ exception for a broken invariant (a failure no
// input can cause). The call guard turns it into the module's
// internal-failure exception, which derives from BaseException so that an
// `except Exception` handler does not swallow it.
#pragma once

#include <stdexcept>
#include <string>

#include "python/py.h"
#include "python/ref.h"
#include "support/result.h"

namespace quillon::py {

class InternalFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws InternalFailure(message) unless `condition` holds.
inline void check_invariant(bool condition, const char* message) {
  if (!condition) throw InternalFailure(message);
}

class PyError {
 public:
  // A described error; `type` is a borrowed exception type that lives for
  // the process (the built-in ones).
  static PyError make(PyObject* type, std::string message);
  static PyError type_error(std::string message) { return make(PyExc_TypeError, std::move(message)); }
  static PyError value_error(std::string message) { return make(PyExc_ValueError, std::move(message)); }
  // A KeyError whose single argument is `arg` as given.
  static PyError key_error(std::string arg) { return make(PyExc_KeyError, std::move(arg)); }
  // Takes the interpreter's current exception (a SystemError if none is set).
  static PyError fetch();

  // Whether the exception's type is exactly `type` (not a subclass).
  bool is_exactly(PyObject* type) const;
  // Whether the exception's type is `type` or a subclass of it.
  bool matches(PyObject* type) const;
  // Whether no caller may drop this error to go on with other work: an
  // interrupt or exit request (anything not an Exception) or MemoryError.
  bool must_propagate() const;
  // Sets this error as the interpreter's current exception.
  void restore() &&;
  // The exception object (created now for a described error).
  Ref value() const;
  // str() of the exception (the message of a described error).
  std::string message() const;
  // The exception's __cause__ (null for a described error or none).
  Ref cause() const;

 private:
  PyObject* described_type_ = nullptr;  // borrowed, process lifetime
  std::string message_;
  Ref type_, value_, traceback_;  // a fetched, normalized exception
};

// A new Python object, or the Python error that stopped its making: what
// every function of the binding layer returns.
using ObjectResult = Result<Ref, PyError>;

// The internal-failure exception class (created on first use).
PyObject* internal_failure_type();

// Raises the internal-failure exception with `message`.
void raise_internal_failure(const char* message);

// The name of an object's type, for messages ("int", "list", ...).
std::string type_name(PyObject* obj);

}  // namespace quillon::py
