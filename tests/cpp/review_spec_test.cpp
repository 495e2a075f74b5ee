// The review object of a mining spec: the pattern a regex format compiles,
// the members that read as absent, structured key lists, and the small
// JSON readers of the review code.
#include "mining/review_spec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_value.h"
#include "test_lines.h"

namespace quillon::mining {
namespace {

using test::parse;

// Parses the text with a fresh PatternBudget and returns the spec. A rejected spec fails the
// current test with its error text and yields a default ReviewSpec, so the caller's field checks
// still run instead of stopping.
ReviewSpec read_review(std::string_view text) {
  const json::JsonValue review = parse(text);
  PatternBudget budget;
  Result<ReviewSpec, std::string> spec = parse_review_spec(review.view(), budget);
  EXPECT_TRUE(spec.ok()) << (spec.ok() ? "" : spec.error());
  return spec.ok() ? std::move(spec).value() : ReviewSpec{};
}

// Runs the same parse as read_review but returns the error text. An accepted spec returns the
// marker "(accepted)", so an unexpected success shows up as a string mismatch in the EXPECT_EQ.
std::string review_error(std::string_view text) {
  const json::JsonValue review = parse(text);
  PatternBudget budget;
  Result<ReviewSpec, std::string> spec = parse_review_spec(review.view(), budget);
  return spec.ok() ? "(accepted)" : spec.error();
}

// Covers an empty object, members of the wrong JSON kind (an object where a list is read, plain
// strings), and roots that are not objects at all. Each must parse without error and leave all
// four lists empty.
TEST(ReviewSpec, MembersOfOtherKindsReadAsAbsent) {
  for (std::string_view text : {R"({})", R"({"regex_formats": {}, "structured_formats": "x", "surfaces": "typed"})",
                                R"([1, 2])", "null", "5"}) {
    const ReviewSpec spec = read_review(text);
    EXPECT_TRUE(spec.regex_formats.empty()) << text;
    EXPECT_TRUE(spec.structured_formats.empty()) << text;
    EXPECT_TRUE(spec.surfaces.empty()) << text;
    EXPECT_TRUE(spec.callable_formats.empty()) << text;
  }
}

TEST(ReviewSpec, SurfacesKeepTheirStringsOnce) {
  // The number 3 is dropped and the second "typed" collapses into the first, because surfaces is a
  // StringSet; only set equality is checked, not order.
  const ReviewSpec spec = read_review(R"({"surfaces": ["typed", 3, "vantor", "typed", "elsewhere"]})");
  EXPECT_EQ(spec.surfaces, (StringSet{"typed", "vantor", "elsewhere"}));
}

TEST(RegexFormat, PatternTakesOnlyUsableGroupEntries) {
  // Only the first pair contributes. ["x", 5] has a non-string pattern and "y" is not a pair. The
  // kept pattern is wrapped in (?:...), join defaults to a single space, and the group numbers and
  // comment_groups stay unset when not given.
  const ReviewSpec spec = read_review(R"js({"regex_formats": [
      {"name": "lines", "groups": [["file", "(\\S+):(\\d+)"], ["x", 5], "y"]}]})js");
  ASSERT_EQ(spec.regex_formats.size(), 1u);
  const ReviewRegexFormat& format = spec.regex_formats[0];
  EXPECT_EQ(format.name, "lines");
  EXPECT_EQ(format.regex.pattern(), "(?:(\\S+):(\\d+))");
  EXPECT_EQ(format.join, " ");
  EXPECT_FALSE(format.file_group || format.line_start_group || format.line_end_group);
  EXPECT_TRUE(format.comment_groups.empty());
}

// One flag case: a suffix for the test name, the JSON members spliced into the format object, and
// the pattern that must be compiled from them.
struct FlagCase {
  const char* name;
  std::string_view members;
  std::string_view pattern;
};

class RegexFormatFlagTest : public ::testing::TestWithParam<FlagCase> {};

TEST_P(RegexFormatFlagTest, PrefixesFollowTheLiteralTrue) {
  // The raw prefix ends in a comma and a space, so each members string is spliced in as the
  // remaining keys of the single format object before the closing braces.
  const ReviewSpec spec = read_review(R"({"regex_formats": [{"name": "f", "groups": [["a", "x"]], )" +
                                      std::string(GetParam().members) + "}]}");
  ASSERT_EQ(spec.regex_formats.size(), 1u);
  EXPECT_EQ(spec.regex_formats[0].regex.pattern(), GetParam().pattern);
}

