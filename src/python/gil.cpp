#include "python/gil.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "python/errors.h"

namespace quillon::py {

namespace {

struct Queue {
  std::mutex mutex;
  std::vector<PyObject*> pending;
  std::atomic<bool> dirty{false};
};

// Never destroyed: references may still be queued while the process exits.
Queue& queue() {
  static Queue* q = new Queue();
  return *q;
}

}  // namespace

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

ReleasedGil::ReleasedGil() : saved_count_(gil_count()) {
  gil_count() = 0;
  state_ = PyEval_SaveThread();
}

ReleasedGil::~ReleasedGil() {
  PyEval_RestoreThread(state_);
  gil_count() = saved_count_;
  apply_queued_decrefs();
}

}  // namespace quillon::py
