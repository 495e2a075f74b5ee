#include "parse/parse_pool.h"

#include <mutex>
#include <stdexcept>
#include <system_error>

#include "support/forks.h"
#include "support/platform.h"
#include "support/worker_pool.h"

namespace quillon::parse {

namespace {

constexpr std::size_t kMaxThreads = 65535;

// The parse pool is a worker pool with the parse pool's thread names and
// build failure message.
class ThreadPool final : public ParsePool {
 public:
  explicit ThreadPool(std::size_t size) try : workers_(size, parse_thread_name) {
  } catch (const std::system_error& e) {
    throw std::runtime_error(std::string("parse pool builds: ") + e.what());
  }

  std::size_t size() const override { return workers_.size(); }

  void for_each(std::size_t n, const std::function<void(std::size_t)>& fn) override { workers_.for_each(n, fn); }

 private:
  WorkerPool workers_;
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
// Never destroyed: the workers outlive main(). The child of a fork has none
// of the workers: it starts unbuilt (the parent's pool is left as it is,
// never touched again) and builds its own pool on its first stream.
struct PoolCell {
  std::mutex mutex;          // held while the pool is built
  ParsePool* pool = nullptr;
  bool poisoned = false;
};
constinit ForkRenewed<PoolCell> pool_cell;
[[maybe_unused]] const bool pool_cell_renewed = renew_in_fork_child<pool_cell>();

}  // namespace

ParsePool& lazy_force_parse_pool() {
  PoolCell& cell = *pool_cell;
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
