#include "python/activity_probe_py.h"

#include <cerrno>
#include <utility>
#include <variant>

#include "activity/activity_probe.h"
#include "python/gil.h"
#include "python/model_classes.h"
#include "python/read_error_py.h"

namespace quillon::py {

namespace {

using activity::ActivityProbeResult;
using activity::PendingItem;
using activity::ProbeError;

Result<bool, PyError> set_item(const Ref& dict, const char* key, Ref value) {
  if (PyDict_SetItemString(dict.get(), key, value.get()) != 0) return Err{PyError::fetch()};
  return true;
}

ObjectResult pending_item_to_py(const PendingItem& item) {
  Ref dict = checked(PyDict_New());
  QUILLON_TRY(set_item(dict, "tool_use_id", arg_opt_str(item.tool_use_id)));
  QUILLON_TRY(set_item(dict, "name", arg_str(item.name)));
  QUILLON_TRY(set_item(dict, "kind", arg_str(activity::pending_kind_name(item.kind))));
  return dict;
}

ObjectResult probe_result_to_py(const ActivityProbeResult& result) {
  Ref pending = checked(PyList_New(static_cast<Py_ssize_t>(result.pending.size())));
  Py_ssize_t index = 0;
  for (const PendingItem& item : result.pending) {
    QUILLON_ASSIGN(Ref object, pending_item_to_py(item));
    // PyList_SetItem takes the reference over, also when it fails.
    if (PyList_SetItem(pending.get(), index++, object.release()) != 0) return Err{PyError::fetch()};
  }
  Ref dict = checked(PyDict_New());
  QUILLON_TRY(set_item(dict, "is_waiting", arg_bool(result.is_waiting)));
  QUILLON_TRY(set_item(dict, "mid_tool", arg_bool(result.mid_tool)));
  QUILLON_TRY(set_item(dict, "last_event_epoch", arg_opt_int(result.last_event_epoch)));
  QUILLON_TRY(set_item(dict, "pending", std::move(pending)));
  return dict;
}

// The interpreter's own OSError for `code`: the subclass that the error
// number maps to, with the system's message and the file name.
PyError file_error_to_pyerr(int code, PyObject* path_obj) {
  errno = code;
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path_obj);
  return PyError::fetch();
}

PyError probe_error_to_pyerr(const ProbeError& error, PyObject* path_obj) {
  if (const auto* file = std::get_if<activity::FileError>(&error)) return file_error_to_pyerr(file->code, path_obj);
  if (const auto* entry = std::get_if<event::ReadError>(&error)) return error_to_pyerr(*entry);
  // Only a thread the interpreter no longer runs can get here: the exit
  // that cut the probe short ends it when it takes the lock back.
  throw InternalFailure("session activity probe cut short by the process exit");
}

}  // namespace

ObjectResult session_activity_probe_to_py(PyObject* path_obj, std::string path, activity::ProbeToolSets sets) {
  auto probe = without_gil([&] { return activity::probe_session_file(path, sets); });
  if (!probe.ok()) return Err{probe_error_to_pyerr(probe.error(), path_obj)};
  return probe_result_to_py(*probe);
}

}  // namespace quillon::py
