#include "command/command_prefix.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "command/command_words.h"
#include "support/exit_gate.h"
#include "support/forks.h"
#include "support/process_regex.h"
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

constinit ForkRenewed<ProcessRegex> assignment_cell;
[[maybe_unused]] const bool assignment_cell_renewed = renew_in_fork_child<assignment_cell>();

const Regex& assignment_regex() {
  return assignment_cell->get([] { return Regex::compile(with_unicode_words(ASSIGNMENT_PATTERN)); }, "assignment regex");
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
