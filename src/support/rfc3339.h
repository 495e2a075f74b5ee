// RFC 3339 date-times with the UTC offset that the text gives.
//
// Accepts "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)"; "t" or a space
// may stand for "T" and "z" for "Z"; the fraction may have any number of
// digits (digits past the ninth are dropped); second 60 is a leap second.
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quillon {

struct DateTime {
  std::int32_t year = 1970;
  std::uint8_t month = 1;   // 1..12
  std::uint8_t day = 1;     // 1..31, valid for the month
  std::uint8_t hour = 0;    // 0..23
  std::uint8_t minute = 0;  // 0..59
  std::uint8_t second = 0;  // 0..59
  // 0..999,999,999; a leap second (written as second 60) is second 59 with
  // 1,000,000,000 added here.
  std::uint32_t nanosecond = 0;
  std::int32_t offset_seconds = 0;  // east of UTC, within (-86400, 86400)

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Parses `text`. The error is one of "premature end of input", "input
// contains invalid characters", "input is out of range", "trailing input".
// (Second 60 counts as in range.)
Result<DateTime, std::string> parse_rfc3339(std::string_view text);

// Whole seconds from 1970-01-01T00:00:00Z to the instant `dt` names, the
// fraction of a second dropped (a leap second counts as second 59).
std::int64_t unix_seconds(const DateTime& dt);

// The RFC 3339 text of `dt` ("+00:00" for a zero offset; the fraction only
// when non-zero, with as many digits as needed, at most nine).
std::string format_rfc3339(const DateTime& dt);

}  // namespace quillon
