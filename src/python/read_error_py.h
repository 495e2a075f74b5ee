// The Python exception of a ReadError: KeyError("'key'") for a missing key,
// ValueError(text) for a message. Created lazily, when raised; needs the
// interpreter lock only then.
#pragma once

#include "event/read_error.h"
#include "python/errors.h"

namespace quillon::py {

PyError error_to_pyerr(const event::ReadError& error);

}  // namespace quillon::py
