// Plain Python values as JSON values: the reverse of json_to_py, for the
// tool-use results that the miner reads back from event objects.
//
//   QUILLON_ASSIGN(json::JsonValue value, py_to_json_value(obj));
//
// None, bool, int, float, str, list and dict (subclasses of the last five
// included) convert; anything else is refused. Needs the interpreter lock;
// reads `obj` without running Python code of it. The result owns its own
// document and may be used on any thread.
#pragma once

#include "python/errors.h"
#include "python/py.h"
#include "support/json_value.h"
#include "support/result.h"

namespace quillon::py {

// The JSON value of `obj`:
// - None -> null; True / False -> true / false (before the int test);
// - int -> an integer in the signed or unsigned 64-bit range, else the
//   float Python's int-to-float conversion gives, or null when that
//   overflows;
// - float -> that float when finite, else null;
// - str -> a string (a str without a UTF-8 form fails with the encoding
//   error);
// - list -> an array; dict -> an object whose keys must be str (TypeError
//   otherwise); a key whose text repeats keeps the last value;
// - anything else -> ValueError "toolUseResult value is not a JSON type".
// The first failure, in iteration order, ends the conversion. Values nested
// deeper than the JSON reader accepts (self-containing lists included) fail
// with RecursionError.
Result<json::JsonValue, PyError> py_to_json_value(PyObject* obj);

}  // namespace quillon::py