// When both flags are set, (?m) comes before (?i). Only the JSON literal true turns a flag on; the
// string "yes" and the number 1 leave just the wrapped pattern.
INSTANTIATE_TEST_SUITE_P(
    Flags, RegexFormatFlagTest,
    ::testing::Values(FlagCase{"Both", R"("ignore_case": true, "multiline": true)", "(?m)(?i)(?:x)"},
                      FlagCase{"Multiline", R"("multiline": true)", "(?m)(?:x)"},
                      FlagCase{"IgnoreCase", R"("ignore_case": true)", "(?i)(?:x)"},
                      FlagCase{"NotLiteralTrue", R"("multiline": "yes", "ignore_case": 1)", "(?:x)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegexFormat, EmptyGroupsMatchTheEmptyTextEverywhere) {
  // With no groups the pattern is the empty string rather than "(?:)". An empty pattern matches at
  // every position, so "ab" yields 3 empty matches: before a, between a and b, and after b.
  const ReviewSpec spec = read_review(R"({"regex_formats": [{"name": "f", "groups": []}]})");
  ASSERT_EQ(spec.regex_formats.size(), 1u);
  EXPECT_EQ(spec.regex_formats[0].regex.pattern(), "");
  EXPECT_EQ(spec.regex_formats[0].regex.captures_all("ab").size(), 3u);
}

TEST(RegexFormat, GroupNumbersAndJoin) {
  // In format a, -1, 1.0 and "2" are not unsigned integers, so all three group numbers are absent.
  // comment_groups keeps 3, 2, 3 and the max uint64 in order with the duplicate, and drops "4", -1
  // and 1e0; the explicit empty join is kept. In format b, 0 and the max uint64 are accepted and
  // null reads as absent. An object is not a list, and a non-string join falls back to a space.
  const ReviewSpec spec = read_review(R"({"regex_formats": [
      {"name": "a", "groups": [], "file_group": -1, "line_start_group": 1.0, "line_end_group": "2",
       "comment_groups": [3, "4", -1, 2, 3, 1e0, 18446744073709551615], "join": ""},
      {"name": "b", "groups": [], "file_group": 0, "line_start_group": null, "line_end_group": 18446744073709551615,
       "comment_groups": {"0": 1}, "join": 5}]})");
  ASSERT_EQ(spec.regex_formats.size(), 2u);
  const ReviewRegexFormat& a = spec.regex_formats[0];
  EXPECT_FALSE(a.file_group || a.line_start_group || a.line_end_group);
  EXPECT_EQ(a.comment_groups, (std::vector<std::uint64_t>{3, 2, 3, 18446744073709551615u}));
  EXPECT_EQ(a.join, "");
  const ReviewRegexFormat& b = spec.regex_formats[1];
  EXPECT_EQ(b.file_group, 0u);
  EXPECT_FALSE(b.line_start_group);
  EXPECT_EQ(b.line_end_group, 18446744073709551615u);
  EXPECT_TRUE(b.comment_groups.empty());
  EXPECT_EQ(b.join, " ");
}

