// Interpreter-lock bookkeeping of the binding layer.
//
// Every entry into the module counts, per thread, how many interpreter locks
// the thread holds (`GilCount`). A reference dropped by a thread that holds
// none cannot be released there; it is queued (`ReleaseQueue`) and released
// at the next entry into the module, or when a thread takes the lock back
// after having released it (`without_gil`). This lets records that hold
// Python references be dropped on any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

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

// Whether the interpreter has begun to shut down. From then on a thread
// other than the one shutting it down may be ended inside any call that
// runs Python code, and the references its frames still hold are released
// while it unwinds, without the lock: such releases are queued instead
// (the shutting-down thread applies them when it next enters the module).
bool interpreter_finalizing() noexcept;

// Releases one reference now when the calling thread holds the lock,
// otherwise queues it.
inline void release_reference(PyObject* obj) noexcept {
  if (obj == nullptr) return;
  if (holds_gil() && !interpreter_finalizing()) {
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

// Runs `work` with the interpreter lock released and takes the lock back
// afterwards (the thread's lock count is 0 meanwhile, and queued releases
// are applied once the lock is held again). `work` must not touch Python
// objects; whatever it throws is rethrown with the lock held.
//
// While the interpreter shuts down, taking the lock back ends every thread
// but the main one (the interpreter calls pthread_exit). That unwind passes
// through here, through the call guard and back into the interpreter, so
// nothing on the way may be noexcept or swallow it.
template <class Work>
auto without_gil(Work&& work) -> decltype(work());

// ---- implementation ----

struct ReleasedState {
  PyThreadState* thread;
  std::int64_t count;
};
ReleasedState release_gil() noexcept;
void reacquire_gil(ReleasedState state);

template <class Work>
auto without_gil(Work&& work) -> decltype(work()) {
  using Out = decltype(work());
  const ReleasedState state = release_gil();
  std::exception_ptr failure;
  if constexpr (std::is_void_v<Out>) {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
      if (!failure) throw;  // not a C++ exception: a thread exit passes through
    }
    reacquire_gil(state);
    if (failure) std::rethrow_exception(failure);
  } else {
    std::optional<Out> out;
    try {
      out.emplace(work());
    } catch (...) {
      failure = std::current_exception();
      if (!failure) throw;
    }
    reacquire_gil(state);
    if (failure) std::rethrow_exception(failure);
    return std::move(*out);
  }
}

}  // namespace quillon::py
