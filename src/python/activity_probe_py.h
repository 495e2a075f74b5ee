// session_activity_probe at the Python boundary: runs the activity probe
// with the interpreter lock released and turns its result into the dict
// that Python receives, or its error into the Python exception.
//
//   return session_activity_probe_to_py(path_obj, std::string(path), std::move(sets));
//
// Needs the interpreter lock on entry and returns with it held; other
// Python threads run while the file is read and probed.
#pragma once

#include <string>

#include "activity/probe_tool_sets.h"
#include "python/errors.h"
#include "python/py.h"

namespace quillon::py {

// Probes the file `path` with `sets`. The result is the dict
// {"is_waiting": bool, "mid_tool": bool, "last_event_epoch": int | None,
// "pending": [{"tool_use_id": str, "name": str, "kind": str}, ...]}, keys
// in that order. A file that cannot be read raises the OSError subclass of
// its system error, with the system's message and `path_obj` (the caller's
// str, borrowed) as the file name; an entry the reader rejects raises
// KeyError or ValueError (error_to_pyerr).
ObjectResult session_activity_probe_to_py(PyObject* path_obj, std::string path, activity::ProbeToolSets sets);

}  // namespace quillon::py
