// Unit tests of the UTF-8 helpers: White_Space membership, decoding of
// valid and malformed sequences, trimming, code point counting, validation
// and the repair of ill-formed text.
#include "support/unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillon::unicode {
namespace {

// One is_white_space check: a code point and whether it must be accepted.
struct WhiteSpaceCase {
  char32_t code_point;
  bool expected;
};

class WhiteSpaceTest : public ::testing::TestWithParam<WhiteSpaceCase> {};

// On failure the code point is printed in hex after "U+", so the failing row can be found.
TEST_P(WhiteSpaceTest, MatchesUnicodeProperty) {
  EXPECT_EQ(is_white_space(GetParam().code_point), GetParam().expected)
      << "U+" << std::hex << static_cast<std::uint32_t>(GetParam().code_point);
}

// Every value here must be accepted; both ends of the 0x09–0x0D and 0x2000–0x200A runs are listed,
// so a range that is off by one fails.
INSTANTIATE_TEST_SUITE_P(
    Members, WhiteSpaceTest,
    ::testing::Values(WhiteSpaceCase{0x09, true}, WhiteSpaceCase{0x0A, true}, WhiteSpaceCase{0x0B, true},
                      WhiteSpaceCase{0x0C, true}, WhiteSpaceCase{0x0D, true}, WhiteSpaceCase{0x20, true},
                      WhiteSpaceCase{0x85, true}, WhiteSpaceCase{0xA0, true}, WhiteSpaceCase{0x1680, true},
                      WhiteSpaceCase{0x2000, true}, WhiteSpaceCase{0x2005, true}, WhiteSpaceCase{0x200A, true},
                      WhiteSpaceCase{0x2028, true}, WhiteSpaceCase{0x2029, true}, WhiteSpaceCase{0x202F, true},
                      WhiteSpaceCase{0x205F, true}, WhiteSpaceCase{0x3000, true}));

// Neighbours of every range, and characters often mistaken for spaces
// (zero-width space, BOM, the Mongolian vowel separator).
INSTANTIATE_TEST_SUITE_P(
    NonMembers, WhiteSpaceTest,
    ::testing::Values(WhiteSpaceCase{0x00, false}, WhiteSpaceCase{0x08, false}, WhiteSpaceCase{0x0E, false},
                      WhiteSpaceCase{0x1F, false}, WhiteSpaceCase{0x21, false}, WhiteSpaceCase{'a', false},
                      WhiteSpaceCase{0x84, false}, WhiteSpaceCase{0x86, false}, WhiteSpaceCase{0x9F, false},
                      WhiteSpaceCase{0xA1, false}, WhiteSpaceCase{0x167F, false}, WhiteSpaceCase{0x1681, false},
                      WhiteSpaceCase{0x180E, false}, WhiteSpaceCase{0x1FFF, false}, WhiteSpaceCase{0x200B, false},
                      WhiteSpaceCase{0x2027, false}, WhiteSpaceCase{0x202A, false}, WhiteSpaceCase{0x202E, false},
                      WhiteSpaceCase{0x2030, false}, WhiteSpaceCase{0x205E, false}, WhiteSpaceCase{0x2060, false},
                      WhiteSpaceCase{0x2FFF, false}, WhiteSpaceCase{0x3001, false}, WhiteSpaceCase{0xFEFF, false},
                      WhiteSpaceCase{0x10FFFF, false}));

// decode reads one code point at byte `pos`; `expected_len` is how many bytes it must report
// consuming.
struct DecodeCase {
  const char* name;
  std::string text;
  std::size_t pos;
  char32_t expected;
  std::size_t expected_len;
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesOneCodePoint) {
  const DecodeCase& c = GetParam();
  // Seeded with 99, which no case expects, so a decode that never writes `len` fails rather than
  // passing by chance.
  std::size_t len = 99;
  const char32_t got = decode(c.text, c.pos, len);
  // Both sides are cast to uint32_t so a mismatch prints as numbers.
  EXPECT_EQ(static_cast<std::uint32_t>(got), static_cast<std::uint32_t>(c.expected));
  EXPECT_EQ(len, c.expected_len);
}

// Every malformed case expects U+FFFD with length 1, so the caller moves on by a single byte. For
// example, at pos 2 of "a\xC3\xA9z" the continuation byte is read on its own. Overlong forms,
// surrogates and values above U+10FFFF are rejected even though their byte patterns look like
// valid lead and continuation bytes.
INSTANTIATE_TEST_SUITE_P(
    All, DecodeTest,
    ::testing::Values(
        DecodeCase{"ascii", "a", 0, U'a', 1}, DecodeCase{"nul", std::string(1, '\0'), 0, 0, 1},
        DecodeCase{"two_bytes", "\xC3\xA9", 0, 0xE9, 2}, DecodeCase{"smallest_two", "\xC2\x80", 0, 0x80, 2},
        DecodeCase{"three_bytes", "\xE2\x80\x83", 0, 0x2003, 3},
        DecodeCase{"smallest_three", "\xE0\xA0\x80", 0, 0x800, 3},
        DecodeCase{"four_bytes", "\xF0\x9F\x98\x80", 0, 0x1F600, 4},
        DecodeCase{"largest", "\xF4\x8F\xBF\xBF", 0, 0x10FFFF, 4},
        DecodeCase{"middle_of_text", "a\xC3\xA9z", 1, 0xE9, 2},
        DecodeCase{"lone_continuation", "a\xC3\xA9z", 2, 0xFFFD, 1},
        DecodeCase{"overlong_slash", "\xC0\xAF", 0, 0xFFFD, 1},
        DecodeCase{"overlong_three", "\xE0\x80\xAF", 0, 0xFFFD, 1},
        DecodeCase{"overlong_four", "\xF0\x8F\xBF\xBF", 0, 0xFFFD, 1},
        DecodeCase{"surrogate", "\xED\xA0\x80", 0, 0xFFFD, 1},
        DecodeCase{"above_unicode", "\xF4\x90\x80\x80", 0, 0xFFFD, 1},
        DecodeCase{"truncated_two", "\xC3", 0, 0xFFFD, 1},
        DecodeCase{"truncated_three", "\xE2\x80", 0, 0xFFFD, 1},
        DecodeCase{"truncated_four", "\xF0\x9F\x98", 0, 0xFFFD, 1},
        DecodeCase{"bad_continuation", "\xE2\x28\xA1", 0, 0xFFFD, 1},
        DecodeCase{"five_byte_lead", "\xF8\x88\x80\x80\x80", 0, 0xFFFD, 1},
        DecodeCase{"ff", "\xFF", 0, 0xFFFD, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Expected results of the three trims applied to `text`.
struct TrimCase {
  const char* name;
  std::string text;
  std::string start;  // trim_start(text)
  std::string end;    // trim_end(text)
  std::string both;   // trim(text)
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

// Each trim must drop only leading or trailing characters that is_white_space accepts, decoding
// multi-byte sequences instead of testing single bytes.
TEST_P(TrimTest, RemovesOnlyWhiteSpace) {
  const TrimCase& c = GetParam();
  EXPECT_EQ(trim_start(c.text), c.start);
  EXPECT_EQ(trim_end(c.text), c.end);
  EXPECT_EQ(trim(c.text), c.both);
}

// The lone-byte and truncated cases show that only whole, well-formed sequences count as space. In
// "invalid_before_space", trim_end drops the trailing NBSP but stops at the stray 0x80 before it.
INSTANTIATE_TEST_SUITE_P(
    All, TrimTest,
    ::testing::Values(
        TrimCase{"empty", "", "", "", ""}, TrimCase{"only_space", " \t\r\n", "", "", ""},
        TrimCase{"ascii", "  a b \n", "a b \n", "  a b", "a b"},
        TrimCase{"unicode_spaces", "\xE3\x80\x80x\xC2\xA0", "x\xC2\xA0", "\xE3\x80\x80x", "x"},
        TrimCase{"several_em_spaces", "\xE2\x80\x83\xE2\x80\x83x\xE2\x80\x83\xE2\x80\x83",
                 "x\xE2\x80\x83\xE2\x80\x83", "\xE2\x80\x83\xE2\x80\x83x", "x"},
        TrimCase{"next_line", "\xC2\x85x\xC2\x85", "x\xC2\x85", "\xC2\x85x", "x"},
        TrimCase{"zero_width_space_kept", "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B",
                 "\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},
        // Latin-1 bytes of NEL and NBSP on their own are not white space.
        TrimCase{"lone_a0_byte", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0", "\xA0x\xA0"},
        TrimCase{"lone_85_byte", "x\x85", "x\x85", "x\x85", "x\x85"},
        TrimCase{"truncated_nbsp", "\xC2x\xC2", "\xC2x\xC2", "\xC2x\xC2", "\xC2x\xC2"},
        TrimCase{"invalid_before_space", "x\x80\xC2\xA0", "x\x80\xC2\xA0", "x\x80", "x\x80"},
        TrimCase{"space_after_four_byte", "\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80",
                 "\xF0\x9F\x98\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

// trim returns a view into its argument, not a copy, so the string must outlive the view; here it
// starts two bytes in and spans "abc".
TEST(TrimTest, ReturnsViewsIntoTheInput) {
  const std::string text = "  abc  ";
  const std::string_view trimmed = trim(text);
  EXPECT_EQ(trimmed.data(), text.data() + 2);
  EXPECT_EQ(trimmed.size(), 3u);
}

// Each invalid byte counts as one code point, in step with decode's one-byte advance: "\xE2\x80"
// and "\xC0\xAF" both count 2.
TEST(CodePointCountTest, CountsCodePointsAndInvalidBytes) {
  const struct {
    std::string text;
    std::size_t expected;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},
      {"\xF0\x9F\x98\x80\xC3\xA9x", 3},
      {"a\x80" "b", 3},
      {"\xE2\x80", 2},
      {"\xC0\xAF", 2},
      {"\xE3\x80\x80\xE3\x80\x80", 2},
  };
  for (const auto& c : cases) EXPECT_EQ(code_point_count(c.text), c.expected) << c.text;
}

struct RepairCase {
  const char* name;
  std::string text;
  std::string repaired;  // to_valid_utf8(text); equal to text when valid
};

class RepairTest : public ::testing::TestWithParam<RepairCase> {};

// Three rules: text is valid exactly when repair leaves it unchanged, the repair gives the listed
// output, and the repaired text is always valid.
TEST_P(RepairTest, ReplacesEachMaximalIllFormedSubsequence) {
  const RepairCase& c = GetParam();
  EXPECT_EQ(is_valid_utf8(c.text), c.text == c.repaired);
  EXPECT_EQ(to_valid_utf8(c.text), c.repaired);
  EXPECT_TRUE(is_valid_utf8(to_valid_utf8(c.text)));
}

// R is spliced in by string-literal concatenation and undefined right after the suite, so the
// one-letter macro cannot clash with later code.
#define R "\xEF\xBF\xBD"  // U+FFFD
// A valid prefix cut short becomes one replacement: "\xE2\x82" before "A" gives one R. In the
// overlong, surrogate and above-Unicode cases the second byte can never follow that lead, so each
// byte gets its own R. "bounds" keeps the edge values of every length untouched.
INSTANTIATE_TEST_SUITE_P(
    All, RepairTest,
    ::testing::Values(
        RepairCase{"empty", "", ""}, RepairCase{"ascii_with_nul", std::string("a\0b", 3), std::string("a\0b", 3)},
        RepairCase{"every_length", "\xC3\xA9\xE2\x80\x83\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x80\x83\xF0\x9F\x98\x80"},
        RepairCase{"bounds", "\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",
                   "\xC2\x80\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        RepairCase{"lone_continuation", "a\x80" "b", "a" R "b"},
        RepairCase{"truncated_three_is_one", "\xE2\x82" "A", R "A"},
        RepairCase{"truncated_four_at_end", "x\xF0\x9F\x98", "x" R},
        RepairCase{"overlong_two", "\xC0\xAF", R R},
        RepairCase{"overlong_three", "\xE0\x80\xAF", R R R},
        RepairCase{"surrogate", "\xED\xA0\x80", R R R},
        RepairCase{"above_unicode", "\xF4\x90\x80\x80", R R R R},
        RepairCase{"five_byte_lead", "\xF8\x88", R R}, RepairCase{"ff", "\xFF\xFE", R R}),
    [](const auto& info) { return std::string(info.param.name); });
#undef R

// Only is_valid_utf8 is checked here; an embedded NUL is valid UTF-8, and U+FFFD itself is
// accepted.
TEST(ValidUtf8Test, AcceptsWellFormedTextOnly) {
  const struct {
    std::string text;
    bool expected;
  } cases[] = {
      {"", true},
      {"git status", true},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E \xEF\xBF\xBD", true},
      {std::string("a\0b", 3), true},
      {"\xFF", false},
      {"abc\xC3", false},                  // cut short
      {"\xC0\xAF", false},                 // overlong
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\xE2\x82" "x", false},             // continuation missing
      {"x\x80", false},                     // stray continuation
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace quillon::unicode
