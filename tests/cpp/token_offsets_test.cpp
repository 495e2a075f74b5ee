// Code-point offsets of parse words in their text: white space skipping,
// counting in code points, forms that are not in the text.
#include "nlp/token_offsets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::nlp {
namespace {

// One row of the table: the forms stand in for the parser's words, and `expected` holds one
// code-point range per form, in the same order, with the end one past the last code point.
struct OffsetCase {
  const char* name;
  std::string text;
  std::vector<std::string> forms;
  std::vector<CharRange> expected;
};

// Only `form` is set on each ParsedWord, so any difference in the ranges can come only from the
// forms and the text.
std::vector<ParsedWord> words_of(const std::vector<std::string>& forms) {
  std::vector<ParsedWord> out;
  for (const std::string& form : forms) {
    ParsedWord word;
    word.form = form;
    out.push_back(word);
  }
  return out;
}

class TokenOffsetsTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(TokenOffsetsTest, GivesCodePointRanges) {
  EXPECT_EQ(token_ranges(GetParam().text, words_of(GetParam().forms)), GetParam().expected);
}

// Each case's name becomes the test-name suffix. Example: in "Hi, you" the comma starts where "Hi"
// ends (2), the space is skipped, so "you" is 4–7. The emoji counts as one code point, so "ok" is
// 2–4. A form missing from the text, like "a b", still moves the cursor by its own length (3).
INSTANTIATE_TEST_SUITE_P(
    All, TokenOffsetsTest,
    ::testing::Values(
        OffsetCase{"empty", "", {}, {}},
        OffsetCase{"adjacent_and_spaced", "Hi, you", {"Hi", ",", "you"}, {{0, 2}, {2, 3}, {4, 7}}},
        OffsetCase{"leading_and_repeated_white_space",
                   " \t\n\xC2\xA0"
                   "a\xE3\x80\x80\xE3\x80\x80"
                   "b\xE2\x80\x83\xC2\x85"
                   "c",
                   {"a", "b", "c"},
                   {{4, 5}, {7, 8}, {10, 11}}},
        OffsetCase{"outside_the_bmp_counts_one",
                   "\xF0\x9F\x98\x80 ok \xF0\x9F\x98\x80\xF0\x9F\x98\x80",
                   {"\xF0\x9F\x98\x80", "ok", "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
                   {{0, 1}, {2, 4}, {5, 7}}},
        OffsetCase{"multiword_parts_are_adjacent", "I don't", {"I", "do", "n't"}, {{0, 1}, {2, 4}, {4, 7}}},
        OffsetCase{"form_not_in_text_still_moves_by_its_length", "a  b c", {"a b", "c"}, {{0, 3}, {3, 4}}},
        OffsetCase{"offsets_may_run_past_the_end", "ab", {"abc", "de"}, {{0, 3}, {3, 5}}},
        OffsetCase{"empty_form_stops_nothing", "  a", {"", "a"}, {{2, 2}, {2, 3}}},
        OffsetCase{"white_space_that_starts_the_form_is_kept", "a \xC2\xA0x", {"a", "\xC2\xA0x"}, {{0, 1}, {2, 4}}},
        OffsetCase{"zero_width_space_is_not_skipped",
                   "\xE2\x80\x8B"
                   "a",
                   {"a"},
                   {{0, 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillon::nlp
