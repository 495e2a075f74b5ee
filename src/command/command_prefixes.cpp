#include "command/command_prefixes.h"

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "command/bash_parser.h"
#include "command/command_prefix.h"
#include "command/syntax_walk.h"
#include "support/exit_gate.h"
#include "support/platform.h"
#include "support/worker_pool.h"

namespace quillon::command {

namespace {

// A parse that counted this much work leaves as much memory free in its
// thread's arena of the C allocator, which keeps it for later allocations
// of that thread: after such a call the free memory is handed back.
constexpr std::uint64_t kReturnMemoryAfterWork = std::uint64_t{8} << 20;

// The prefixes of `line`, and the work its parse counted.
std::vector<std::string> prefixes_of(std::string_view line, std::uint64_t& work) {
  std::vector<std::string> prefixes;
  std::vector<SimpleCommand> commands;
  work = parse_bash_line(line, [&](TSNode root) { collect_simple_commands(root, line, commands); }).work;
  for (const SimpleCommand& command : commands) {
    if (std::optional<std::string> prefix = command_prefix(command)) prefixes.push_back(std::move(*prefix));
  }
  return prefixes;
}

}  // namespace

std::vector<std::string> line_prefixes(std::string_view line) {
  std::uint64_t work = 0;
  return prefixes_of(line, work);
}

std::vector<std::vector<std::string>> command_prefixes(const std::vector<std::string>& lines) {
  std::vector<std::vector<std::string>> results(lines.size());
  // Agents run the same lines again and again ('git status', 'ls'); each
  // distinct line of a call is parsed once. `distinct` holds the index of
  // each distinct line's first occurrence, `first_of` that index for every
  // line.
  std::vector<std::size_t> distinct;
  std::vector<std::size_t> first_of(lines.size());
  {
    std::unordered_map<std::string_view, std::size_t> seen;
    seen.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto [at, added] = seen.try_emplace(lines[i], i);
      if (added) distinct.push_back(i);
      first_of[i] = at->second;
    }
  }
  // Matching the assignment pattern uses statics of the regular-expression
  // engine, which exit() destroys; this pass covers the pool's work for the
  // call, and each line checks whether the gate is closing.
  exit_gate::Pass pass;
  if (!pass || lines.empty()) return results;
  std::atomic<bool> heavy{false};
  default_worker_pool().for_each(distinct.size(), [&](std::size_t k) {
    if (exit_gate::closing()) return;
    std::uint64_t work = 0;
    results[distinct[k]] = prefixes_of(lines[distinct[k]], work);
    if (work >= kReturnMemoryAfterWork) heavy.store(true, std::memory_order_relaxed);
  });
  if (heavy.load()) platform::return_free_memory();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (first_of[i] != i) results[i] = results[first_of[i]];
  }
  return results;
}

}  // namespace quillon::command
