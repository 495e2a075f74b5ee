#include "parse/parse_pool.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "support/forks.h"
#include "support/platform.h"

namespace quillon::parse {

namespace {

constexpr std::size_t kMaxThreads = 65535;

// One parallel loop: indices are claimed by workers one at a time.
struct Loop {
  std::size_t n;
  const std::function<void(std::size_t)>* fn;
  std::size_t next = 0;  // guarded by the pool's mutex
  std::atomic<std::size_t> done{0};
  std::mutex mutex;
  std::condition_variable finished;
  std::exception_ptr failure;  // first exception of any fn(i)
};

class ThreadPool final : public ParsePool {
 public:
  explicit ThreadPool(std::size_t size) {
    threads_.reserve(size);
    try {
      for (std::size_t i = 0; i < size; ++i) threads_.emplace_back([this, i] { worker(i); });
    } catch (const std::system_error& e) {
      stop_and_join();
      throw std::runtime_error(std::string("parse pool builds: ") + e.what());
    }
  }

  // The pool lives for the process; it is only ever destroyed when its own
  // build failed.
  ~ThreadPool() override { stop_and_join(); }

  std::size_t size() const override { return threads_.size(); }

  void for_each(std::size_t n, const std::function<void(std::size_t)>& fn) override {
    if (n == 0) return;
    auto loop = std::make_shared<Loop>();
    loop->n = n;
    loop->fn = &fn;
    {
      std::lock_guard lock(mutex_);
      loops_.push_back(loop);
    }
    work_.notify_all();
    std::unique_lock lock(loop->mutex);
    loop->finished.wait(lock, [&] { return loop->done.load() == n; });
    if (loop->failure) std::rethrow_exception(loop->failure);
  }

 private:
  void worker(std::size_t index) {
    platform::set_current_thread_name(parse_thread_name(index));
    while (true) {
      std::shared_ptr<Loop> loop;
      std::size_t i = 0;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [&] { return stopping_ || !loops_.empty(); });
        if (stopping_) return;
        loop = loops_.front();
        i = loop->next++;
        // The last index leaves the queue with its claim, so idle workers
        // move on to the next stream's loop.
        if (loop->next == loop->n) loops_.pop_front();
      }
      try {
        (*loop->fn)(i);
      } catch (...) {
        std::lock_guard lock(loop->mutex);
        if (!loop->failure) loop->failure = std::current_exception();
      }
      if (loop->done.fetch_add(1) + 1 == loop->n) {
        std::lock_guard lock(loop->mutex);
        loop->finished.notify_all();
      }
    }
  }

  void stop_and_join() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::deque<std::shared_ptr<Loop>> loops_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

std::optional<std::uint64_t> parse_unsigned(const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  if (i == text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    unsigned d = static_cast<unsigned>(c - '0');
    if (value > (UINT64_MAX - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

std::string parse_thread_name(std::size_t index) { return "quillon-parse-" + std::to_string(index); }

std::size_t requested_pool_size(const std::optional<std::string>& setting, std::size_t online_cpus) {
  if (setting) {
    if (auto n = parse_unsigned(*setting)) {
      if (*n == 0) return platform::available_parallelism();
      return *n > kMaxThreads ? kMaxThreads : static_cast<std::size_t>(*n);
    }
  }
  std::size_t cpus = online_cpus == 0 ? 1 : online_cpus;
  return std::min<std::size_t>(2 * cpus, 32);
}

namespace {

// The process's pool: not built, built, or poisoned by a failed build.
// Constant-initialised (no first-use guard that a fork could copy
// half-taken) and never destroyed: the workers outlive main().
struct PoolCell {
  std::mutex mutex;          // held while the pool is built
  ParsePool* pool = nullptr;
  bool poisoned = false;
};
union PoolCellStorage {
  constexpr PoolCellStorage() : cell() {}
  ~PoolCellStorage() {}
  PoolCell cell;
};
constinit PoolCellStorage storage;

// The child of a fork has none of the workers: it starts unbuilt (the
// parent's pool is left as it is, never touched again) and builds its own
// pool on its first stream.
[[maybe_unused]] const bool reset_on_fork = [] {
  reset_in_fork_child([] { new (&storage.cell) PoolCell(); });
  return true;
}();

}  // namespace

ParsePool& lazy_force_parse_pool() {
  PoolCell& cell = storage.cell;
  std::lock_guard lock(cell.mutex);
  if (cell.pool != nullptr) return *cell.pool;
  if (cell.poisoned) throw std::runtime_error("Lazy instance has previously been poisoned");
  std::size_t size = requested_pool_size(platform::env("QUILLON_PARSE_THREADS"), platform::online_cpu_count());
  try {
    cell.pool = new ThreadPool(size);
  } catch (...) {
    cell.poisoned = true;
    throw;
  }
  return *cell.pool;
}

}  // namespace quillon::parse
