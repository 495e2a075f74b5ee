/*
 * Sorts fast-call arguments into named parameter slots and builds the interpreter's usual
 * TypeErrors. The constructor fixes the display name once. extract then works in three passes:
 * positional arguments, then keywords matched by name from the tail of args, then a check of the
 * required prefix. argument_error rewrites a TypeError from a parameter's conversion so that it
 * names the argument and keeps the original cause.
 */
#include "python/args.h"

#include <cstring>

namespace quillon::py {

FunctionDescription::FunctionDescription(const char* function, const char* class_name,
                                         std::initializer_list<const char*> params, std::size_t required)
    : params_(params), required_(required) {
  if (class_name != nullptr) {
    display_ = class_name;
    display_ += ".";
  }
  display_ += function;
  display_ += "()";
}

namespace {

std::string quoted_list(const std::vector<const char*>& names) {
  // 'a'; 'a' and 'b'; 'a', 'b' and 'c'
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += (i + 1 == names.size()) ? " and " : ", ";
    out += "'";
    out += names[i];
    out += "'";
  }
  return out;
}

bool utf8_equals(PyObject* str, const char* name) {
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(str, &size);
  if (text == nullptr) {
    PyErr_Clear();
    return false;
  }
  return static_cast<std::size_t>(size) == std::strlen(name) && std::memcmp(text, name, static_cast<std::size_t>(size)) == 0;
}

}  // namespace

Result<Unit, PyError> FunctionDescription::extract(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                                                    PyObject** out) const {
  const std::size_t n = params_.size();
  // Clearing first lets null mean "not given", which the duplicate and missing checks below depend
  // on.
  for (std::size_t i = 0; i < n; ++i) out[i] = nullptr;

  if (static_cast<std::size_t>(nargs) > n) {
    std::string msg = display_ + " takes ";
    // With n=3, required=2 and nargs=4 the message reads "f() takes from 2 to 3 positional
    // arguments but 4 were given".
    if (required_ == n) {
      msg += std::to_string(n) + (n == 1 ? " positional argument" : " positional arguments");
    } else {
      msg += "from " + std::to_string(required_) + " to " + std::to_string(n) + " positional arguments";
    }
    msg += " but " + std::to_string(nargs) + (nargs == 1 ? " was" : " were") + " given";
    return Err{PyError::type_error(std::move(msg))};
  }
  for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];

  if (kwnames != nullptr) {
    Py_ssize_t nkw = PyTuple_Size(kwnames);
    if (nkw < 0) return Err{PyError::fetch()};
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      PyObject* key = PyTuple_GetItem(kwnames, k);
      if (key == nullptr) return Err{PyError::fetch()};
      // In the fast-call layout the keyword values follow the positional ones in args, in the
      // order of kwnames.
      PyObject* value = args[nargs + k];
      if (!PyUnicode_Check(key)) return Err{PyError::type_error(display_ + " keywords must be strings")};
      std::size_t slot = n;
      // A linear match by UTF-8 bytes; a key that cannot be encoded matches nothing and is then
      // reported as unexpected.
      for (std::size_t i = 0; i < n; ++i) {
        if (utf8_equals(key, params_[i])) {
          slot = i;
          break;
        }
      }
      if (slot == n) {
        Ref repr = Ref::steal(PyObject_Str(key));
        const char* name = repr ? PyUnicode_AsUTF8AndSize(repr.get(), nullptr) : nullptr;
        if (name == nullptr) return Err{PyError::fetch()};
        return Err{PyError::type_error(display_ + " got an unexpected keyword argument '" + name + "'")};
      }
      // A keyword that names a slot already filled, whether positionally or by an earlier keyword,
      // is refused.
      if (out[slot] != nullptr)
        return Err{PyError::type_error(display_ + " got multiple values for argument '" + params_[slot] + "'")};
      out[slot] = value;
    }
  }

  std::vector<const char*> missing;
  // Only the first required_ parameters are mandatory, so the required parameters must come first
  // in params.
  for (std::size_t i = 0; i < required_; ++i) {
    if (out[i] == nullptr) missing.push_back(params_[i]);
  }
  if (!missing.empty()) {
    std::string msg = display_ + " missing " + std::to_string(missing.size()) + " required positional argument" +
                      (missing.size() == 1 ? "" : "s") + ": " + quoted_list(missing);
    return Err{PyError::type_error(std::move(msg))};
  }
  return Unit{};
}

PyError argument_error(const char* name, PyError error) {
  if (!error.is_exactly(PyExc_TypeError)) return error;
  std::string message = std::string("argument '") + name + "': " + error.message();
  Ref cause = error.cause();
  if (!cause) return PyError::type_error(std::move(message));
  // Build the replacement now so that it can carry the cause.
  PyError replacement = PyError::type_error(std::move(message));
  Ref value = replacement.value();
  if (!value) return replacement;
  // The cause's reference moves into the exception; release keeps the Ref from dropping it a
  // second time.
  PyException_SetCause(value.get(), cause.release());  // steals the cause
  // Raising the built value and fetching it again gives a PyError that carries the cause.
  PyErr_SetObject(PyExc_TypeError, value.get());
  return PyError::fetch();
}

}  // namespace quillon::py
