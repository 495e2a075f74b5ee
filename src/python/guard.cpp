/*
 * Ends the process with a fixed message when the call guard fails.
 */
#include "python/guard.h"

namespace quillon::py {

void fatal_at_boundary() noexcept { Py_FatalError("quillon._parser_rs: uncaught failure at the Python boundary"); }

}  // namespace quillon::py
