// The ParseStream type: a heap type that Python can neither instantiate
// nor subclass; instances are made only by stream_parse.
#include <cstdint>
#include <mutex>

#include "python/args.h"
#include "python/convert.h"
#include "python/functions.h"
#include "python/guard.h"

namespace quillon::py {

namespace {

// Instance layout. `borrow` counts shared borrows of the payload by running
// methods (0 when free).
struct ParseStreamObject {
  PyObject ob_base;
  void* receiver;
  std::int64_t borrow;
};

CallResult not_implemented(const char* method) {
  return Err{PyError::make(PyExc_NotImplementedError,
                           std::string("ParseStream.") + method + "() is not implemented in this version")};
}

PyObject* recv_trampoline(PyObject*, PyObject*) {
  return trampoline_noargs([&]() -> CallResult { return not_implemented("recv"); });
}

PyObject* recv_many_trampoline(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return trampoline_fastcall([&]() -> CallResult {
    static const FunctionDescription desc("recv_many", "ParseStream", {"max"}, 1);
    PyObject* slot[1];
    QUILLON_TRY(desc.extract(args, nargs, kwnames, slot));
    QUILLON_TRY(convert_arg("max", slot[0], to_u64));
    return not_implemented("recv_many");
  });
}

void parse_stream_dealloc(PyObject* self) {
  trampoline_dealloc(self, [&] {
    PyTypeObject* type = Py_TYPE(self);
    auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
    free_fn(self);
    Py_DECREF(type);  // instances of heap types hold their type
  });
}

PyMethodDef parse_stream_methods[] = {
    {"recv", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(recv_trampoline)), METH_NOARGS,
     "recv($self)\n--\n\n"},
    {"recv_many", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(recv_many_trampoline)),
     METH_FASTCALL | METH_KEYWORDS, "recv_many($self, max)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot parse_stream_slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(parse_stream_dealloc)},
    {Py_tp_methods, parse_stream_methods},
    {0, nullptr},
};

PyType_Spec parse_stream_spec = {
    "ParseStream",
    static_cast<int>(sizeof(ParseStreamObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    parse_stream_slots,
};

}  // namespace

PyObject* parse_stream_type() {
  // Built once per process under the interpreter lock; kept forever.
  static std::once_flag once;
  static PyObject* type = nullptr;
  std::call_once(once, [] { type = PyType_FromSpec(&parse_stream_spec); });
  if (type == nullptr && !PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "ParseStream type creation failed");
  return type;
}

}  // namespace quillon::py
