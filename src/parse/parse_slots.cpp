#include "parse/parse_slots.h"

#include <condition_variable>
#include <mutex>

#include "support/forks.h"
#include "support/platform.h"

namespace quillon::parse {

namespace {

// A condition variable has no constant initialiser, so it is made on
// first use and never destroyed (pool threads may wait on it while the
// process exits).
struct Slots {
  std::mutex mutex;
  std::condition_variable* freed = nullptr;
  std::size_t limit = 0;  // the usable CPUs, read on first use
  std::size_t used = 0;
};

constinit ForkRenewed<Slots> slots;
[[maybe_unused]] const bool slots_renewed = renew_in_fork_child<slots>();

}  // namespace

ParseSlot::ParseSlot() {
  std::unique_lock lock(slots->mutex);
  if (slots->freed == nullptr) {
    slots->freed = new std::condition_variable;
    slots->limit = platform::available_parallelism();
  }
  slots->freed->wait(lock, [] { return slots->used < slots->limit; });
  ++slots->used;
}

ParseSlot::~ParseSlot() {
  std::lock_guard lock(slots->mutex);
  --slots->used;
  slots->freed->notify_one();
}

}  // namespace quillon::parse
