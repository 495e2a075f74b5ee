// The value rules by which readers take values out of JSON objects: kind
// checks, the integer test at the edges of the signed 64-bit range, flags,
// string lists and the errors of required members.
#include "test_lines.h"
#include "event/getters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json_value.h"

namespace quillon::event {
namespace {

using test::parse;


// An object holding `member` under the key "k", or an object without "k"
// when `member` is null.
json::JsonValue object_with(const char* member) {
  // Wrapping the member text lets one case table cover every kind plus the absent member. A null
  // member gives an object holding only "other", so "k" is missing.
  if (member == nullptr) return parse(R"({"other": 1})");
  return parse(std::string(R"({"k": )") + member + "}");
}

// The error every required getter in these tables is expected to give, whether "k" is missing or
// holds the wrong kind.
const ReadError kMissingK = ReadError::missing_key("k");

// A required getter gives the expected value, or MissingKey("k") when the
// optional rule finds nothing.
template <class T, class U>
void expect_required(const Result<T, ReadError>& required, const std::optional<U>& expected) {
  // With an expected value, the required getter must succeed with that value. Without one, it must
  // fail with exactly MissingKey("k"), so a wrongly typed member is reported as missing rather
  // than as a separate type error.
  if (expected) {
    ASSERT_TRUE(required.ok());
    EXPECT_EQ(required.value(), *expected);
  } else {
    ASSERT_FALSE(required.ok());
    EXPECT_EQ(required.error(), kMissingK);
  }
}

TEST(GetStr, OnlyJsonStringsArePresent) {
  struct Case {
    const char* member;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"5", std::nullopt},     {"null", std::nullopt},  {"true", std::nullopt},
      {"false", std::nullopt}, {"[]", std::nullopt},    {"{}", std::nullopt},
      {"[\"a\"]", std::nullopt}, {nullptr, std::nullopt}, {"\"\"", std::string()},
      {"\"abc\"", "abc"},      {R"("a\u00e9\n")", "a\xc3\xa9\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member ? c.member : "(missing)");
    // The string views read below come from obj, so it is kept in a named variable for the whole
    // iteration rather than as a temporary.
    const json::JsonValue obj = object_with(c.member);
    const std::optional<std::string_view> view = get_str(obj.view(), "k");
    EXPECT_EQ(view.has_value(), c.expected.has_value());
    if (view && c.expected) {
      EXPECT_EQ(*view, *c.expected);
    }
    EXPECT_EQ(get_opt_string(obj.view(), "k"), c.expected);
    const Result<std::string_view, ReadError> required = get_required_str(obj.view(), "k");
    expect_required(required, c.expected);
  }
}

TEST(GetStr, EmptyAsAbsentDropsOnlyTheEmptyText) {
  // Only the empty string is dropped. " " is kept untrimmed, a number is absent as before, and the
  // plain getter still returns "".
  EXPECT_EQ(get_opt_string_nonempty(object_with("\"\"").view(), "k"), std::nullopt);
  EXPECT_EQ(get_opt_string_nonempty(object_with("\" \"").view(), "k"), " ");
  EXPECT_EQ(get_opt_string_nonempty(object_with("\"x\"").view(), "k"), "x");
  EXPECT_EQ(get_opt_string_nonempty(object_with("7").view(), "k"), std::nullopt);
  EXPECT_EQ(get_opt_string(object_with("\"\"").view(), "k"), std::string());
}

TEST(Lookup, ValuesThatAreNotObjectsHoldNoMembers) {
  // Arrays, strings, null, numbers and booleans have no members, so every getter reports the key
  // as missing or gives an empty result. The array holding the string "uuid" is not searched for
  // it.
  for (const char* text : {R"(["uuid", "x"])", R"("uuid")", "null", "5", "true"}) {
    SCOPED_TRACE(text);
    const json::JsonValue value = parse(text);
    const Result<std::string_view, ReadError> str = get_required_str(value.view(), "uuid");
    ASSERT_FALSE(str.ok());
    EXPECT_EQ(str.error(), ReadError::missing_key("uuid"));
    const Result<json::JsonView, ReadError> member = get_required_member(value.view(), "uuid");
    ASSERT_FALSE(member.ok());
    EXPECT_EQ(member.error(), ReadError::missing_key("uuid"));
    EXPECT_EQ(get_str(value.view(), "uuid"), std::nullopt);
    EXPECT_FALSE(get_opt_json(value.view(), "uuid").has_value());
    EXPECT_TRUE(get_string_list(value.view(), "uuid").empty());
  }
}

TEST(GetOptI64, IntegerTestAtTheRangeEdges) {
  struct Case {
    const char* member;
    std::optional<std::int64_t> expected;
  };
  // The accepted range is exactly the signed 64-bit range: 2^63 - 1 and -2^63 pass, one step
  // beyond either end fails, and -0 reads as 0. Any fraction or exponent fails even for a whole
  // value, as 1.0 and 1E3 show. The string "5" is not a number.
  const Case cases[] = {
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0", 0},
      {"-0", 0},
      {"-3", -3},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"123456789012345678901234567890", std::nullopt},
      {"1.0", std::nullopt},
      {"1e0", std::nullopt},
      {"1E3", std::nullopt},
      {"\"5\"", std::nullopt},
      {"true", std::nullopt},
      {"null", std::nullopt},
      {"[1]", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member ? c.member : "(missing)");
    const json::JsonValue obj = object_with(c.member);
    EXPECT_EQ(get_opt_i64(obj.view(), "k"), c.expected);
    const Result<std::int64_t, ReadError> required = get_required_i64(obj.view(), "k");
    expect_required(required, c.expected);
  }
}

TEST(GetRequiredF64, AnyNumberBecomesAFloat) {
  struct Case {
    const char* member;
    std::optional<double> expected;
  };
  // Any JSON number is accepted, integer or not, even beyond the signed 64-bit range. The
  // comparison is exact, so the getter must round 18446744073709551615 to the same double as the
  // literal here.
  const Case cases[] = {
      {"3", 3.0},
      {"-2", -2.0},
      {"2.5", 2.5},
      {"1e3", 1000.0},
      {"18446744073709551615", 18446744073709551615.0},
      {"-9223372036854775808", -9223372036854775808.0},
      {"\"3\"", std::nullopt},
      {"null", std::nullopt},
      {"true", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member ? c.member : "(missing)");
    const Result<double, ReadError> got = get_required_f64(object_with(c.member).view(), "k");
    if (c.expected) {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(got.value(), *c.expected);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), kMissingK);
    }
  }
}

