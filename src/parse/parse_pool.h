// ParsePool: the process-wide pool of worker threads on which every stream
// reads and parses its files.
//
// Sized once, when first needed, from QUILLON_PARSE_THREADS (a decimal
// count; 0 means one thread per processor available to the process); when
// unset or invalid, min(2 x online CPUs, 32); never more than 65,535. The
// workers are named "quillon-parse-{i}" and live until the process ends.
//
// Work is handed over as parallel loops: `for_each(n, fn)` runs fn(0) ...
// fn(n - 1) on the workers and blocks the calling thread (never a worker)
// until all have returned. Loops of several callers are served at once.
// A worker that blocks inside fn holds its thread meanwhile. Thread-safe.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::parse {

class ParsePool {
 public:
  virtual ~ParsePool() = default;
  // Runs fn(i) for every i in [0, n) on the pool and waits for all. When
  // some fn throws, the others still run and the first exception is
  // rethrown here afterwards.
  virtual void for_each(std::size_t n, const std::function<void(std::size_t)>& fn) = 0;
  virtual std::size_t size() const = 0;
};

// The pool, built on the first call. A failed build (a worker thread that
// cannot be started) throws std::runtime_error("parse pool builds: ...")
// once, and std::runtime_error("Lazy instance has previously been
// poisoned") on every later call.
ParsePool& lazy_force_parse_pool();

// The requested pool size from the value of QUILLON_PARSE_THREADS (absent
// when unset), before the 65,535 cap; `online_cpus` is the processor count.
std::size_t requested_pool_size(const std::optional<std::string>& setting, std::size_t online_cpus);

// "quillon-parse-{index}".
std::string parse_thread_name(std::size_t index);

}  // namespace quillon::parse
