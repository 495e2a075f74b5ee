// The call guard around every entry point of the module.
//
// It counts the interpreter lock as held by this thread for the call,
// applies queued reference releases, runs the body, and turns its outcome
// into what the interpreter expects: a new reference, or null with the
// exception set. An InternalFailure (or any other C++ exception) from the
// body becomes the internal-failure exception; running out of memory
// becomes MemoryError. Nothing thrown ever crosses into the interpreter,
// with one exception that is not ours: the unwind of a thread that the
// interpreter ends while it shuts down (see without_gil in gil.h) passes
// through, as it passes through the interpreter's own C functions. That
// unwind is not a C++ exception: only catch (...) sees it, and there
// std::current_exception() is empty, which is how it is told apart.
#pragma once

#include <exception>
#include <new>

#include "python/errors.h"
#include "python/gil.h"
#include "python/ref.h"
#include "support/result.h"

namespace quillon::py {

// Ends the process: a failure escaped while the guard itself was at work.
[[noreturn]] void fatal_at_boundary() noexcept;

template <class Body>
PyObject* trampoline(Body&& body) {
  try {
    GilCountScope scope;
    try {
      ObjectResult result = body();
      if (result.ok()) return std::move(result).value().release();
      std::move(result).error().restore();
      return nullptr;
    } catch (const InternalFailure& failure) {
      raise_internal_failure(failure.what());
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
    } catch (const std::exception& failure) {
      raise_internal_failure(failure.what());
    } catch (...) {
      if (!std::current_exception()) throw;  // a thread exit, not ours to stop
      raise_internal_failure("internal failure without a message");
    }
    return nullptr;
  } catch (...) {
    if (!std::current_exception()) throw;
    fatal_at_boundary();
  }
}

// Entry points with the interpreter's signatures.
template <class Body>
PyObject* trampoline_fastcall(Body&& body) {
  return trampoline(std::forward<Body>(body));
}
template <class Body>
PyObject* trampoline_noargs(Body&& body) {
  return trampoline(std::forward<Body>(body));
}
// Deallocation: runs `body` (which returns nothing) under the guard; an
// internal failure is reported as unraisable since there is no caller.
template <class Body>
void trampoline_dealloc(PyObject* obj, Body&& body) noexcept {
  try {
    GilCountScope scope;
    try {
      body();
      return;
    } catch (const std::exception& failure) {
      raise_internal_failure(failure.what());
    } catch (...) {
      raise_internal_failure("internal failure without a message");
    }
    PyErr_WriteUnraisable(obj);
  } catch (...) {
    fatal_at_boundary();
  }
}

}  // namespace quillon::py
