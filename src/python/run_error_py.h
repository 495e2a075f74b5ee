// The mining core's errors at the Python boundary: a Python exception that
// the binding layer's own code met during a run travels through the core
// as a host error, and comes out as the same exception.
//
//   return Err{host_error(PyError::fetch())};        // into the core
//   return Err{to_py_error(std::move(run_error))};    // back out of it
//
// Needs the interpreter lock to release the exception a host error holds.
#pragma once

#include "mining/run_error.h"
#include "python/errors.h"

namespace quillon::py {

// A Python exception carried through the mining core.
class PyHostError : public mining::HostError {
 public:
  explicit PyHostError(PyError error) : error(std::move(error)) {}
  PyError error;
};

// `error` as a run error of the core.
mining::RunError host_error(PyError error);

// The Python exception of a run error: ValueError for a text of the core,
// the carried exception for a host error.
PyError to_py_error(mining::RunError error);

}  // namespace quillon::py
