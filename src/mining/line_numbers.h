// Line numbers of review findings: read from the text a regex format
// captured, and from the line value of a structured finding, which may be
// a number, a digit string or a range such as "12-15".
//
//   parse_line_number(" 42 ")                  // 42
//   auto lines = structured_line_value(item.get("line"));   // "12-15" -> 12, 15
//   if (!lines.ok()) return lines.error();     // "invalid line -5: cannot parse integer from empty string"
//
// Pure functions: any thread, no shared state, no interpreter lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/json_value.h"
#include "support/result.h"

namespace quillon::mining {

// A signed decimal in the 64-bit range: an optional "+" or "-", then one or
// more ASCII digits and nothing else. The error is the reason, for the
// first problem met from left to right: "cannot parse integer from empty
// string", "invalid digit found in string" (another character, or a sign
// alone), "number too large to fit in target type" or "number too small
// to fit in target type".
Result<std::int64_t, std::string_view> parse_signed_decimal(std::string_view text);

// The line number in a captured text: the text trimmed of White_Space, as
// parse_signed_decimal reads it; nothing when that fails.
std::optional<std::int64_t> parse_line_number(std::string_view text);

// The first and last line of a structured finding's line value (nothing
// when no line key was found):
// - an integer in the signed 64-bit range gives itself twice; a larger one
//   is the error "line value out of i64 range"; other numbers give none;
// - a string holding "-" is a range: the trimmed parts before and after the
//   first "-" are read by parse_signed_decimal, the first part first; a
//   part that fails is the error "invalid line {part as written}: {reason}";
// - a string of ASCII digits (trimmed, not empty) gives its value twice, or
//   "invalid line {string}: number too large to fit in target type";
// - every other value gives none.
struct LineRange {
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> end;
};
Result<LineRange, std::string> structured_line_value(std::optional<json::JsonView> value);

}  // namespace quillon::mining
