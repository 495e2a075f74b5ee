// The builders shared by the readers of the filter, mining and score specs:
// which group entries become pattern pieces and how they are joined and
// flagged, the exact error of a refused pattern, the phrase normal form, and optional string sets.
#include "parse/pattern_builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_value.h"

namespace quillon::parse {
namespace {

// A text that fails to parse is recorded as a test failure and yields a default JsonValue, so the
// test carries on and fails in its own checks.
json::JsonValue parse_json(std::string_view text) {
  json::Parser parser;
  auto parsed = parser.parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? parsed.value() : json::JsonValue();
}

struct GroupCase {
  const char* name;
  std::string_view groups;
  bool ignore_case;
  // The full expected pattern, with the "(?i)" prefix when ignore_case is set.
  std::string_view pattern;
};

class GroupRegexTest : public ::testing::TestWithParam<GroupCase> {};

TEST_P(GroupRegexTest, BuildsPattern) {
  const GroupCase& c = GetParam();
  const json::JsonValue groups = parse_json(c.groups);
  // join_group_patterns returns only the joined pieces, so the four characters of "(?i)" are cut
  // off the expectation when ignore_case is set: "(?i)(?:x)|(?:y|z)" is compared as
  // "(?:x)|(?:y|z)".
  EXPECT_EQ(join_group_patterns(groups.view()), c.pattern.substr(c.ignore_case ? 4 : 0));
  Result<Regex, std::string> re = build_group_regex(groups.view(), c.ignore_case);
  ASSERT_TRUE(re.ok()) << re.error();
  EXPECT_EQ(re->pattern(), c.pattern);
}

// An entry is used only when it is an array whose second element is a string; its first element is
// never read, later elements are ignored, and objects, scalars and short arrays are skipped. Each
// pattern is wrapped in a non-capturing group before the pieces are joined with "|", so "y|z"
// stays one alternative, and an empty pattern still yields "(?:)".
INSTANTIATE_TEST_SUITE_P(
    Groups, GroupRegexTest,
    ::testing::Values(GroupCase{"two entries", R"([["a","x"],["b","y|z"]])", false, "(?:x)|(?:y|z)"},
                      GroupCase{"two entries ignoring case", R"([["a","x"],["b","y|z"]])", true, "(?i)(?:x)|(?:y|z)"},
                      GroupCase{"unusable entries skipped", R"([["a"],"x",["b",5],["c","q"]])", false, "(?:q)"},
                      GroupCase{"label not read", R"([[7,"q"],[null,"r"]])", false, "(?:q)|(?:r)"},
                      GroupCase{"further elements not read", R"([["a","x","y"]])", false, "(?:x)"},
                      GroupCase{"object entry skipped", R"([{"1":"x"},["a","y"]])", false, "(?:y)"},
                      GroupCase{"empty list", "[]", false, ""},
                      GroupCase{"empty list ignoring case", "[]", true, "(?i)"},
                      GroupCase{"nothing usable", R"([["a"],[],5])", false, ""},
                      GroupCase{"empty pattern kept", R"([["a",""],["b","x"]])", false, "(?:)|(?:x)"}));

// Each call moves the iterator past skipped entries and the one it wraps. Here 5 is skipped on the
// first call and ["b"] on the second; the third consumes [1,2], finds nothing and leaves the
// iterator at end, where further calls keep returning nullopt.
TEST(WrapGroupPattern, YieldsOnePiecePerUsableEntryThenEnds) {
  const json::JsonValue groups = parse_json(R"([5,["a","x"],["b"],["c","y"],[1,2]])");
  const auto elements = groups.view().elements();
  auto it = elements.begin();
  EXPECT_EQ(wrap_group_pattern(it, elements.end()), std::optional<std::string>("(?:x)"));
  EXPECT_EQ(wrap_group_pattern(it, elements.end()), std::optional<std::string>("(?:y)"));
  EXPECT_EQ(wrap_group_pattern(it, elements.end()), std::nullopt);
  EXPECT_TRUE(it == elements.end());
  EXPECT_EQ(wrap_group_pattern(it, elements.end()), std::nullopt);
}

struct MatchCase {
  const char* name;
  std::string_view groups;
  bool ignore_case;
  std::string_view text;
  bool matches;
};

class GroupMatchTest : public ::testing::TestWithParam<MatchCase> {};

// is_match searches anywhere in the text, so "cd" matches "abcde" and the empty pattern of an
// empty list matches every text.
TEST_P(GroupMatchTest, SearchesAnywhere) {
  const MatchCase& c = GetParam();
  Result<Regex, std::string> re = build_group_regex(parse_json(c.groups).view(), c.ignore_case);
  ASSERT_TRUE(re.ok()) << re.error();
  EXPECT_EQ(re->is_match(c.text), c.matches);
}

// A leading "(?i)" reaches every piece, while flags and anchors written inside a piece stay inside
// its group: "^ab" and "cd$" each anchor only their own alternative, so "xabx" matches neither.
INSTANTIATE_TEST_SUITE_P(
    Matching, GroupMatchTest,
    ::testing::Values(MatchCase{"empty list matches empty text", "[]", false, "", true},
                      MatchCase{"empty list matches any text", "[]", false, "anything", true},
                      MatchCase{"flag alone matches empty text", "[]", true, "", true},
                      MatchCase{"unanchored", R"([["a","cd"]])", false, "abcde", true},
                      MatchCase{"case kept without flag", R"([["a","x"],["b","y"]])", false, "Y", false},
                      MatchCase{"flag reaches the last piece", R"([["a","x"],["b","y"]])", true, "Y", true},
                      // A flag inside one piece stays inside its wrapper.
                      MatchCase{"inline flag scoped to its piece", R"([["a","(?i)x"],["b","y"]])", false, "Y", false},
                      MatchCase{"inline flag applies in its piece", R"([["a","(?i)x"],["b","y"]])", false, "X", true},
                      MatchCase{"anchors stay with their piece", R"([["a","^ab"],["b","cd$"]])", false, "xabx", false},
                      MatchCase{"unicode white space class", R"([["a","^\\s+$"]])", false, "\xE3\x80\x80", true}));

struct RegexErrorCase {
  const char* name;
  std::string_view groups;
  bool ignore_case;
  std::string_view quoted;  // the pattern the error names
};

class GroupRegexErrorTest : public ::testing::TestWithParam<RegexErrorCase> {};

// The expected text is built from the engine's own error for the quoted pattern, so only the
// "invalid regex <pattern>: " prefix and the quoting of the whole joined pattern, flag included,
// are pinned, not the engine's wording.
TEST_P(GroupRegexErrorTest, NamesWholePatternAndEngineMessage) {
  const RegexErrorCase& c = GetParam();
  Result<Regex, std::string> re = build_group_regex(parse_json(c.groups).view(), c.ignore_case);
  ASSERT_FALSE(re.ok());
  Result<Regex, std::string> direct = Regex::compile(c.quoted);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(re.error(), "invalid regex " + std::string(c.quoted) + ": " + direct.error());
}

// Look-ahead and back-reference are refused by the regex engine just like malformed syntax, as the
// direct compile in the test confirms.
INSTANTIATE_TEST_SUITE_P(
    Refused, GroupRegexErrorTest,
    ::testing::Values(RegexErrorCase{"open group", R"([["a","("]])", false, "(?:()"},
                      RegexErrorCase{"open group ignoring case", R"([["a","("]])", true, "(?i)(?:()"},
                      RegexErrorCase{"second piece bad", R"([["a","x"],["b","[z"]])", false, "(?:x)|(?:[z)"},
                      RegexErrorCase{"look-ahead", R"j([["a","x(?=y)"]])j", false, "(?:x(?=y))"},
                      RegexErrorCase{"back-reference", R"([["a","(x)\\1"]])", false, "(?:(x)\\1)"}));

TEST(BuildGroupRegex, ErrorTextBeginsWithQuotedPattern) {
  Result<Regex, std::string> re = build_group_regex(parse_json(R"([["a","("]])").view(), false);
  ASSERT_FALSE(re.ok());
  // rfind with start 0 can only find the text at position 0, so this is a starts-with check.
  EXPECT_EQ(re.error().rfind("invalid regex (?:(): ", 0), 0u) << re.error();
  re = build_group_regex(parse_json(R"([["a","("]])").view(), true);
  ASSERT_FALSE(re.ok());
  EXPECT_EQ(re.error().rfind("invalid regex (?i)(?:(): ", 0), 0u) << re.error();
}

struct PhraseCase {
  const char* name;
  std::string_view text;
  std::string_view strip;
  std::string_view expected;
};

class NormalizePhraseTest : public ::testing::TestWithParam<PhraseCase> {};

// From the cases: the text is trimmed, trailing characters of the strip set are removed, the
// result is trimmed again and lower-cased. Stripping works from the end only and stops at the
// first character outside the set, so "ok. ." with "." stops at the space and ends as "ok.", while
// "Thanks !" loses its mark and then its space. The set is matched by whole characters, not bytes,
// and lower-casing follows Unicode rules, picking the final sigma once the mark is gone.
TEST_P(NormalizePhraseTest, TrimsStripsAndLowerCases) {
  EXPECT_EQ(normalize_phrase(GetParam().text, GetParam().strip), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, NormalizePhraseTest,
    ::testing::Values(PhraseCase{"repeated mark", "  Thanks!!  ", "!", "thanks"},
                      PhraseCase{"empty strip set", "Done.", "", "done."},
                      PhraseCase{"only stripped characters", "...", ".", ""},
                      PhraseCase{"space stops stripping", "ok. .", ".", "ok."},
                      PhraseCase{"space in the strip set", "ok . ", ". ", "ok"},
                      PhraseCase{"several characters", "Great?!.!", "!?.", "great"},
                      PhraseCase{"inner marks kept", "a!b!", "!", "a!b"},
                      PhraseCase{"unicode spaces trimmed", "\xC2\xA0Thanks\xE3\x80\x80", "", "thanks"},
                      PhraseCase{"space before stripped mark", "Thanks !", "!", "thanks"},
                      PhraseCase{"multi-byte strip character", "Done\xE2\x80\xA6", "\xE2\x80\xA6", "done"},
                      // U+2025 shares two leading bytes with U+2026 but is another character.
                      PhraseCase{"similar multi-byte character kept", "a\xE2\x80\xA5", "\xE2\x80\xA6",
                                 "a\xE2\x80\xA5"},
                      PhraseCase{"ascii byte of a multi-byte set", "ok.", "\xE2\x80\xA6", "ok."},
                      PhraseCase{"final sigma after stripping", "ΟΔΟΣ!", "!", "οδο\xCF\x82"},
                      PhraseCase{"empty text", "", "!", ""}, PhraseCase{"white space only", " \t\n", "", ""}));

struct SetCase {
  const char* name;
  std::string_view object;
  std::string_view key;
  std::vector<std::string> expected;  // sorted
};

class StringSetTest : public ::testing::TestWithParam<SetCase> {};

// The set's iteration order is not relied on, hence the sort. Only string elements are taken and
// duplicates merge; a missing key, a non-array value or a non-object gives an empty set, and with
// a repeated key the first one is read.
TEST_P(StringSetTest, ReadsStringElements) {
  const SetCase& c = GetParam();
  const StringSet set = string_set_by_key(parse_json(c.object).view(), c.key);
  std::vector<std::string> got(set.begin(), set.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, StringSetTest,
    ::testing::Values(SetCase{"mixed elements", R"({"k":["a",1,"a",null,"b"]})", "k", {"a", "b"}},
                      SetCase{"string instead of array", R"({"k":"a"})", "k", {}},
                      SetCase{"absent key", R"({"j":["a"]})", "k", {}},
                      SetCase{"not an object", R"([["a"]])", "k", {}},
                      SetCase{"nested arrays skipped", R"({"k":[["a"],"b",{"c":"d"}]})", "k", {"b"}},
                      SetCase{"empty string kept", R"({"k":["",""]})", "k", {""}},
                      SetCase{"first of repeated keys", R"({"k":["a"],"k":["b"]})", "k", {"a"}}));

// Lookup takes a string_view directly and compares exactly, so "Thanks" is absent while "thanks"
// is present.
TEST(StringSet, LooksUpByView) {
  const StringSet set = string_set_by_key(parse_json(R"({"k":["thanks","ok"]})").view(), "k");
  const std::string_view probe = "thanks";
  EXPECT_TRUE(set.contains(probe));
  EXPECT_FALSE(set.contains(std::string_view("Thanks")));
}

}  // namespace
}  // namespace quillon::parse
