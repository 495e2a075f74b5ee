#include "support/forks.h"

#include <atomic>
#include <stdexcept>

#include "support/platform.h"

namespace quillon {

namespace {

std::atomic<std::uint32_t> generation{0};

void count_fork() { generation.fetch_add(1, std::memory_order_relaxed); }

// Registered when the library is loaded, so that the count is right for
// every fork after that, whether or not anything else registered yet.
[[maybe_unused]] const bool counting = [] {
  platform::at_fork_in_child(count_fork);
  return true;
}();

}  // namespace

std::uint32_t fork_generation() noexcept { return generation.load(std::memory_order_relaxed); }

void reset_in_fork_child(void (*handler)()) { platform::at_fork_in_child(handler); }

void hold_across_fork(void (*prepare)(), void (*in_parent)(), void (*in_child)()) {
  platform::at_fork(prepare, in_parent, in_child);
}

}  // namespace quillon
