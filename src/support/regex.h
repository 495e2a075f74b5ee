// Regex: a compiled regular expression shared by all threads.
//
//   auto re = Regex::compile("(?i)^\\s*hello");
//   if (re.ok() && re->is_match(text)) ...
//
// Built on RE2 (linear time, no look-around, no back-references). RE2's
// \s and \S are ASCII-only; the pattern is rewritten before compiling so
// that \s means any Unicode White_Space character and \S its complement,
// inside and outside character classes. Patterns are UTF-8; "(?i)", "(?m)",
// "(?s)" and scoped flags such as "(?-i:[Ii])" work as usual; "^"/"$" match
// only at the ends of the text unless "(?m)" is given; "\A" and "\z" always.
//
// "\C" (any byte, even inside a UTF-8 sequence) is refused, so that every
// match and capture of a UTF-8 text is UTF-8.
//
// A Regex is immutable after compile and safe for concurrent use by
// multiple threads. Copying shares the compiled program.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace re2 {
class RE2;
}

namespace quillon {

class Regex {
 public:
  // Longer patterns are refused before the engine sees them. The engine's
  // memory for parsing and simplifying a pattern is not bounded by its
  // program budget, and it reports to the standard error stream when a
  // pattern has more than a million parts; below this length neither
  // happens (a pattern part takes at least one byte).
  static constexpr std::size_t kMaxPatternBytes = std::size_t{512} << 10;

  // Compiles `pattern`; the error is the engine's message ("pattern too
  // large - compile failed" for a pattern beyond kMaxPatternBytes, one that
  // grows beyond eight times that when \s and \S are rewritten, or one
  // beyond the engine's program budget).
  static Result<Regex, std::string> compile(std::string_view pattern);

  // Whether the pattern matches anywhere in `text`.
  bool is_match(std::string_view text) const;

  // Byte span of a match; `start == npos` for a group that did not take part.
  struct Span {
    std::size_t start = std::string_view::npos;
    std::size_t end = std::string_view::npos;
    bool matched() const { return start != std::string_view::npos; }
  };
  // The leftmost match in `text` (group 0), or nothing.
  std::optional<Span> find(std::string_view text) const;
  // The leftmost match with every capture group (index 0 is the whole match).
  std::optional<std::vector<Span>> captures(std::string_view text) const;
  // Every non-overlapping match with its groups, left to right.
  std::vector<std::vector<Span>> captures_all(std::string_view text) const;

  std::size_t group_count() const;  // capture groups, not counting group 0
  // The size of the compiled program in instructions: what the expression
  // costs to keep and to run, for callers that bound the total of many.
  std::size_t program_size() const;
  const std::string& pattern() const { return pattern_; }

 private:
  Regex(std::string pattern, std::shared_ptr<const re2::RE2> re) : pattern_(std::move(pattern)), re_(std::move(re)) {}
  std::string pattern_;  // as given, before rewriting
  std::shared_ptr<const re2::RE2> re_;
};

}  // namespace quillon
