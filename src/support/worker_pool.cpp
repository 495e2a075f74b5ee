#include "support/worker_pool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "support/forks.h"
#include "support/platform.h"

namespace quillon {

namespace {

// One parallel loop. Indices are claimed with one atomic step each, so
// workers never queue on a lock between items.
struct Loop {
  std::size_t n = 0;
  const std::function<void(std::size_t)>* fn = nullptr;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::exception_ptr failure;  // first exception of any fn(i), under `mutex`
};

// Runs the indices of `loop` that this worker manages to claim.
void run_claims(Loop& loop) {
  for (std::size_t i = loop.next.fetch_add(1); i < loop.n; i = loop.next.fetch_add(1)) {
    try {
      (*loop.fn)(i);
    } catch (...) {
      std::lock_guard lock(loop.mutex);
      if (!loop.failure) loop.failure = std::current_exception();
    }
    if (loop.done.fetch_add(1) + 1 == loop.n) {
      std::lock_guard lock(loop.mutex);
      loop.finished.notify_all();
    }
  }
}

}  // namespace

struct WorkerPool::State {
  std::mutex mutex;
  std::condition_variable work;
  std::deque<std::shared_ptr<Loop>> loops;  // loops with indices left to claim, oldest first
  bool stopping = false;
  std::vector<std::thread> threads;

  void worker(const std::string& name) {
    platform::set_current_thread_name(name);
    std::unique_lock lock(mutex);
    while (true) {
      work.wait(lock, [&] { return stopping || !loops.empty(); });
      if (stopping) return;
      std::shared_ptr<Loop> loop = loops.front();
      lock.unlock();
      run_claims(*loop);
      lock.lock();
      // Every index is claimed: the loop leaves the queue, so idle workers
      // move on to the next caller's loop.
      if (!loops.empty() && loops.front() == loop) loops.pop_front();
    }
  }

  void stop_and_join() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    work.notify_all();
    for (std::thread& t : threads) t.join();
    threads.clear();
  }
};

WorkerPool::WorkerPool(std::size_t size, const std::function<std::string(std::size_t)>& thread_name)
    : state_(std::make_unique<State>()) {
  if (size == 0) size = 1;
  state_->threads.reserve(size);
  try {
    for (std::size_t i = 0; i < size; ++i) {
      state_->threads.emplace_back([state = state_.get(), name = thread_name(i)] { state->worker(name); });
    }
  } catch (...) {
    state_->stop_and_join();
    throw;
  }
}

WorkerPool::~WorkerPool() { state_->stop_and_join(); }

std::size_t WorkerPool::size() const { return state_->threads.size(); }

void WorkerPool::for_each(std::size_t n, const std::function<void(std::size_t)>& fn) {
  if (n == 0) return;
  auto loop = std::make_shared<Loop>();
  loop->n = n;
  loop->fn = &fn;
  {
    std::lock_guard lock(state_->mutex);
    state_->loops.push_back(loop);
  }
  state_->work.notify_all();
  std::unique_lock lock(loop->mutex);
  loop->finished.wait(lock, [&] { return loop->done.load() == n; });
  if (loop->failure) std::rethrow_exception(loop->failure);
}

std::string default_pool_thread_name(std::size_t index) { return "quillon-pool-" + std::to_string(index); }

namespace {

// The default pool, or none yet. The child of a fork has none of the
// workers and may have copied the mutex held: it starts without a pool (the
// parent's is left as it is, never touched again) and builds its own on
// first use. Never destroyed: the workers outlive main().
struct DefaultPoolCell {
  std::mutex mutex;  // held while the pool is built
  WorkerPool* pool = nullptr;
};
constinit ForkRenewed<DefaultPoolCell> default_cell;
[[maybe_unused]] const bool default_cell_renewed = renew_in_fork_child<default_cell>();

}  // namespace

WorkerPool& default_worker_pool() {
  DefaultPoolCell& cell = *default_cell;
  std::lock_guard lock(cell.mutex);
  if (cell.pool == nullptr) {
    try {
      cell.pool = new WorkerPool(platform::available_parallelism(), default_pool_thread_name);
    } catch (const std::system_error& e) {
      throw std::runtime_error(std::string("default pool builds: ") + e.what());
    }
  }
  return *cell.pool;
}

}  // namespace quillon
