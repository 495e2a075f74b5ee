/*
 * Turns a ReadError into a Python error: KeyError for a missing key, otherwise ValueError.
 */
#include "event/read_error_py.h"

namespace quillon::event {

py::PyError error_to_pyerr(const ReadError& error) {
  if (error.is_missing_key()) return py::PyError::key_error("'" + error.text + "'");
  return py::PyError::value_error(error.text);
}

}  // namespace quillon::event
