// The argument layer: sorts a fast call's positional and keyword arguments
// into the parameter slots of one callable and names the callable in the
// interpreter's usual TypeErrors. Needs the interpreter lock.
//
//   static const FunctionDescription desc{"stream_parse", nullptr, {"paths", "prefetch", "spec_json"}, 2};
//   PyObject* slots[3];
//   QUILLON_TRY(desc.extract(args, nargs, kwnames, slots));   // slots are borrowed
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "python/errors.h"
#include "python/py.h"
#include "support/result.h"

namespace quillon::py {

struct Unit {};

class FunctionDescription {
 public:
  FunctionDescription(const char* function, const char* class_name, std::initializer_list<const char*> params,
                      std::size_t required);

  // Fills `out` (one slot per parameter) with borrowed references, null for
  // an optional parameter that was not given.
  Result<Unit, PyError> extract(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, PyObject** out) const;

  std::size_t param_count() const { return params_.size(); }
  const char* param(std::size_t i) const { return params_[i]; }
  // "name()" or "Class.name()", as the messages show it.
  const std::string& display_name() const { return display_; }

 private:
  std::string display_;
  std::vector<const char*> params_;
  std::size_t required_;
};

// Replaces an exception of exactly TypeError raised while converting the
// parameter `name` by TypeError("argument '{name}': {message}") that keeps
// the first error's cause; any other error passes unchanged.
PyError argument_error(const char* name, PyError error);

}  // namespace quillon::py
