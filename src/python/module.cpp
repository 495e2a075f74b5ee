// Module start-up: the module definition with its exec step, which adds
// the thirteen functions and the ParseStream class, in a fixed order, as
// attributes and to __all__. Nothing else is built at import.
#include "python/convert.h"
#include "python/functions.h"
#include "python/guard.h"
#include "support/exit_gate.h"

namespace quillon::py {

namespace {

// Casts a trampoline of any signature to PyCFunction through void(*)(void), the generic
// function-pointer type; the ml_flags of its table entry tell Python the real signature.
template <class F>
PyCFunction as_cfunction(F fn) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn));
}

// The two calling conventions used in the table: fast calls with positional and keyword arguments,
// or no arguments at all.
constexpr int kWithArgs = METH_FASTCALL | METH_KEYWORDS | METH_STATIC;
constexpr int kNoArgs = METH_NOARGS | METH_STATIC;

// Each docstring begins with "name(params)\n--\n\n", which Python exposes as __text_signature__
// for introspection. The table order is the order in which the functions are added to the module
// and to __all__.
PyMethodDef function_defs[] = {
    {"stream_parse", as_cfunction(stream_parse_trampoline), kWithArgs,
     "stream_parse(paths, prefetch, spec_json=None)\n--\n\n"},
    {"parse_print_result", as_cfunction(parse_print_result_trampoline), kWithArgs,
     "parse_print_result(raw)\n--\n\n"},
    {"lexicon_tokenize", as_cfunction(lexicon_tokenize_trampoline), kWithArgs, "lexicon_tokenize(text)\n--\n\n"},
    {"lexicon_polarity", as_cfunction(lexicon_polarity_trampoline), kWithArgs, "lexicon_polarity(token)\n--\n\n"},
    {"lexicon_has_hit", as_cfunction(lexicon_has_hit_trampoline), kWithArgs,
     "lexicon_has_hit(text, want_negative)\n--\n\n"},
    {"lexicon_overrides", as_cfunction(lexicon_overrides_trampoline), kNoArgs, "lexicon_overrides()\n--\n\n"},
    {"embedded_literals", as_cfunction(embedded_literals_trampoline), kNoArgs, "embedded_literals()\n--\n\n"},
    {"score_short_circuit", as_cfunction(score_short_circuit_trampoline), kWithArgs,
     "score_short_circuit(spec_json, buckets)\n--\n\n"},
    {"score_post_process", as_cfunction(score_post_process_trampoline), kWithArgs,
     "score_post_process(spec_json, buckets, raw)\n--\n\n"},
    {"command_prefixes", as_cfunction(command_prefixes_trampoline), kWithArgs, "command_prefixes(commands)\n--\n\n"},
    {"mine_events", as_cfunction(mine_events_trampoline), kWithArgs,
     "mine_events(events, spec_json, callable_formats)\n--\n\n"},
    {"session_activity_probe", as_cfunction(session_activity_probe_trampoline), kWithArgs,
     "session_activity_probe(path, waiting_tools=None, human_facing_tools=None)\n--\n\n"},
    {"nlp_analyze", as_cfunction(nlp_analyze_trampoline), kWithArgs,
     "nlp_analyze(text)\n--\n\n"
     "Analyze `text` with the embedded UDPipe model. Returns, per token,\n"
     "`(form, lower, lemma, upos, char_start, char_end, polarity, negated)` where\n"
     "polarity is the surface-keyed lexicon score and offsets are codepoint indices."},
};

// Appends `name` to the module's __all__ (created when missing) and sets
// the attribute.
ObjectResult add_named(PyObject* module, PyObject* name, PyObject* value) {
  // A missing __all__ is the expected first case and gets a new empty list; any other lookup error
  // is passed on.
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return Err{PyError::fetch()};
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return Err{PyError::fetch()};
  }
  // An __all__ that is not a list, such as a tuple, is rejected rather than replaced.
  if (!PyList_Check(all.get())) return Err{PyError::type_error("`__all__` must be a list")};
  if (PyList_Append(all.get(), name) < 0) return Err{PyError::fetch()};
  if (PyObject_SetAttr(module, name, value) < 0) return Err{PyError::fetch()};
  return Ref::borrow(Py_None);
}

ObjectResult add_function(PyObject* module, PyObject* module_name, PyMethodDef* def) {
  // The function is bound to the module as its self, with the module's name as its __module__.
  Ref fn = Ref::steal(PyCFunction_NewEx(def, module, module_name));
  if (!fn) return Err{PyError::fetch()};
  // The attribute name is read back from the function object, so it always matches the table's
  // ml_name.
  Ref name = Ref::steal(PyObject_GetAttrString(fn.get(), "__name__"));
  if (!name) return Err{PyError::fetch()};
  if (!PyUnicode_Check(name.get())) return Err{PyError::type_error("function's `__name__` is not a str")};
  return add_named(module, name.get(), fn.get());
}

int exec_parser_module(PyObject* module) {
  // trampoline turns an Err into a raised Python exception and a null result, so the exec slot
  // reports -1. On success it returns an owned reference to None, which is dropped below.
  PyObject* result = trampoline([&]() -> ObjectResult {
    if (module == nullptr) return Err{PyError::fetch()};
    if (!PyModule_Check(module))
      return Err{PyError::type_error("'" + type_name(module) + "' object cannot be converted to 'PyModule'")};
    Ref module_name = Ref::steal(PyModule_GetNameObject(module));
    if (!module_name) return Err{PyError::fetch()};
    // Stops at the first function that cannot be added; the functions added before it stay on the
    // module.
    for (PyMethodDef& def : function_defs) QUILLON_TRY(add_function(module, module_name.get(), &def));
    // Work that runs without the interpreter lock stops before exit()
    // destroys the static objects it uses (see exit_gate.h).
    static bool gate_registered = false;
    // The flag stops a later exec of the module from registering the exit gate again. If Py_AtExit
    // refuses, the next exec tries again.
    if (!gate_registered && Py_AtExit(exit_gate::close) == 0) gate_registered = true;
    // The type is built once and kept for the process, so a borrowed pointer is enough here.
    PyObject* type = parse_stream_type();
    if (type == nullptr) return Err{PyError::fetch()};
    Ref type_name_obj = new_str("ParseStream");
    if (!type_name_obj) return Err{PyError::fetch()};
    return add_named(module, type_name_obj.get(), type);
  });
  if (result == nullptr) return -1;
  Py_DECREF(result);
  return 0;
}

// Multi-phase initialisation: Python creates the module object and the exec slot fills it. Where
// the headers define the gil slot, it declares that the module can run without the GIL.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(exec_parser_module)},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

// The module has no per-module state and no method table; every function is added by the exec
// slot.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_parser_rs",
    "",
    0,
    nullptr,
    module_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

}  // namespace quillon::py

// The symbol name must match the module name _parser_rs so the import machinery finds it.
// PyModuleDef_Init only returns the definition and leaves creation and exec to Python.
extern "C" PyMODINIT_FUNC PyInit__parser_rs(void) { return PyModuleDef_Init(&quillon::py::module_def); }
