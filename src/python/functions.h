// The C entry points of the module's thirteen functions, with the
// interpreter's fast-call and no-argument signatures. Each converts its
// arguments under the call guard and hands the work to its unit.
#pragma once

#include "python/py.h"

namespace quillon::py {

using FastcallFn = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

PyObject* stream_parse_trampoline(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* parse_print_result_trampoline(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* lexicon_tokenize_trampoline(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* lexicon_polarity_trampoline(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* lexicon_has_hit_trampoline(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* lexicon_overrides_trampoline(PyObject* module, PyObject* unused);
PyObject* embedded_literals_trampoline(PyObject* module, PyObject* unused);
PyObject* score_short_circuit_trampoline(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* score_post_process_trampoline(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* command_prefixes_trampoline(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* mine_events_trampoline(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* session_activity_probe_trampoline(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
                                            PyObject* kwnames);
PyObject* nlp_analyze_trampoline(PyObject* module, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// The ParseStream type object, created once per process on first use.
// Returns a borrowed reference, or null with the error set.
PyObject* parse_stream_type();

}  // namespace quillon::py