TEST(RegexFormat, ErrorsInReadingOrder) {
  // The first problem in reading order is reported: name before groups, and the compile error of
  // "(" before the bad file_group is looked at. The last case shows regex_formats being read
  // before structured_formats, even though structured_formats comes first in the text: the
  // nameless structured entry never gets to report.
  EXPECT_EQ(review_error(R"({"regex_formats": [{"groups": "x"}]})"), "conf stage missing string 'name'");
  EXPECT_EQ(review_error(R"({"regex_formats": [{"name": "f", "groups": null}]})"), "conf stage missing array 'groups'");
  EXPECT_EQ(review_error(R"({"regex_formats": [{"name": "f", "groups": [["a", "("]], "file_group": "x"}]})"),
            "invalid review regex (?:(): missing ): (?:()");
  // The repetition count is rejected with the regex engine's own message, quoted after the wrapped
  // pattern.
  EXPECT_EQ(review_error(R"({"regex_formats": [{"name": "f", "groups": [["a", "a{2000}"]]}]})"),
            "invalid review regex (?:a{2000}): invalid repetition size: {2000}");
  EXPECT_EQ(review_error(R"({"structured_formats": [{"name": "s"}, {}], "regex_formats": [{"name": "f"}]})"),
            "conf stage missing array 'groups'");
}

TEST(StructuredFormat, KeyListsKeepTheirStringsInOrder) {
  // Key lists keep only strings, in order and with duplicates, unlike surfaces. A non-array such
  // as "line" gives an empty list, and a format with only a name is accepted with every list
  // empty.
  const ReviewSpec spec = read_review(R"({"structured_formats": [
      {"name": "s", "file_keys": ["path", 1, "file", "path"], "line_keys": "line", "comment_keys": ["body"],
       "fix_keys": [null, "fix"], "finding_keys": []},
      {"name": "only-name"}]})");
  ASSERT_EQ(spec.structured_formats.size(), 2u);
  const StructuredFormat& s = spec.structured_formats[0];
  EXPECT_EQ(s.file_keys, (std::vector<std::string>{"path", "file", "path"}));
  EXPECT_TRUE(s.line_keys.empty());
  EXPECT_EQ(s.comment_keys, std::vector<std::string>{"body"});
  EXPECT_EQ(s.fix_keys, std::vector<std::string>{"fix"});
  EXPECT_TRUE(s.finding_keys.empty());
  EXPECT_EQ(spec.structured_formats[1].name, "only-name");
  EXPECT_TRUE(spec.structured_formats[1].comment_keys.empty());
  // A name that is not a string rejects structured formats too, even after a valid earlier entry.
  EXPECT_EQ(review_error(R"({"structured_formats": [{"name": "s"}, {"name": ["t"]}]})"),
            "conf stage missing string 'name'");
}

TEST(ReviewJsonReaders, OptionalUnsigned) {
  // Only a JSON integer from 0 to 2^64-1 is read. 18446744073709551616 overflows, -1 is negative,
  // 1.0 and 2e0 are floating forms, and "1", null and a missing key all give nullopt.
  const json::JsonValue v = parse(R"({"a": 0, "b": 18446744073709551615, "c": 18446744073709551616,
                                            "d": -1, "e": 1.0, "f": "1", "g": null, "h": 2e0})");
  EXPECT_EQ(optional_unsigned_by_key(v.view(), "a"), 0u);
  EXPECT_EQ(optional_unsigned_by_key(v.view(), "b"), 18446744073709551615u);
  for (std::string_view key : {"c", "d", "e", "f", "g", "h", "absent"}) {
    EXPECT_FALSE(optional_unsigned_by_key(v.view(), key)) << key;
  }
  // An array root has no keys, so even "0" is not found.
  EXPECT_FALSE(optional_unsigned_by_key(parse("[0]").view(), "0"));
}

TEST(ReviewJsonReaders, StringList) {
  // Non-string elements are dropped while order and duplicates are kept; a member that is not an
  // array, or is missing, gives an empty vector.
  const json::JsonValue v = parse(R"({"a": ["x", 1, "y", "x"], "b": "x"})");
  EXPECT_EQ(string_list_by_key(v.view(), "a"), (std::vector<std::string>{"x", "y", "x"}));
  EXPECT_TRUE(string_list_by_key(v.view(), "b").empty());
  EXPECT_TRUE(string_list_by_key(v.view(), "c").empty());
}

TEST(ReviewJsonReaders, FirstPresentKeyPassesOverNull) {
  const json::JsonValue v = parse(R"({"comment": null, "body": "x", "empty": ""})");
  // Keys are tried in order and a null value counts as absent, so "comment" is passed over for
  // "body".
  const std::optional<json::JsonView> body = first_present_key(v.view(), {"comment", "body"});
  ASSERT_TRUE(body);
  EXPECT_EQ(body->string(), "x");
  // An empty string is present, so "empty" wins over the later "body".
  const std::optional<json::JsonView> empty = first_present_key(v.view(), {"empty", "body"});
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->string(), "");
  EXPECT_FALSE(first_present_key(v.view(), {"comment", "missing"}));
  // An empty key list and a non-object root both give nullopt.
  EXPECT_FALSE(first_present_key(v.view(), {}));
  EXPECT_FALSE(first_present_key(parse(R"(["body"])").view(), {"body"}));
}

}  // namespace
}  // namespace quillon::mining
