// Interpreter-lock bookkeeping of the binding layer.
//
// Every entry into the module counts, per thread, how many interpreter locks
// the thread holds (`GilCount`). A reference dropped by a thread that holds
// none cannot be released there; it is queued (`ReleaseQueue`) and released
// at the next entry into the module, or when a thread takes the lock back
// after having released it (`ReleasedGil`). This lets records that hold
// Python references be dropped on any thread.
#pragma once

#include <cstdint>

#include "python/py.h"

namespace quillon::py {

// The calling thread's count of held interpreter locks.
std::int64_t& gil_count();

// Whether the calling thread is known to hold the interpreter lock.
inline bool holds_gil() { return gil_count() > 0; }

// Queues a release of one reference of `obj`; any thread, no lock needed.
void queue_decref(PyObject* obj) noexcept;

// Applies the queued releases; only with the interpreter lock held. Cheap
// when the queue is empty (one atomic load).
void apply_queued_decrefs() noexcept;

// Releases one reference now when the calling thread holds the lock,
// otherwise queues it.
inline void release_reference(PyObject* obj) noexcept {
  if (obj == nullptr) return;
  if (holds_gil()) {
    Py_DECREF(obj);
  } else {
    queue_decref(obj);
  }
}

// Raises the thread's lock count for a call into the module and applies the
// queued releases; lowers the count again on scope exit.
class GilCountScope {
 public:
  GilCountScope();
  ~GilCountScope();
  GilCountScope(const GilCountScope&) = delete;
  GilCountScope& operator=(const GilCountScope&) = delete;
};

// Releases the interpreter lock for the lifetime of the object (the thread's
// lock count is 0 meanwhile) and takes it back at scope exit, then applies
// queued releases. Code inside must not touch Python objects.
class ReleasedGil {
 public:
  ReleasedGil();
  ~ReleasedGil();
  ReleasedGil(const ReleasedGil&) = delete;
  ReleasedGil& operator=(const ReleasedGil&) = delete;

 private:
  PyThreadState* state_;
  std::int64_t saved_count_;
};

}  // namespace quillon::py
