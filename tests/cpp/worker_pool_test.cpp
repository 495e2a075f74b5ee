// The worker pool: every index runs once, on the workers, with the first
// failure handed back; loops of several callers are served at once.
#include "support/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillon {
namespace {

// Worker names are built from the worker index; the pool calls this for each thread it starts.
std::string test_thread_name(std::size_t i) { return "test-pool-" + std::to_string(i); }

TEST(WorkerPool, RunsEveryIndexOnceOnTheWorkers) {
  WorkerPool pool(4, test_thread_name);
  EXPECT_EQ(pool.size(), 4u);
  // One atomic counter per index, because workers increment them at the same time; the vector is
  // sized up front since atomics cannot be moved.
  std::vector<std::atomic<int>> runs(10000);
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<bool> ran_on_caller{false};
  // for_each returns only after every index has run, and none may run on the calling thread.
  pool.for_each(runs.size(), [&](std::size_t i) {
    runs[i].fetch_add(1);
    if (std::this_thread::get_id() == caller) ran_on_caller = true;
  });
  for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
  EXPECT_FALSE(ran_on_caller);
  // A count of zero must return without calling the body.
  pool.for_each(0, [](std::size_t) { FAIL() << "no index to run"; });
}

TEST(WorkerPool, RethrowsTheFirstFailureAfterAllIndicesRan) {
  WorkerPool pool(3, test_thread_name);
  std::atomic<int> runs{0};
  EXPECT_THROW(pool.for_each(100,
                             [&](std::size_t i) {
                               runs.fetch_add(1);
                               if (i % 10 == 3) throw std::runtime_error("index failed");
                             }),
               std::runtime_error);
  // Ten indices throw, yet all 100 still run before the first exception reaches the caller.
  EXPECT_EQ(runs.load(), 100);
}

TEST(WorkerPool, ServesSeveralCallersAtOnce) {
  WorkerPool pool(2, test_thread_name);
  std::vector<std::thread> callers;
  std::vector<long> sums(6, 0);
  for (std::size_t c = 0; c < sums.size(); ++c) {
    // `c` is captured by value so each caller thread keeps its own multiplier; `pool` and `sums`
    // are shared by reference.
    callers.emplace_back([&, c] {
      std::vector<long> parts(1000);
      pool.for_each(parts.size(), [&](std::size_t i) { parts[i] = static_cast<long>(i * (c + 1)); });
      for (long p : parts) sums[c] += p;
    });
  }
  for (std::thread& t : callers) t.join();
  // The indices 0 to 999 sum to 499500, scaled by each caller's factor c+1.
  for (std::size_t c = 0; c < sums.size(); ++c) EXPECT_EQ(sums[c], 499500L * static_cast<long>(c + 1));
}

TEST(WorkerPool, NoWorkerAsksForAtLeastOne) {
  // A requested size of zero is raised to one worker.
  WorkerPool pool(0, test_thread_name);
  EXPECT_EQ(pool.size(), 1u);
  int runs = 0;
  pool.for_each(5, [&](std::size_t) { ++runs; });
  EXPECT_EQ(runs, 5);
}

TEST(WorkerPool, DefaultPoolIsOneAndNamed) {
  WorkerPool& pool = default_worker_pool();
  // Every call returns the same pool object.
  EXPECT_EQ(&pool, &default_worker_pool());
  EXPECT_GE(pool.size(), 1u);
  EXPECT_EQ(default_pool_thread_name(7), "quillon-pool-7");
}

}  // namespace
}  // namespace quillon
