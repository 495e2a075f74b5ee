/*
 * Reads line numbers for review findings. parse_signed_decimal is the one integer reader, and it
 * checks for overflow. parse_line_number trims a captured text and applies it.
 * structured_line_value dispatches on the JSON value: a string goes to line_text_value, which
 * either splits a range at a dash or reads a lone digit string, and integers go straight into a
 * LineRange. Failures of a range part or digit string are wrapped by invalid_line, which quotes
 * the text as written.
 */
#include "mining/line_numbers.h"

#include <limits>

#include "support/unicode.h"

namespace quillon::mining {

namespace {

// parse_signed_decimal returns its error as a view of one of these constants. Their static storage
// keeps that view valid after the call.
constexpr std::string_view kEmpty = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

bool all_ascii_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string invalid_line(std::string_view written, std::string_view reason) {
  std::string text = "invalid line ";
  text.append(written).append(": ").append(reason);
  return text;
}

// The part is trimmed before it is read, but the error quotes it untrimmed, surrounding spaces
// included.
Result<std::int64_t, std::string> range_part(std::string_view written) {
  const Result<std::int64_t, std::string_view> value = parse_signed_decimal(unicode::trim(written));
  if (!value.ok()) return Err{invalid_line(written, value.error())};
  return *value;
}

Result<LineRange, std::string> line_text_value(std::string_view text) {
  // The split is at the first dash, so a leading minus leaves an empty start part. "-5" is
  // therefore the empty-string error, and in "1-2-3" the end part "2-3" fails with an invalid
  // digit.
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    QUILLON_ASSIGN(const std::int64_t start, range_part(text.substr(0, dash)));
    QUILLON_ASSIGN(const std::int64_t end, range_part(text.substr(dash + 1)));
    return LineRange{start, end};
  }
  const std::string_view trimmed = unicode::trim(text);
  // A string that is not all ASCII digits, such as "+5" or "abc", gives an empty range rather than
  // an error.
  if (trimmed.empty() || !all_ascii_digits(trimmed)) return LineRange{};
  const Result<std::int64_t, std::string_view> value = parse_signed_decimal(trimmed);
  // The digits are already checked, so only overflow can fail here; the error quotes the whole
  // untrimmed text.
  if (!value.ok()) return Err{invalid_line(text, value.error())};
  return LineRange{*value, *value};
}

}  // namespace

Result<std::int64_t, std::string_view> parse_signed_decimal(std::string_view text) {
  if (text.empty()) return Err{kEmpty};
  const bool negative = text.front() == '-';
  if (negative || text.front() == '+') text.remove_prefix(1);
  // A sign with nothing after it reports an invalid digit, not an empty string.
  if (text.empty()) return Err{kInvalidDigit};
  // Negative values are accumulated below zero, so that the lowest value,
  // whose magnitude has no positive counterpart, reads too.
  std::int64_t value = 0;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    // Each character is checked for a digit before the range check, so errors come out in
    // left-to-right order: "99999999999999999999x" reports too large before reaching the x.
    if (c < '0' || c > '9') return Err{kInvalidDigit};
    const int digit = c - '0';
    if (negative) {
      // Division truncates toward zero. With value -922337203685477580, digit 8 passes because
      // (kMin+8)/10 equals the value, giving kMin. Digit 9 fails because (kMin+9)/10 is
      // -922337203685477579.
      if (value < (kMin + digit) / 10) return Err{kTooSmall};
      value = value * 10 - digit;
    } else {
      // With value 922337203685477580, digit 7 gives exactly kMax, since (kMax-7)/10 equals the
      // value. Digit 8 fails because (kMax-8)/10 is one less.
      if (value > (kMax - digit) / 10) return Err{kTooLarge};
      value = value * 10 + digit;
    }
  }
  return value;
}

std::optional<std::int64_t> parse_line_number(std::string_view text) {
  const Result<std::int64_t, std::string_view> value = parse_signed_decimal(unicode::trim(text));
  if (!value.ok()) return std::nullopt;
  return *value;
}

Result<LineRange, std::string> structured_line_value(std::optional<json::JsonView> value) {
  // An absent line key is an empty range, not an error.
  if (!value) return LineRange{};
  if (value->is_string()) return line_text_value(value->string());
  if (!value->is_number()) return LineRange{};
  const json::Number number = value->number();
  switch (number.type) {
    case json::Number::Type::NonNegative:
      // Negative integers always fit; only non-negative ones above the signed maximum are refused.
      // A float such as 12.0 gives an empty range.
      if (number.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Err{std::string("line value out of i64 range")};
      }
      return LineRange{static_cast<std::int64_t>(number.u), static_cast<std::int64_t>(number.u)};
    case json::Number::Type::Negative:
      return LineRange{number.i, number.i};
    case json::Number::Type::Float:
      return LineRange{};
  }
  return LineRange{};
}

}  // namespace quillon::mining
