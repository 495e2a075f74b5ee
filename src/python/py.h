// The one include of the Python C API for our sources: the limited API of
// Python 3.11, so the module is a stable-ABI (abi3) build.
#pragma once

#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030B0000
#endif
#define PY_SSIZE_T_CLEAN
#include <Python.h>
