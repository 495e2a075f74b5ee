/*
 * Turns a ReadError into a Python exception by its kind.
 */
#include "python/read_error_py.h"

namespace quillon::py {

PyError error_to_pyerr(const event::ReadError& error) {
  // A missing key foo becomes KeyError("'foo'").
  if (error.is_missing_key()) return PyError::key_error("'" + error.text + "'");
  return PyError::value_error(error.text);
}

}  // namespace quillon::py
