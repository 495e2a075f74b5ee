// Process forks.
//
//   reset_in_fork_child([] { cell().reset_after_fork(); });
//   if (stream.generation != fork_generation()) { /* made by an ancestor */ }
//
// The child of fork() starts with one thread, the one that forked, and a
// copy of everything else: mutexes that threads of the parent may have held
// at that instant, pools whose worker threads do not exist in the child,
// channels whose other ends belong to such threads. Every process-wide
// object that holds threads or locks registers a handler here that puts it
// back into its never-used state in the child (leaking what it held, which
// the child cannot safely release), and objects that belong to one process
// can tell from fork_generation() that they were made by an ancestor.
//
// Thread-safe. Handlers run in the child before fork() returns there, with
// no other thread alive: they may only reset memory, never wait or call
// into Python.
#pragma once

#include <cstdint>
#include <new>

namespace quillon {

// 0 in a process that was not forked from one using this module; one more
// in each child of a fork than in its parent.
std::uint32_t fork_generation() noexcept;

// Runs `handler` in the child of every later fork() of this process and of
// its descendants, after the handlers registered before it.
void reset_in_fork_child(void (*handler)());

// For the rare object that a child cannot reset because a library keeps
// locks of its own inside it: `prepare` runs in the forking thread just
// before every later fork() and may wait for the object's users to step
// out (briefly, and never for anything a forking thread may hold);
// `in_parent` and `in_child` run after it in the two processes and let
// them in again (`in_child` under the rules above).
void hold_across_fork(void (*prepare)(), void (*in_parent)(), void (*in_child)());

// Storage for one process-wide value that holds threads or locks:
// constant-initialised (no first-use guard that a fork could copy
// half-taken), never destroyed (threads may still use it while the process
// exits), and renewed as a fresh T in the child of every fork, leaving the
// old one untouched. T needs a constexpr default constructor.
//
//   struct PoolCell { std::mutex mutex; Pool* pool = nullptr; };
//   constinit ForkRenewed<PoolCell> pool_cell;
//   [[maybe_unused]] const bool renewed = renew_in_fork_child<pool_cell>();
//   ... std::lock_guard lock(pool_cell->mutex); ...
template <class T>
class ForkRenewed {
 public:
  constexpr ForkRenewed() : value_() {}
  ~ForkRenewed() {}
  ForkRenewed(const ForkRenewed&) = delete;
  ForkRenewed& operator=(const ForkRenewed&) = delete;

  T& operator*() { return value_; }
  T* operator->() { return &value_; }
  // Only where no other thread exists (a fork's child).
  void renew() { new (&value_) T(); }

 private:
  union {
    T value_;
  };
};

// Registers the renewal of `storage` in every fork's child; returns true,
// for use as the initialiser of a namespace-scope constant.
template <auto& storage>
bool renew_in_fork_child() {
  reset_in_fork_child([] { storage.renew(); });
  return true;
}

}  // namespace quillon