TEST(Flags, OnlyTheJsonLiteralsCount) {
  struct Case {
    const char* member;
    bool flag;
    std::optional<bool> tri;
  };
  // get_flag is true only for the literal true. get_tri_flag also reports the literal false, and
  // gives an empty optional for everything else, including the string "true", 1 and 0.
  const Case cases[] = {
      {"true", true, true},          {"false", false, false},       {"\"true\"", false, std::nullopt},
      {"1", false, std::nullopt},    {"0", false, std::nullopt},    {"null", false, std::nullopt},
      {"[true]", false, std::nullopt}, {"{}", false, std::nullopt}, {nullptr, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member ? c.member : "(missing)");
    const json::JsonValue obj = object_with(c.member);
    EXPECT_EQ(get_flag(obj.view(), "k"), c.flag);
    EXPECT_EQ(get_tri_flag(obj.view(), "k"), c.tri);
  }
}

TEST(GetIsError, OnlyBooleansAreAccepted) {
  struct Case {
    const char* object;
    std::optional<bool> expected;
  };
  // The key is fixed as is_error. Anything but a boolean, including a top-level array, fails with
  // MissingKey("is_error").
  const Case cases[] = {
      {R"({"is_error": true})", true},
      {R"({"is_error": false})", false},
      {R"({"is_error": "false"})", std::nullopt},
      {R"({"is_error": 0})", std::nullopt},
      {R"({"is_error": null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([true])", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    const Result<bool, ReadError> got = get_is_error(parse(c.object).view());
    if (c.expected) {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(got.value(), *c.expected);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), ReadError::missing_key("is_error"));
    }
  }
}

