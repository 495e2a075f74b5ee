// The dict of named constants that `embedded_literals()` publishes: the
// protocol texts and pattern bodies, the mining names and confidence
// levels, and the command word lists, each taken from the unit that works
// with it, so that Python sees the very values the module uses.
//
// Keys are an area, a dot and the constant's upper-case name
// ("protocol.DENIAL_PREFIX"), in a fixed order. Texts become str, the two
// levels float, the word lists new lists of str; nothing is cached, so
// every call builds a new dict of new objects that the caller owns.
//
// Needs the interpreter lock; keeps no state.
#pragma once

#include "python/errors.h"

namespace quillon::py {

// The thirty constants as a new dict, in table order. Fails only when
// storing into the dict raises (its error); running out of memory throws
// InternalFailure.
ObjectResult embedded_literals_to_py();

}  // namespace quillon::py
