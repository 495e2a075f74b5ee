// The sentiment lexicon: the line reader, the two embedded tables and the
// word score.
#include "lexicon/lexicon.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon::lexicon {
namespace {

// expected is the exact table the text must load to.
struct LoadCase {
  const char* name;
  std::string text;
  Lexicon expected;
};

class LoadLexiconTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadLexiconTest, ReadsWellFormedRowsAndSkipsTheRest) {
  EXPECT_EQ(load_lexicon_text(GetParam().text), GetParam().expected);
}

// Rows split at the first tab. The word is kept verbatim, spaces and case included. The score may
// carry a sign and surrounding white space, multi-byte white space included, and a CR before LF is
// dropped. Rows with a second tab, trailing letters, an empty score, a bare sign or no tab are
// skipped, as are lines starting with '#'. A later row replaces an earlier one. Scores must fit in
// 32 bits, so -2147483648 and 2147483647 load while one past either end is skipped.
INSTANTIATE_TEST_SUITE_P(All, LoadLexiconTest,
                         ::testing::Values(LoadCase{"empty", "", {}},
                                           LoadCase{"rows", "good\t3\nbad\t-3\n", {{"good", 3}, {"bad", -3}}},
                                           LoadCase{"last_line_without_lf", "a\t1\nb\t+2", {{"a", 1}, {"b", 2}}},
                                           LoadCase{"cr_before_lf_dropped", "a\t1\r\nb\t2\r\n", {{"a", 1}, {"b", 2}}},
                                           LoadCase{"white_space_around_score",
                                                    "a\t 7 \nb\t\xC2\xA0-4\xE3\x80\x80\n",
                                                    {{"a", 7}, {"b", -4}}},
                                           LoadCase{"word_taken_exactly", " Good \t1\n", {{" Good ", 1}}},
                                           LoadCase{"split_at_first_tab", "a\t1\t2\nb\t3\n", {{"b", 3}}},
                                           LoadCase{"trailing_letter_skipped", "a\t2x\nb\t2\n", {{"b", 2}}},
                                           LoadCase{"empty_score_skipped", "a\t\nb\t \n", {}},
                                           LoadCase{"sign_alone_skipped", "a\t-\nb\t+\n", {}},
                                           LoadCase{"line_without_tab_skipped", "a 1\n\n", {}},
                                           LoadCase{"comment_with_tab_skipped", "#a\t1\n# b\t2\nc\t3\n", {{"c", 3}}},
                                           LoadCase{"later_row_wins", "a\t1\na\t-2\n", {{"a", -2}}},
                                           LoadCase{"thirty_two_bit_range",
                                                    "lo\t-2147483648\nhi\t2147483647\nx\t2147483648\ny\t-2147483649\n",
                                                    {{"lo", -2147483648}, {"hi", 2147483647}}},
                                           LoadCase{"non_ascii_word", "na\xC3\xAFve\t-2\n", {{"na\xC3\xAFve", -2}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// at() throws for a missing word, so these lines also check that the rows are present.
TEST(EmbeddedLexiconTest, TablesHoldEveryRow) {
  EXPECT_EQ(base_lexicon().size(), 3352u);
  EXPECT_EQ(overrides_lexicon().size(), 61u);
  EXPECT_EQ(base_lexicon().at("na\xC3\xAFve"), -2);
  EXPECT_EQ(overrides_lexicon().at("work"), 2);
}

// The override table takes precedence, so "broken" gets -3 over its base -1. A base score of 1
// counts as 0. Lookup is exact, so "Good" and " good" score 0, as do the empty and unknown words.
TEST(WordPolarityTest, OverridesWinAndWeakBaseScoresCountAsZero) {
  const struct {
    const char* word;
    std::int32_t expected;
  } cases[] = {
      {"broken", -3},                               // override over base -1
      {"solve", 2},                                 // override over base 1
      {"good", 3},    {"awesome", 4}, {"cool", 0},  // base 1 is below 2
      {"Good", 0},    {" good", 0},   {"", 0},     {"zzzz", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(word_polarity(c.word), c.expected) << c.word;
}

}  // namespace
}  // namespace quillon::lexicon
