#include "support/rfc3339.h"

#include <cstdio>

namespace quillon {

namespace {

constexpr const char* kTooShort = "premature end of input";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kOutOfRange = "input is out of range";
constexpr const char* kTrailing = "trailing input";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_leap_year(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int32_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// A cursor over the text. Every reader reports the first problem it meets:
// running out of text and meeting an unexpected character are different
// errors, so callers can tell a cut-off timestamp from a malformed one.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  void advance() { ++pos_; }

  // Exactly `n` decimal digits.
  const char* digits(int n, int& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
      if (at_end()) return kTooShort;
      if (!is_digit(peek())) return kInvalid;
      out = out * 10 + (peek() - '0');
      advance();
    }
    return nullptr;
  }

  const char* literal(char c) {
    if (at_end()) return kTooShort;
    if (peek() != c) return kInvalid;
    advance();
    return nullptr;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Reads a field of `n` digits that must lie in [lo, hi].
const char* field(Scanner& s, int n, int lo, int hi, int& out) {
  if (const char* e = s.digits(n, out)) return e;
  if (out < lo || out > hi) return kOutOfRange;
  return nullptr;
}

const char* parse_into(std::string_view text, DateTime& dt) {
  Scanner s(text);
  int v;

  if (const char* e = s.digits(4, v)) return e;
  dt.year = v;
  if (const char* e = s.literal('-')) return e;
  if (const char* e = field(s, 2, 1, 12, v)) return e;
  dt.month = static_cast<std::uint8_t>(v);
  if (const char* e = s.literal('-')) return e;
  // Whether the day exists in this month is checked once the whole text
  // has been read, so a malformed tail is reported before a bad calendar day.
  if (const char* e = field(s, 2, 1, 31, v)) return e;
  dt.day = static_cast<std::uint8_t>(v);

  if (s.at_end()) return kTooShort;
  if (s.peek() != 'T' && s.peek() != 't' && s.peek() != ' ') return kInvalid;
  s.advance();

  if (const char* e = field(s, 2, 0, 23, v)) return e;
  dt.hour = static_cast<std::uint8_t>(v);
  if (const char* e = s.literal(':')) return e;
  if (const char* e = field(s, 2, 0, 59, v)) return e;
  dt.minute = static_cast<std::uint8_t>(v);
  if (const char* e = s.literal(':')) return e;
  // A leap second (second 60) is kept as second 59 plus one extra second of
  // nanoseconds, so that no valid transcript line is lost; whoever turns it
  // into a value that cannot hold leap seconds decides what to do with it.
  if (const char* e = field(s, 2, 0, 60, v)) return e;
  const bool leap = v == 60;
  dt.second = static_cast<std::uint8_t>(leap ? 59 : v);

  dt.nanosecond = 0;
  if (!s.at_end() && s.peek() == '.') {
    s.advance();
    if (s.at_end()) return kTooShort;
    if (!is_digit(s.peek())) return kInvalid;
    std::uint32_t ns = 0;
    int kept = 0;
    while (!s.at_end() && is_digit(s.peek())) {
      if (kept < 9) {
        ns = ns * 10 + static_cast<std::uint32_t>(s.peek() - '0');
        ++kept;
      }
      s.advance();
    }
    for (; kept < 9; ++kept) ns *= 10;
    dt.nanosecond = ns;
  }
  if (leap) dt.nanosecond += 1000000000u;

  if (s.at_end()) return kTooShort;
  const char zone = s.peek();
  if (zone == 'Z' || zone == 'z') {
    s.advance();
    dt.offset_seconds = 0;
  } else if (zone == '+' || zone == '-') {
    s.advance();
    int hours;
    int minutes;
    if (const char* e = field(s, 2, 0, 23, hours)) return e;
    if (const char* e = s.literal(':')) return e;
    if (const char* e = field(s, 2, 0, 59, minutes)) return e;
    const int magnitude = hours * 3600 + minutes * 60;
    dt.offset_seconds = zone == '-' ? -magnitude : magnitude;
  } else {
    return kInvalid;
  }

  if (!s.at_end()) return kTrailing;
  if (dt.day > days_in_month(dt.year, dt.month)) return kOutOfRange;
  return nullptr;
}

}  // namespace

Result<DateTime, std::string> parse_rfc3339(std::string_view text) {
  DateTime dt;
  if (const char* e = parse_into(text, dt)) return Err{std::string(e)};
  return dt;
}

std::int64_t unix_seconds(const DateTime& dt) {
  // Days from the civil date in the proleptic Gregorian calendar, counted
  // in 400-year eras that start on March 1 so that leap days end a year.
  const std::int64_t y = static_cast<std::int64_t>(dt.year) - (dt.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t month_from_march = dt.month > 2 ? dt.month - 3 : dt.month + 9;
  const std::int64_t day_of_year = (153 * month_from_march + 2) / 5 + dt.day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const std::int64_t days = era * 146097 + day_of_era - 719468;
  return days * 86400 + dt.hour * 3600 + dt.minute * 60 + dt.second - dt.offset_seconds;
}

std::string format_rfc3339(const DateTime& dt) {
  char buf[64];
  std::string out;
  out.reserve(40);

  // Years outside the four-digit range cannot come from parsing; they are
  // written with an explicit sign so the text stays unambiguous.
  if (dt.year >= 0 && dt.year <= 9999) {
    std::snprintf(buf, sizeof buf, "%04d", static_cast<int>(dt.year));
  } else {
    std::snprintf(buf, sizeof buf, "%+05d", static_cast<int>(dt.year));
  }
  out += buf;
  const unsigned second = dt.second + (dt.nanosecond >= 1000000000u ? 1u : 0u);  // a leap second reads 60
  std::snprintf(buf, sizeof buf, "-%02u-%02uT%02u:%02u:%02u", unsigned{dt.month}, unsigned{dt.day}, unsigned{dt.hour},
                unsigned{dt.minute}, second);
  out += buf;

  const unsigned nanosecond = dt.nanosecond % 1000000000u;
  if (nanosecond != 0) {
    std::snprintf(buf, sizeof buf, ".%09u", nanosecond);
    std::string_view frac(buf);
    while (frac.size() > 2 && frac.back() == '0') frac.remove_suffix(1);
    out += frac;
  }

  // The offset is written in whole minutes, the finest unit the format has;
  // leftover seconds (which parsing never produces) are dropped.
  const std::int32_t offset = dt.offset_seconds;
  const char sign = offset < 0 ? '-' : '+';
  const std::int64_t magnitude = offset < 0 ? -static_cast<std::int64_t>(offset) : offset;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, static_cast<int>(magnitude / 3600),
                static_cast<int>(magnitude / 60 % 60));
  out += buf;
  return out;
}

}  // namespace quillon
