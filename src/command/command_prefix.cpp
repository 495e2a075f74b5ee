#include "command/command_prefix.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "command/command_words.h"
#include "support/exit_gate.h"
#include "support/forks.h"
#include "support/regex.h"

namespace quillon::command {

namespace {

// The regular-expression engine's \w is ASCII only, while the assignment
// pattern means any Unicode word character: letters, marks, decimal digits,
// connector punctuation, letter numbers, the two joiners, and the symbols
// Unicode counts as alphabetic (circled and squared Latin letters).
constexpr std::string_view kUnicodeWordClass =
    "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}\\p{Nl}\\x{200C}\\x{200D}"
    "\\x{24B6}-\\x{24E9}\\x{1F130}-\\x{1F149}\\x{1F150}-\\x{1F169}\\x{1F170}-\\x{1F189}]";

// `pattern` with every \w spelled as the Unicode word class.
std::string with_unicode_words(std::string_view pattern) {
  std::string out;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'w') {
        out.append(kUnicodeWordClass);
      } else {
        out.append(pattern.substr(i, 2));
      }
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// The compiled pattern, or none yet. Never destroyed (see the header); a
// fork's child starts without it, since a thread of the parent may have
// held the engine's internal locks at the fork, and compiles its own.
struct AssignmentCell {
  std::mutex mutex;  // held while the pattern compiles
  std::atomic<const Regex*> regex{nullptr};
};
constinit ForkRenewed<AssignmentCell> assignment_cell;
[[maybe_unused]] const bool assignment_cell_renewed = renew_in_fork_child<assignment_cell>();

const Regex& assignment_regex() {
  AssignmentCell& cell = *assignment_cell;
  if (const Regex* regex = cell.regex.load(std::memory_order_acquire)) return *regex;
  std::lock_guard lock(cell.mutex);
  if (const Regex* regex = cell.regex.load(std::memory_order_relaxed)) return *regex;
  Result<Regex, std::string> compiled = Regex::compile(with_unicode_words(ASSIGNMENT_PATTERN));
  if (!compiled.ok()) throw std::runtime_error("assignment regex");
  const Regex* regex = new Regex(std::move(compiled).value());
  cell.regex.store(regex, std::memory_order_release);
  // The engine's statics exist now; work that matches while the process
  // exits must be gated by a handler that runs before their destructors.
  // Atexit handlers are inherited by a fork's child, so once per lineage.
  static std::atomic<bool> gated{false};
  if (!gated.exchange(true)) exit_gate::close_before_statics_made_so_far();
  return *regex;
}

bool is_count(std::string_view token) {
  return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a wrapper command takes before the command it runs: options,
// counts ('nice -n 10', 'timeout 30') and variable assignments ('env X=1').
bool is_wrapper_argument(std::string_view token) {
  if (token.empty()) return false;
  return token.front() == '-' || is_count(token) || is_assignment(token);
}

}  // namespace

bool is_assignment(std::string_view token) { return assignment_regex().is_match(token); }

std::optional<std::string> command_prefix(const SimpleCommand& command) {
  // The tokens are the name followed by the arguments.
  const std::size_t count = command.args.size() + 1;
  auto token = [&](std::size_t i) { return i == 0 ? command.name : command.args[i - 1]; };
  std::size_t first = 0;
  while (true) {
    const std::string_view head = token(first);
    if (head.empty()) return std::nullopt;
    if (is_one_of(WRAPPER_COMMANDS, head)) {
      ++first;
      while (first < count && is_wrapper_argument(token(first))) ++first;
      if (first == count) return std::nullopt;
      continue;
    }
    if (is_one_of(MULTI_LEVEL_TOOLS, head)) {
      for (std::size_t i = first + 1; i < count; ++i) {
        const std::string_view word = token(i);
        if (word.empty()) break;
        if (word.front() == '-') continue;
        std::string prefix(head);
        prefix += ' ';
        prefix.append(word);
        return prefix;
      }
    }
    return std::string(head);
  }
}

}  // namespace quillon::command
