/*
 * Implements PyError, which holds either a described error (a borrowed type plus a message, with
 * no Python object made until it is raised or asked for) or a fetched one (owned, normalized type,
 * value and traceback). Every accessor first checks described_type_ to tell the two kinds apart.
 * Also creates the module's internal-failure class once per process and gives type names for
 * messages.
 */
#include "python/errors.h"

#include <mutex>

namespace quillon::py {

PyError PyError::make(PyObject* type, std::string message) {
  PyError e;
  e.described_type_ = type;
  e.message_ = std::move(message);
  return e;
}

PyError PyError::fetch() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  // PyErr_Fetch takes the pending exception out of the interpreter, so none is pending afterwards,
  // whichever branch runs.
  PyErr_Fetch(&type, &value, &tb);
  if (type == nullptr) {
    Py_XDECREF(value);
    Py_XDECREF(tb);
    // A failed call that set no exception still yields an error value, here a described
    // SystemError.
    return make(PyExc_SystemError, "error return without exception set");
  }
  // Normalizing makes value a real instance of type, which message() and cause() rely on; the
  // traceback is attached to the value so it stays with it.
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb != nullptr && value != nullptr) PyException_SetTraceback(value, tb);
  PyError e;
  e.type_ = Ref::steal(type);
  e.value_ = Ref::steal(value);
  e.traceback_ = Ref::steal(tb);
  return e;
}

bool PyError::is_exactly(PyObject* type) const {
  if (described_type_ != nullptr) return described_type_ == type;
  return type_.get() == type;
}

bool PyError::matches(PyObject* type) const {
  PyObject* own = described_type_ != nullptr ? described_type_ : type_.get();
  return own != nullptr && PyErr_GivenExceptionMatches(own, type) != 0;
}

bool PyError::must_propagate() const {
  // KeyboardInterrupt and SystemExit derive only from BaseException, so they fail the first test;
  // MemoryError is an Exception but is kept by the second.
  return !matches(PyExc_Exception) || matches(PyExc_MemoryError);
}

void PyError::restore() && {
  if (described_type_ != nullptr) {
    Ref msg = Ref::steal(PyUnicode_FromStringAndSize(message_.data(), static_cast<Py_ssize_t>(message_.size())));
    if (!msg) return;  // the encoding error is now the current exception
    PyErr_SetObject(described_type_, msg.get());
    return;
  }
  // Ownership of all three references passes to the interpreter, leaving this error empty.
  PyErr_Restore(type_.release(), value_.release(), traceback_.release());
}

Ref PyError::value() const {
  if (described_type_ == nullptr) return value_;
  // A described error is instantiated by calling its type with the message; an encoding failure is
  // cleared and gives a null Ref.
  Ref msg = Ref::steal(PyUnicode_FromStringAndSize(message_.data(), static_cast<Py_ssize_t>(message_.size())));
  if (!msg) {
    PyErr_Clear();
    return Ref();
  }
  return Ref::steal(PyObject_CallFunctionObjArgs(described_type_, msg.get(), nullptr));
}

std::string PyError::message() const {
  if (described_type_ != nullptr) return message_;
  if (!value_) return std::string();
  Ref text = Ref::steal(PyObject_Str(value_.get()));
  // Failures of str() or of UTF-8 encoding are cleared and give an empty string, so asking for a
  // message never leaves an exception pending.
  if (!text) {
    PyErr_Clear();
    return std::string();
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
  if (utf8 == nullptr) {
    PyErr_Clear();
    return std::string();
  }
  return std::string(utf8, static_cast<std::size_t>(size));
}

Ref PyError::cause() const {
  if (described_type_ != nullptr || !value_) return Ref();
  return Ref::steal(PyException_GetCause(value_.get()));
}

PyObject* internal_failure_type() {
  // Created under the interpreter lock; call_once keeps it single on
  // interpreters without the global lock too. Never released.
  static std::once_flag once;
  static PyObject* type = nullptr;
  std::call_once(once, [] {
    type = PyErr_NewExceptionWithDoc(
        "quillon._parser_rs.InternalFailure",
        "An internal invariant of quillon._parser_rs failed. Derives from BaseException so that "
        "`except Exception` does not hide it.",
        PyExc_BaseException, nullptr);
  });
  return type;
}

void raise_internal_failure(const char* message) {
  PyObject* type = internal_failure_type();
  if (type == nullptr) return;  // creating the class failed; its error is set
  PyErr_SetString(type, message);
}

std::string type_name(PyObject* obj) {
  // Any failure falls back to "object" after clearing the error, so building a message cannot
  // leave one pending.
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(obj)));
  if (!name) {
    PyErr_Clear();
    return "object";
  }
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(name.get(), &size);
  if (text == nullptr) {
    PyErr_Clear();
    return "object";
  }
  return std::string(text, static_cast<std::size_t>(size));
}

}  // namespace quillon::py
