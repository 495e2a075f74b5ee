// Unit tests of RFC 3339 parsing and formatting: accepted forms, each
// error kind, calendar limits and the text written back.
#include "support/rfc3339.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

// Builds a DateTime field by field. The casts to uint8_t mean month, day, hour, minute and second
// must fit in 0..255, which every case here does. offset is in seconds east of UTC: +05:30 is
// 5*3600 + 30*60 = 19800.
DateTime make(std::int32_t year, int month, int day, int hour, int minute, int second, std::uint32_t ns,
              std::int32_t offset) {
  DateTime dt;
  dt.year = year;
  dt.month = static_cast<std::uint8_t>(month);
  dt.day = static_cast<std::uint8_t>(day);
  dt.hour = static_cast<std::uint8_t>(hour);
  dt.minute = static_cast<std::uint8_t>(minute);
  dt.second = static_cast<std::uint8_t>(second);
  dt.nanosecond = ns;
  dt.offset_seconds = offset;
  return dt;
}

// Renders every field, including nanoseconds and offset seconds, for failure messages, because
// DateTime values are compared whole.
std::string describe(const DateTime& dt) {
  return std::to_string(dt.year) + "/" + std::to_string(dt.month) + "/" + std::to_string(dt.day) + " " +
         std::to_string(dt.hour) + ":" + std::to_string(dt.minute) + ":" + std::to_string(dt.second) + "." +
         std::to_string(dt.nanosecond) + " " + std::to_string(dt.offset_seconds);
}

// A text paired with the exact value it must parse to; the expected value also seeds the
// round-trip test.
struct ValidCase {
  std::string text;
  DateTime expected;
};

class ParseValidTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(ParseValidTest, ReadsEveryField) {
  const auto got = parse_rfc3339(GetParam().text);
  ASSERT_TRUE(got.ok()) << GetParam().text << ": " << got.error();
  EXPECT_EQ(*got, GetParam().expected) << describe(*got);
}

// The round trip starts from the expected value, not the text. Formatting always writes a numeric
// offset and a trimmed fraction, so "Z" and "-00:00" come back as "+00:00" and the leap-second
// cases as second 60. The text may differ while the parsed value must still be equal.
TEST_P(ParseValidTest, FormattedTextParsesBackToTheSameValue) {
  const DateTime& dt = GetParam().expected;
  const auto again = parse_rfc3339(format_rfc3339(dt));
  ASSERT_TRUE(again.ok()) << format_rfc3339(dt) << ": " << again.error();
  EXPECT_EQ(*again, dt) << format_rfc3339(dt);
}

INSTANTIATE_TEST_SUITE_P(
    All, ParseValidTest,
    ::testing::Values(
        ValidCase{"2024-01-02T03:04:05Z", make(2024, 1, 2, 3, 4, 5, 0, 0)},
        ValidCase{"2024-01-02t03:04:05z", make(2024, 1, 2, 3, 4, 5, 0, 0)},
        ValidCase{"2024-01-02 03:04:05+05:30", make(2024, 1, 2, 3, 4, 5, 0, 19800)},
        ValidCase{"2024-01-02T03:04:05-08:00", make(2024, 1, 2, 3, 4, 5, 0, -28800)},
        ValidCase{"2024-01-02T03:04:05-00:30", make(2024, 1, 2, 3, 4, 5, 0, -1800)},
        ValidCase{"2024-01-02T03:04:05-00:00", make(2024, 1, 2, 3, 4, 5, 0, 0)},
        ValidCase{"2024-01-02T03:04:05.1Z", make(2024, 1, 2, 3, 4, 5, 100000000, 0)},
        ValidCase{"2024-01-02T03:04:05.000001Z", make(2024, 1, 2, 3, 4, 5, 1000, 0)},
        ValidCase{"2024-01-02T03:04:05.123456789Z", make(2024, 1, 2, 3, 4, 5, 123456789, 0)},
        ValidCase{"2024-01-02T03:04:05.1234567899999Z", make(2024, 1, 2, 3, 4, 5, 123456789, 0)},
        ValidCase{"2024-01-02T03:04:05.000000001+01:00", make(2024, 1, 2, 3, 4, 5, 1, 3600)},
        ValidCase{"2024-02-29T00:00:00Z", make(2024, 2, 29, 0, 0, 0, 0, 0)},
        ValidCase{"2000-02-29T00:00:00Z", make(2000, 2, 29, 0, 0, 0, 0, 0)},
        ValidCase{"2024-04-30T23:59:59Z", make(2024, 4, 30, 23, 59, 59, 0, 0)},
        ValidCase{"0000-01-01T00:00:00Z", make(0, 1, 1, 0, 0, 0, 0, 0)},
        ValidCase{"0005-12-31T00:00:00Z", make(5, 12, 31, 0, 0, 0, 0, 0)},
        ValidCase{"9999-12-31T23:59:59.999999999+23:59", make(9999, 12, 31, 23, 59, 59, 999999999, 86340)},
        ValidCase{"1970-01-01T00:00:00-23:59", make(1970, 1, 1, 0, 0, 0, 0, -86340)},
        // A leap second is second 59 plus one extra second of nanoseconds.
        ValidCase{"2016-12-31T23:59:60Z", make(2016, 12, 31, 23, 59, 59, 1000000000, 0)},
        ValidCase{"2016-12-31T23:59:60.25+01:00", make(2016, 12, 31, 23, 59, 59, 1250000000, 3600)}));