TEST(GetStringList, KeepsStringElementsInOrder) {
  struct Case {
    const char* member;
    std::vector<std::string> expected;
  };
  // Non-string elements, nested arrays included, are skipped, and empty strings are kept in place.
  // A member that is not an array, or is missing, gives an empty list.
  const Case cases[] = {
      {R"([1, "a", null, "b", {"c": "d"}])", {"a", "b"}},
      {R"(["", "x", ""])", {"", "x", ""}},
      {R"([["a"], "b"])", {"b"}},
      {R"([])", {}},
      {R"("a")", {}},
      {R"({"a": "b"})", {}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member ? c.member : "(missing)");
    EXPECT_EQ(get_string_list(object_with(c.member).view(), "k"), c.expected);
  }
}

TEST(IntegerList, ArrayIsPresentEvenWhenNothingPasses) {
  struct Case {
    const char* member;
    std::optional<std::vector<std::int64_t>> expected;
  };
  // The list is present whenever the member is an array, even when no element passes, and absent
  // otherwise. Elements pass by the integer rule above, so 2^63, 3.5 and "2" are skipped.
  const Case cases[] = {
      {R"([1, "2", 3.5, -4])", std::vector<std::int64_t>{1, -4}},
      {R"([9223372036854775808, 9223372036854775807])", std::vector<std::int64_t>{INT64_MAX}},
      {R"([])", std::vector<std::int64_t>{}},
      {R"(["x"])", std::vector<std::int64_t>{}},
      {R"("1")", std::nullopt},
      {R"({"0": 1})", std::nullopt},
      {"3", std::nullopt},
      {"null", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member ? c.member : "(missing)");
    EXPECT_EQ(get_opt_i64_list(object_with(c.member).view(), "k"), c.expected);
  }
}

TEST(GetOptJson, AnyKindIncludingNullIsCopied) {
  // Every kind is present, null included, and the copy compares equal to the same text parsed on
  // its own.
  for (const char* member : {"null", "0", "\"s\"", R"({"a": [1, {"b": null}]})", "[]", "false"}) {
    SCOPED_TRACE(member);
    const std::optional<json::JsonValue> got = get_opt_json(object_with(member).view(), "k");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, parse(member));
  }
  EXPECT_FALSE(get_opt_json(object_with(nullptr).view(), "k").has_value());
}

// obj is destroyed at the end of the inner block, but the copy taken from it is read afterwards.
// get_opt_json therefore gives an owning value rather than a view.
TEST(GetOptJson, CopyOutlivesTheParsedObject) {
  std::optional<json::JsonValue> copy;
  {
    const json::JsonValue obj = parse(R"({"k": {"deep": ["v"]}})");
    copy = get_opt_json(obj.view(), "k");
  }
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(*copy, parse(R"({"deep": ["v"]})"));
}

// A null member counts as present and comes back as a null view; only an absent key gives
// MissingKey.
TEST(GetRequiredMember, NullIsPresentMissingIsNot) {
  const json::JsonValue with_null = object_with("null");
  const Result<json::JsonView, ReadError> null_member = get_required_member(with_null.view(), "k");
  ASSERT_TRUE(null_member.ok());
  EXPECT_TRUE(null_member.value().is_null());
  const json::JsonValue without = object_with(nullptr);
  const Result<json::JsonView, ReadError> missing = get_required_member(without.view(), "k");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), kMissingK);
}

TEST(ContentAsList, OnlyArraysAreLists) {
  // Strings, null, numbers, objects and booleans all fail with this one message. An array gives
  // its elements in order, whatever their kinds.
  const ReadError shape = ReadError::message("message content is neither a string nor a list");
  for (const char* value : {R"("text")", "null", "3", "{}", "true"}) {
    SCOPED_TRACE(value);
    const json::JsonValue v = parse(value);
    const Result<json::JsonView::Elements, ReadError> got = content_as_list(v.view());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), shape);
  }
  const json::JsonValue array = parse(R"([1, "a", null])");
  const Result<json::JsonView::Elements, ReadError> got = content_as_list(array.view());
  ASSERT_TRUE(got.ok());
  std::vector<json::Kind> kinds;
  for (json::JsonView element : got.value()) kinds.push_back(element.kind());
  EXPECT_EQ(kinds, (std::vector<json::Kind>{json::Kind::Number, json::Kind::String, json::Kind::Null}));
}

}  // namespace
}  // namespace quillon::event
