// JSON values as plain Python values: None, True, False, int, float, str,
// list and dict, by one fixed rule.
//
// Integers that fit 64 bits (signed, or unsigned above the signed range)
// become ints straight from the reader's number access; every other number
// is decided by its source text: a text with ".", "e" or "E" is a float, an
// integer text beyond 64 bits becomes the nearest float. Objects become
// dicts in member order; a repeated name keeps the place of its first
// member and the value of its last (the dict's own rule).
//
// Needs the interpreter lock; the value is only read and may have been
// parsed on another thread. The result is a new object owned by the
// caller; lists and dicts are built afresh for every call.
#pragma once

#include <optional>

#include "python/model_classes.h"
#include "support/json_value.h"

namespace quillon::py {

// The Python value of `value`. Fails only when storing into a list or dict
// raises (its exception), or when `value` nests deeper than the JSON
// reader ever produces (RecursionError), which bounds the recursion for
// values built by other code. Running out of memory throws
// InternalFailure("PyObject pointer is null").
ObjectResult json_to_py(json::JsonView value);

// json_to_py of an owned value.
inline ObjectResult json_to_py(const json::JsonValue& value) { return json_to_py(value.view()); }

// None when `value` is absent, else json_to_py of it (a JSON null also
// gives None).
inline ObjectResult opt_json_to_py(const std::optional<json::JsonValue>& value) {
  if (!value) return arg_none();
  return json_to_py(value->view());
}

}  // namespace quillon::py