// An input text and the exact error message it must produce.
struct ErrorCase {
  std::string text;
  std::string error;
};

class ParseErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ParseErrorTest, ReportsTheKindOfProblem) {
  const auto got = parse_rfc3339(GetParam().text);
  // If the parse unexpectedly succeeds, describe prints the value it produced.
  ASSERT_FALSE(got.ok()) << GetParam().text << " parsed as " << describe(*got);
  EXPECT_EQ(got.error(), GetParam().error) << GetParam().text;
}

// The four messages the parser reports; the suites below group inputs by the message they must
// give.
constexpr const char* kShort = "premature end of input";
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kRange = "input is out of range";
constexpr const char* kTrailing = "trailing input";

INSTANTIATE_TEST_SUITE_P(
    TooShort, ParseErrorTest,
    ::testing::Values(ErrorCase{"", kShort}, ErrorCase{"2024", kShort}, ErrorCase{"2024-01", kShort},
                      ErrorCase{"2024-01-02", kShort}, ErrorCase{"2024-01-02T", kShort},
                      ErrorCase{"2024-01-02T03:04", kShort}, ErrorCase{"2024-01-02T03:04:0", kShort},
                      ErrorCase{"2024-01-02T03:04:05", kShort}, ErrorCase{"2024-01-02T03:04:05.", kShort},
                      ErrorCase{"2024-01-02T03:04:05.123", kShort}, ErrorCase{"2024-01-02T03:04:05+05", kShort},
                      ErrorCase{"2024-01-02T03:04:05+05:3", kShort}));

INSTANTIATE_TEST_SUITE_P(
    Invalid, ParseErrorTest,
    ::testing::Values(ErrorCase{"24-01-02T03:04:05Z", kInvalid}, ErrorCase{"+2024-01-02T03:04:05Z", kInvalid},
                      ErrorCase{" 2024-01-02T03:04:05Z", kInvalid}, ErrorCase{"2024/01/02T03:04:05Z", kInvalid},
                      ErrorCase{"2024-1-02T03:04:05Z", kInvalid}, ErrorCase{"2024-01-02X03:04:05Z", kInvalid},
                      ErrorCase{"2024-01-02_03:04:05Z", kInvalid}, ErrorCase{"2024-01-02T3:04:05Z", kInvalid},
                      ErrorCase{"2024-01-02T03-04-05Z", kInvalid}, ErrorCase{"2024-01-02T03:04:05X", kInvalid},
                      ErrorCase{"2024-01-02T03:04:05 Z", kInvalid}, ErrorCase{"2024-01-02T03:04:05.Z", kInvalid},
                      ErrorCase{"2024-01-02T03:04:05,5Z", kInvalid}, ErrorCase{"2024-01-02T03:04:05+0530", kInvalid},
                      ErrorCase{"2024-01-02T03:04:05+5:30", kInvalid},
                      ErrorCase{"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-01-02T03:04:05Z", kInvalid}));

