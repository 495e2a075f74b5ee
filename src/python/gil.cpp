#include "python/gil.h"

#include <atomic>
#include <mutex>
#include <new>
#include <vector>

#include "python/errors.h"
#include "support/forks.h"
#include "support/platform.h"

namespace quillon::py {

namespace {

struct Queue {
  std::mutex mutex;
  std::vector<PyObject*> pending;
  std::atomic<bool> dirty{false};
};

// Constant-initialised and never destroyed: references may be queued by
// any thread at any time, also while the process exits, and there is no
// first-use guard that a fork could copy half-taken.
union QueueStorage {
  constexpr QueueStorage() : queue() {}
  ~QueueStorage() {}
  Queue queue;
};
constinit QueueStorage storage;

Queue& queue() { return storage.queue; }

// A child of fork() gets a fresh mutex: a thread of the parent may have
// held it at that instant. References queued there are objects of the
// child's copy of the interpreter too, so they are released there.
[[maybe_unused]] const bool reset_on_fork = [] {
  reset_in_fork_child([] {
    std::vector<PyObject*> pending = std::move(storage.queue.pending);
    new (&storage.queue) Queue();
    storage.queue.pending = std::move(pending);
    storage.queue.dirty.store(!storage.queue.pending.empty());
  });
  return true;
}();

}  // namespace

namespace {

// The interpreter's own test, found by name: it is public from 3.13 on and
// private (with a leading underscore) before; the limited API offers none.
using FinalizingFn = int (*)();
FinalizingFn find_finalizing_test() {
  for (const char* name : {"Py_IsFinalizing", "_Py_IsFinalizing"})
    if (void* fn = platform::find_loaded_symbol(name)) return reinterpret_cast<FinalizingFn>(fn);
  return nullptr;
}
const FinalizingFn finalizing_test = find_finalizing_test();

}  // namespace

bool interpreter_finalizing() noexcept { return finalizing_test != nullptr && finalizing_test() != 0; }

std::int64_t& gil_count() {
  thread_local std::int64_t count = 0;
  return count;
}

void queue_decref(PyObject* obj) noexcept {
  Queue& q = queue();
  std::lock_guard lock(q.mutex);
  q.pending.push_back(obj);
  q.dirty.store(true, std::memory_order_release);
}

void apply_queued_decrefs() noexcept {
  Queue& q = queue();
  if (!q.dirty.load(std::memory_order_acquire)) return;
  std::vector<PyObject*> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.pending);
    q.dirty.store(false, std::memory_order_release);
  }
  for (PyObject* obj : batch) Py_DECREF(obj);
}

GilCountScope::GilCountScope() {
  std::int64_t& count = gil_count();
  if (count < 0) throw InternalFailure("interpreter lock count is negative");
  ++count;
  apply_queued_decrefs();
}

GilCountScope::~GilCountScope() { --gil_count(); }

ReleasedState release_gil() noexcept {
  ReleasedState state{nullptr, gil_count()};
  gil_count() = 0;
  state.thread = PyEval_SaveThread();
  return state;
}

void reacquire_gil(ReleasedState state) {
  PyEval_RestoreThread(state.thread);  // may end the thread at shutdown (see gil.h)
  gil_count() = state.count;
  apply_queued_decrefs();
}

}  // namespace quillon::py
