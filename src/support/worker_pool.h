// WorkerPool: a fixed set of worker threads that run parallel loops, and
// the process-wide default pool.
//
//   WorkerPool& pool = default_worker_pool();
//   std::vector<Out> out(items.size());
//   pool.for_each(items.size(), [&](std::size_t i) { out[i] = work(items[i]); });
//
// for_each(n, fn) runs fn(0) ... fn(n - 1) on the workers and blocks the
// calling thread until all have returned; workers claim the indices one at
// a time, so long and short items spread over all of them. Loops of
// several callers are served at once, oldest first. The calling thread
// takes no part and must not be a worker of the same pool (a worker that
// waits on its own pool may wait for ever). A worker that blocks inside fn
// holds its thread meanwhile.
//
// The pool owns its threads; they run until the pool is destroyed, which
// joins them. for_each and size() are thread-safe; for_each allocates one
// small record per loop and never needs the interpreter lock.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quillon {

class WorkerPool {
 public:
  // Starts `size` workers (at least one), worker i named thread_name(i).
  // Throws std::system_error when a thread cannot be started, after
  // stopping the ones already running.
  WorkerPool(std::size_t size, const std::function<std::string(std::size_t)>& thread_name);
  // Stops and joins the workers; no for_each may be running.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs fn(i) for every i in [0, n) on the workers and waits for all.
  // When some fn throws, the others still run and the first exception is
  // rethrown here afterwards.
  void for_each(std::size_t n, const std::function<void(std::size_t)>& fn);

  std::size_t size() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The process-wide default pool: one worker per processor the process may
// run on when the pool is built (its CPU affinity, so `taskset` limits it),
// named "quillon-pool-{i}". Built on the first call and never destroyed:
// its workers outlive main(). A failed build throws
// std::runtime_error("default pool builds: ...") and the next call tries
// again. The child of a fork starts without a pool (the parent's workers
// do not exist there) and builds its own on first use. Thread-safe.
WorkerPool& default_worker_pool();

// "quillon-pool-{index}".
std::string default_pool_thread_name(std::size_t index);

}  // namespace quillon
