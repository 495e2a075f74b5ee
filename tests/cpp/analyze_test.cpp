// Token analysis of text that only C++ callers can pass: bytes that are
// not UTF-8. (Everything Python can reach is tested through nlp_analyze.)
#include "nlp/analyze.h"

#include <gtest/gtest.h>

#include <string>

#include "support/unicode.h"

namespace quillon::nlp {
namespace {

TEST(AnalyzeTokensTest, IllFormedBytesAreReadAsReplacementCharacters) {
  // Holds a two-byte lead cut short by a space, two bytes never valid in UTF-8, and a three-byte
  // sequence cut off at the end.
  const std::string text = "caf\xC3 is \xFF\xFE good \xE2\x82";
  auto tokens = analyze_tokens(text);
  ASSERT_TRUE(tokens.ok()) << tokens.error();
  // The repaired text is the reference: raw bytes must yield the same forms and code-point offsets
  // as text with each ill-formed part as one U+FFFD.
  auto repaired = analyze_tokens(unicode::to_valid_utf8(text));
  ASSERT_TRUE(repaired.ok()) << repaired.error();
  ASSERT_EQ(tokens->size(), repaired->size());
  ASSERT_FALSE(tokens->empty());
  for (std::size_t i = 0; i < tokens->size(); ++i) {
    const AnalyzedToken& got = (*tokens)[i];
    const AnalyzedToken& want = (*repaired)[i];
    EXPECT_TRUE(unicode::is_valid_utf8(got.form) && unicode::is_valid_utf8(got.lemma)) << got.form;
    EXPECT_EQ(got.form, want.form);
    EXPECT_EQ(got.char_start, want.char_start);
    EXPECT_EQ(got.char_end, want.char_end);
  }
  // Offsets are counted in code points of the repaired text.
  EXPECT_EQ(tokens->back().char_end, unicode::code_point_count(unicode::to_valid_utf8(text)));
}

TEST(AnalyzeTokensTest, NulIsAnErrorAnywhereInTheText) {
  // A NUL in the middle, at the end, or alone; the length constructor keeps the NUL in the string.
  for (const std::string& text : {std::string("a\0b", 3), std::string("ab\0", 3), std::string(1, '\0')}) {
    auto tokens = analyze_tokens(text);
    ASSERT_FALSE(tokens.ok());
    EXPECT_EQ(tokens.error(), "Invalid text (contains null byte)");
  }
}

}  // namespace
}  // namespace quillon::nlp
