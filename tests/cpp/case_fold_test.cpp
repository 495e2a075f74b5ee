// Full Unicode lower-casing: one-to-one and one-to-many mappings in every
// table shape (contiguous runs, alternating pairs, supplementary planes),
// the final-sigma rule with case-ignorable characters on either side, and
// bytes that are not UTF-8.
#include "support/case_fold.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillon::case_fold {
namespace {

struct LowerCase {
  const char* name;
  std::string_view input;
  std::string_view expected;
};

class ToLowerFullTest : public ::testing::TestWithParam<LowerCase> {};

TEST_P(ToLowerFullTest, GivesFullLowerCase) { EXPECT_EQ(to_lower_full(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Mappings, ToLowerFullTest,
    ::testing::Values(LowerCase{"empty", "", ""}, LowerCase{"ascii", "Hello WORLD 123 @[`{", "hello world 123 @[`{"},
                      LowerCase{"already lower", "déjà vu", "déjà vu"},
                      LowerCase{"latin one", "ÀÉÎÕÜ ÞØ", "àéîõü þø"},
                      // U+0130 lower-cases to two code points: i and U+0307.
                      LowerCase{"dotted capital i", "İstanbul", "i\xCC\x87stanbul"},
                      LowerCase{"sharp s stays", "Straße ß", "straße ß"},
                      LowerCase{"capital sharp s", "ẞ", "ß"}, LowerCase{"alternating pairs", "ĀāĂăĄ", "āāăăą"},
                      LowerCase{"y diaeresis", "Ÿ", "ÿ"}, LowerCase{"titlecase digraph", "ǅ", "ǆ"},
                      LowerCase{"greek", "ΑΒΓΔ Ά Ώ", "αβγδ ά ώ"},
                      LowerCase{"cyrillic", "ПРИВЕТ Мир Ёж", "привет мир ёж"},
                      LowerCase{"kelvin sign", "\xE2\x84\xAA", "k"}, LowerCase{"roman numeral", "Ⅻ", "ⅻ"},
                      LowerCase{"circled letter", "Ⓐ", "ⓐ"}, LowerCase{"deseret", "𐐀𐐁", "𐐨𐐩"},
                      LowerCase{"no case", "日本語 123 😀", "日本語 123 😀"}));

INSTANTIATE_TEST_SUITE_P(
    Sigma, ToLowerFullTest,
    ::testing::Values(LowerCase{"word end", "ΟΔΟΣ", "οδο\xCF\x82"},
                      LowerCase{"inside a word", "ΣΑΣ ΜΑΣ", "σα\xCF\x82 μα\xCF\x82"},
                      LowerCase{"alone", "Σ", "σ"}, LowerCase{"after a space", "ΑΒ Σ", "αβ σ"},
                      LowerCase{"before punctuation", "ΟΔΟΣ, ΟΔΟΣ.", "οδο\xCF\x82, οδο\xCF\x82."},
                      LowerCase{"before a digit", "ΑΣ1", "α\xCF\x82" "1"},
                      // The apostrophe is case-ignorable: skipped when looking
                      // for the cased letter before and after the sigma.
                      LowerCase{"ignorable before", "Α'Σ", "α'\xCF\x82"},
                      LowerCase{"ignorable then cased after", "ΑΣ'Α", "ασ'α"},
                      LowerCase{"ignorable then end", "ΑΣ'", "α\xCF\x82'"},
                      LowerCase{"only ignorables before", "'Σ", "'σ"},
                      // A combining mark is case-ignorable too.
                      LowerCase{"combining mark after", "ΑΣ\xCC\x81Β", "ασ\xCC\x81β"},
                      LowerCase{"latin letter before", "AΣ", "a\xCF\x82"},
                      LowerCase{"two sigmas", "ΣΣ", "σ\xCF\x82"}));

INSTANTIATE_TEST_SUITE_P(
    InvalidBytes, ToLowerFullTest,
    ::testing::Values(LowerCase{"kept unchanged", "A\xFF" "B\xC3", "a\xFF" "b\xC3"},
                      LowerCase{"truncated sequence", "\xE2\x82Z", "\xE2\x82z"},
                      // An invalid byte is neither cased nor ignorable.
                      LowerCase{"ends the word after a sigma", "ΑΣ\xFF", "α\xCF\x82\xFF"},
                      LowerCase{"stops the look back", "Α\xFFΣ", "α\xFFσ"},
                      LowerCase{"replacement character", "Α\xEF\xBF\xBDΣ", "α\xEF\xBF\xBDσ"}));

struct PropertyCase {
  char32_t code_point;
  bool cased;
  bool ignorable;
};

class CasePropertyTest : public ::testing::TestWithParam<PropertyCase> {};

TEST_P(CasePropertyTest, MatchesUnicodeData) {
  const PropertyCase& c = GetParam();
  EXPECT_EQ(is_cased(c.code_point), c.cased) << "U+" << std::hex << static_cast<unsigned>(c.code_point);
  EXPECT_EQ(is_case_ignorable(c.code_point), c.ignorable) << "U+" << std::hex << static_cast<unsigned>(c.code_point);
}

// Members that a guess from general categories alone would get wrong
// (feminine ordinal, modifier letters, circled and squared letters, the
// combining iota that is both cased and ignorable), next to plain ones.
INSTANTIATE_TEST_SUITE_P(Properties, CasePropertyTest,
                         ::testing::Values(PropertyCase{'A', true, false}, PropertyCase{'z', true, false},
                                           PropertyCase{'1', false, false}, PropertyCase{' ', false, false},
                                           PropertyCase{'\'', false, true}, PropertyCase{'.', false, true},
                                           PropertyCase{':', false, true}, PropertyCase{'^', false, true},
                                           PropertyCase{'`', false, true}, PropertyCase{',', false, false},
                                           PropertyCase{'-', false, false}, PropertyCase{0xAA, true, false},
                                           PropertyCase{0xAD, false, true}, PropertyCase{0xB7, false, true},
                                           PropertyCase{0x2B0, true, true}, PropertyCase{0x300, false, true},
                                           PropertyCase{0x345, true, true}, PropertyCase{0x2019, false, true},
                                           PropertyCase{0x24B6, true, false}, PropertyCase{0x1F130, true, false},
                                           PropertyCase{0x65E5, false, false}, PropertyCase{0xFFFD, false, false}));

}  // namespace
}  // namespace quillon::case_fold
