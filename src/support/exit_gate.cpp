#include "support/exit_gate.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/forks.h"

namespace quillon::exit_gate {

namespace {

std::atomic<bool> closed{false};
std::atomic<int> inside{0};

// Threads inside the gate at a fork do not exist in the child.
[[maybe_unused]] const bool reopen_on_fork = [] {
  reset_in_fork_child([] {
    inside.store(0);
    closed.store(false);
  });
  return true;
}();

}  // namespace

// Entering and then testing `closed`, against closing and then testing
// `inside` (both sequentially consistent): either the work sees the gate
// closed, or the exit handler sees the work inside and waits for it.
Pass::Pass() {
  inside.fetch_add(1);
  entered_ = !closed.load();
  if (!entered_) inside.fetch_sub(1);
}

Pass::~Pass() {
  if (entered_) inside.fetch_sub(1);
}

bool closing() { return closed.load(std::memory_order_relaxed); }

void close() {
  closed.store(true);
  // Work inside checks closing() between small steps (one JSON line, one
  // command); it leaves within moments.
  while (inside.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void close_before_statics_made_so_far() {
  // Failing to register only leaves the old hazard in place; nothing to report.
  (void)std::atexit(close);
}

}  // namespace quillon::exit_gate
