// A regular expression that the whole process shares: compiled on first
// use, read-only afterwards, never destroyed, and compiled afresh in the
// child of a fork.
//
//   constinit ForkRenewed<ProcessRegex> marker;
//   [[maybe_unused]] const bool marker_renewed = renew_in_fork_child<marker>();
//   const Regex& re = marker->get([] { return Regex::compile("(?i)^x"); }, "marker regex");
//
// Why renewed: the engine keeps locks inside a compiled expression (its
// match caches), and a thread of the parent may have held one at the
// instant of the fork. Never destroyed: threads may still match while the
// process exits. Thread-safe; concurrent first users wait for one compile.
#pragma once

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

#include "support/exit_gate.h"
#include "support/regex.h"
#include "support/result.h"

namespace quillon {

struct ProcessRegex {
  std::mutex mutex;  // held while the expression compiles
  std::atomic<const Regex*> regex{nullptr};

  // The expression, compiled by `compile()` on first use. A fixed pattern
  // that fails to compile is an internal failure: std::runtime_error with
  // `what` and the engine's message, and the next use tries again.
  template <class Compile>
  const Regex& get(Compile&& compile, const char* what) {
    if (const Regex* ready = regex.load(std::memory_order_acquire)) return *ready;
    std::lock_guard lock(mutex);
    if (const Regex* ready = regex.load(std::memory_order_relaxed)) return *ready;
    Result<Regex, std::string> compiled = compile();
    if (!compiled.ok()) throw std::runtime_error(std::string(what) + ": " + compiled.error());
    const Regex* made = new Regex(std::move(compiled).value());
    regex.store(made, std::memory_order_release);
    // The engine's statics exist now: matching that may still run while the
    // process exits is gated by a handler that runs before their destructors.
    static std::atomic<bool> gated{false};
    if (!gated.exchange(true)) exit_gate::close_before_statics_made_so_far();
    return *made;
  }
};

}  // namespace quillon