INSTANTIATE_TEST_SUITE_P(
    OutOfRange, ParseErrorTest,
    ::testing::Values(ErrorCase{"2024-00-02T03:04:05Z", kRange}, ErrorCase{"2024-13-02T03:04:05Z", kRange},
                      ErrorCase{"2024-01-00T03:04:05Z", kRange}, ErrorCase{"2024-01-32T03:04:05Z", kRange},
                      ErrorCase{"2024-04-31T03:04:05Z", kRange}, ErrorCase{"2024-06-31T03:04:05Z", kRange},
                      ErrorCase{"2024-02-30T03:04:05Z", kRange}, ErrorCase{"2023-02-29T03:04:05Z", kRange},
                      ErrorCase{"1900-02-29T03:04:05Z", kRange}, ErrorCase{"2024-01-02T24:00:00Z", kRange},
                      ErrorCase{"2024-01-02T03:60:05Z", kRange}, ErrorCase{"2024-12-31T23:59:61Z", kRange},
                      ErrorCase{"2024-01-02T03:04:05+24:00", kRange},
                      ErrorCase{"2024-01-02T03:04:05-05:60", kRange}));

// A bad calendar day is only noticed once the text has been read in full,
// so a text with both faults reports the trailing characters.
INSTANTIATE_TEST_SUITE_P(
    Trailing, ParseErrorTest,
    ::testing::Values(ErrorCase{"2024-01-02T03:04:05Zjunk", kTrailing}, ErrorCase{"2024-01-02T03:04:05Z ", kTrailing},
                      ErrorCase{"2024-01-02T03:04:05Z\n", kTrailing},
                      ErrorCase{"2024-01-02T03:04:05+01:00:00", kTrailing},
                      ErrorCase{"2024-01-02T03:04:05.5-01:00Z", kTrailing},
                      ErrorCase{"2024-04-31T03:04:05Zx", kTrailing}));

// A DateTime and the exact text format_rfc3339 must write for it.
struct FormatCase {
  DateTime dt;
  std::string expected;
};

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

// Exact text is compared, so any change to padding, offset form or fraction trimming shows up
// here.
TEST_P(FormatTest, WritesCanonicalText) { EXPECT_EQ(format_rfc3339(GetParam().dt), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    All, FormatTest,
    ::testing::Values(FormatCase{make(2024, 1, 2, 3, 4, 5, 0, 0), "2024-01-02T03:04:05+00:00"},
                      FormatCase{make(5, 1, 2, 3, 4, 5, 0, 0), "0005-01-02T03:04:05+00:00"},
                      FormatCase{make(2024, 12, 31, 23, 59, 59, 500000000, 0), "2024-12-31T23:59:59.5+00:00"},
                      FormatCase{make(2024, 1, 2, 3, 4, 5, 123000, 0), "2024-01-02T03:04:05.000123+00:00"},
                      FormatCase{make(2024, 1, 2, 3, 4, 5, 1, 0), "2024-01-02T03:04:05.000000001+00:00"},
                      FormatCase{make(2024, 1, 2, 3, 4, 5, 123456789, 0), "2024-01-02T03:04:05.123456789+00:00"},
                      FormatCase{make(2024, 1, 2, 3, 4, 5, 0, 19800), "2024-01-02T03:04:05+05:30"},
                      FormatCase{make(2024, 1, 2, 3, 4, 5, 0, -28800), "2024-01-02T03:04:05-08:00"},
                      FormatCase{make(2024, 1, 2, 3, 4, 5, 0, -1800), "2024-01-02T03:04:05-00:30"},
                      FormatCase{make(2024, 1, 2, 3, 4, 5, 0, 86340), "2024-01-02T03:04:05+23:59"}));

}  // namespace
}  // namespace quillon
