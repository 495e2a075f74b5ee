// Unit tests of the JSON layer through its public header: document order,
// number texts, integer limits, string escapes, error positions, nesting
// limits, lifetime of owned values, compact text and the builder.
#include "support/json_value.h"

#include <gtest/gtest.h>

#include <cmath>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillon::json {
namespace {

// Parses with the given parser and records a non-fatal failure that carries the error text, so one
// bad case does not stop the loop it runs in. On failure it returns a default JsonValue, which the
// equality test at the end of this file shows compares equal to null. The ternary keeps error()
// from being called on a result that succeeded.
JsonValue must_parse(Parser& parser, std::string_view text) {
  auto got = parser.parse(text);
  EXPECT_TRUE(got.ok()) << text << ": " << (got.ok() ? "" : got.error().text());
  if (!got.ok()) return JsonValue();
  return std::move(got).value();
}

// Each call builds a fresh Parser, so documents made this way never share a parser with one
// another.
JsonValue must_parse(std::string_view text) {
  Parser parser;
  return must_parse(parser, text);
}

// Collects member keys in iteration order. For arrays and scalars, members() yields nothing, so
// the result is empty.
std::vector<std::string> keys_of(JsonView v) {
  std::vector<std::string> keys;
  for (auto [k, value] : v.members()) keys.emplace_back(k);
  return keys;
}

TEST(JsonObjectTest, KeepsMembersInDocumentOrder) {
  const JsonValue doc = must_parse(R"({"zeta": 1, "alpha": {"y": 2, "x": 3, "b": 4}, "mid": [], "a": null})");
  const JsonView root = doc.view();
  ASSERT_TRUE(root.is_object());
  EXPECT_EQ(root.size(), 4u);
  EXPECT_EQ(keys_of(root), (std::vector<std::string>{"zeta", "alpha", "mid", "a"}));
  EXPECT_EQ(keys_of(*root.get("alpha")), (std::vector<std::string>{"y", "x", "b"}));
  EXPECT_EQ(root.get("alpha")->get("x")->as_i64(), 3);
  EXPECT_TRUE(root.get("a")->is_null());
  EXPECT_FALSE(root.get("missing").has_value());
  // get() looks only at direct members: "x" exists solely inside "alpha".
  EXPECT_FALSE(root.get("x").has_value()) << "lookup must not descend into nested objects";
}

TEST(JsonObjectTest, RepeatedKeyFindsTheFirstMember) {
  const struct {
    const char* text;
    std::int64_t expected;
  } cases[] = {
      {R"({"a": 1, "a": 2})", 1},
      {R"({"b": 0, "a": 7, "c": {"a": 9}, "a": 8})", 7},
      {R"({"a": {"a": 5}, "a": 6})", -1},
  };
  // An expected value of -1 marks the case whose first "a" is an object, so that case checks the
  // kind instead of a number.
  for (const auto& c : cases) {
    const JsonValue doc = must_parse(c.text);
    const auto a = doc.view().get("a");
    ASSERT_TRUE(a.has_value()) << c.text;
    if (c.expected >= 0) {
      EXPECT_EQ(a->as_i64(), c.expected) << c.text;
    } else {
      EXPECT_TRUE(a->is_object()) << c.text;
    }
  }
  // Repeated keys are not merged, so size() counts both members even though lookup only reaches
  // the first.
  EXPECT_EQ(must_parse(R"({"a": 1, "a": 2})").view().size(), 2u) << "both members are kept";
}

TEST(JsonArrayTest, ElementsInOrderAcrossNestedContainers) {
  const JsonValue doc = must_parse(R"([1, [2, [3]], {"k": [4]}, "s", true, false, null])");
  std::vector<Kind> kinds;
  // Only top-level elements are visited: [2, [3]] and {"k": [4]} each count once, as Array and
  // Object. true and false are separate kinds.
  for (JsonView e : doc.view().elements()) kinds.push_back(e.kind());
  EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Number, Kind::Array, Kind::Object, Kind::String, Kind::True,
                                      Kind::False, Kind::Null}));
  EXPECT_EQ(doc.view().size(), 7u);
  EXPECT_EQ(doc.view().get("k"), std::nullopt) << "arrays have no members";
  // members() on an array is an empty range, so begin equals end.
  EXPECT_EQ(doc.view().members().begin(), doc.view().members().end());
}

TEST(JsonScalarTest, ScalarsHaveNoChildren) {
  // A number, a string, a literal and null all report size 0, have empty elements() and find no
  // member.
  for (const char* text : {"1", "\"x\"", "true", "null"}) {
    const JsonValue v = must_parse(text);
    EXPECT_EQ(v.view().size(), 0u) << text;
    EXPECT_EQ(v.view().elements().begin(), v.view().elements().end()) << text;
    EXPECT_FALSE(v.view().get("x").has_value()) << text;
  }
}

// Every number keeps the text it was written with, both as the whole
// document and inside containers.
TEST(JsonNumberTest, KeepsSourceText) {
  // Cases include -0, a zero fraction, upper-case and signed exponents, integers beyond 64 bits
  // and a value beyond double range. Each must come back byte for byte.
  const char* const numbers[] = {"0",    "-0",     "1.0",   "1e3",        "1E+2",
                                 "-1.5e-7", "0.000", "123456789012345678901234567890",
                                 "18446744073709551616", "1.7976931348623157e309"};
  for (const char* n : numbers) {
    EXPECT_EQ(must_parse(n).view().number_text(), n);
    const JsonValue in_array = must_parse(std::string("[ ") + n + " ]");
    EXPECT_EQ(in_array.view().elements().begin().operator*().number_text(), n);
    const JsonValue in_object = must_parse(std::string("{\"n\":") + n + "}");
    EXPECT_EQ(in_object.view().get("n")->number_text(), n);
    // Compact text writes the stored number text, so "1E+2" is emitted as {"n":1E+2}.
    EXPECT_EQ(to_compact_text(in_object.view()), std::string("{\"n\":") + n + "}");
  }
}

// A nullopt expected means as_i64 must refuse the text.
struct I64Case {
  const char* text;
  std::optional<std::int64_t> expected;
};

class JsonI64Test : public ::testing::TestWithParam<I64Case> {};

// Each text is checked both as the whole document and as the only element of an array.
TEST_P(JsonI64Test, IntegerTestAtTheLimits) {
  const I64Case& c = GetParam();
  EXPECT_EQ(must_parse(c.text).view().as_i64(), c.expected) << c.text;
  EXPECT_EQ(must_parse(std::string("[") + c.text + "]").view().elements().begin().operator*().as_i64(), c.expected)
      << c.text;
}

// 9223372036854775807 is accepted and one more is refused; -9223372036854775808 is accepted and
// one less is refused. 18446744073709551615 is refused even though it fits unsigned 64 bits. Any
// fraction or exponent is refused even when integral ("1.0", "1e3", "-0.0"), while "-0" gives 0.
// Strings and literals give nothing.
INSTANTIATE_TEST_SUITE_P(
    All, JsonI64Test,
    ::testing::Values(I64Case{"0", 0}, I64Case{"-0", 0}, I64Case{"42", 42}, I64Case{"-42", -42},
                      I64Case{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
                      I64Case{"9223372036854775808", std::nullopt},
                      I64Case{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
                      I64Case{"-9223372036854775809", std::nullopt},
                      I64Case{"18446744073709551615", std::nullopt}, I64Case{"18446744073709551616", std::nullopt},
                      I64Case{"1.0", std::nullopt}, I64Case{"1e3", std::nullopt}, I64Case{"-0.0", std::nullopt},
                      I64Case{"\"1\"", std::nullopt}, I64Case{"true", std::nullopt}, I64Case{"null", std::nullopt}));

// "-0" counts as NonNegative. Unsigned texts stay integral up to 18446744073709551615 and become
// Float one above; negatives stay integral down to -9223372036854775808. A dot or exponent always
// makes Float, as "1e0" shows.
TEST(JsonNumberTest, ClassifiesByText) {
  const struct {
    const char* text;
    Number::Type type;
  } cases[] = {
      {"0", Number::Type::NonNegative},
      {"-0", Number::Type::NonNegative},
      {"18446744073709551615", Number::Type::NonNegative},
      {"18446744073709551616", Number::Type::Float},
      {"-1", Number::Type::Negative},
      {"-9223372036854775808", Number::Type::Negative},
      {"-9223372036854775809", Number::Type::Float},
      {"1.0", Number::Type::Float},
      {"1e0", Number::Type::Float},
  };
  for (const auto& c : cases) EXPECT_EQ(number_from_text(c.text).type, c.type) << c.text;
  // Each type fills its own field: u for NonNegative, i for Negative, f for Float.
  EXPECT_EQ(number_from_text("18446744073709551615").u, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(number_from_text("-9223372036854775808").i, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(number_from_text("2.5e-1").f, 0.25);
  // as_f64 accepts integer and exponent texts alike but refuses a string holding digits.
  EXPECT_EQ(must_parse("1e3").view().as_f64(), 1000.0);
  EXPECT_EQ(must_parse("-7").view().as_f64(), -7.0);
  EXPECT_EQ(must_parse("\"7\"").view().as_f64(), std::nullopt);
  // Out-of-range texts saturate the way strtod does, whatever the locale.
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(number_from_text("1e400").f, inf);
  EXPECT_EQ(number_from_text("-1e400").f, -inf);
  EXPECT_EQ(number_from_text("1e-400").f, 0.0);
  // -1e-400 underflows to -0.0, which compares equal to 0.0, so signbit is what shows the sign
  // survived.
  EXPECT_TRUE(std::signbit(number_from_text("-1e-400").f));
  // A 30-digit integer too large for 64 bits falls back to the nearest double.
  EXPECT_EQ(number_from_text("123456789012345678901234567890").f, 1.2345678901234568e29);
}

// name becomes the test-name suffix through the generator lambda in the instantiation.
struct StringCase {
  const char* name;
  std::string json;     // a JSON string literal
  std::string decoded;  // its value
};

class JsonStringTest : public ::testing::TestWithParam<StringCase> {};

// The same literal is decoded alike as the whole document, as an array
// element, as a member value and as a key.
TEST_P(JsonStringTest, DecodesEscapes) {
  const StringCase& c = GetParam();
  EXPECT_EQ(must_parse(c.json).view().string(), c.decoded);
  EXPECT_EQ((*must_parse("[" + c.json + "]").view().elements().begin()).string(), c.decoded);
  // The same literal is used as key and as value, so the object has one member whose key and value
  // must decode alike.
  const JsonValue obj = must_parse("{" + c.json + ":" + c.json + "}");
  ASSERT_EQ(keys_of(obj.view()).size(), 1u);
  EXPECT_EQ(keys_of(obj.view())[0], c.decoded);
  // Lookup takes the decoded key, not the escaped source text.
  ASSERT_TRUE(obj.view().get(c.decoded).has_value());
  EXPECT_EQ(obj.view().get(c.decoded)->string(), c.decoded);
}

INSTANTIATE_TEST_SUITE_P(
    All, JsonStringTest,
    ::testing::Values(StringCase{"plain", R"("abc")", "abc"}, StringCase{"empty", R"("")", ""},
                      StringCase{"latin", R"("caf\u00e9")", "caf\xC3\xA9"},
                      StringCase{"upper_hex", R"("\u00E9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
                      StringCase{"surrogate_pair", R"("\ud83d\ude00!")", "\xF0\x9F\x98\x80!"},
                      StringCase{"raw_utf8", "\"\xE2\x80\x83\xF0\x9F\x98\x80\"", "\xE2\x80\x83\xF0\x9F\x98\x80"},
                      StringCase{"simple_escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
                      StringCase{"nul", R"("a\u0000b")", std::string("a\0b", 3)},
                      StringCase{"long", "\"" + std::string(300, 'x') + "\\n\"", std::string(300, 'x') + "\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Line and column locate the error; the two columns bound where it may be reported.
struct ErrorCase {
  const char* name;
  std::string text;
  std::size_t line;
  std::size_t min_column;  // the error may be reported at the offending
  std::size_t max_column;  // byte or, at the end of input, just past it
};

class JsonErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Beyond position, this checks that the message is non-empty and that text() begins with the
// message followed by " at line L column C".
TEST_P(JsonErrorTest, ReportsWhere) {
  const ErrorCase& c = GetParam();
  Parser parser;
  const auto got = parser.parse(c.text);
  ASSERT_FALSE(got.ok()) << c.text;
  const ParseError& e = got.error();
  EXPECT_FALSE(e.message.empty());
  EXPECT_EQ(e.line, c.line) << e.text();
  EXPECT_GE(e.column, c.min_column) << e.text();
  EXPECT_LE(e.column, c.max_column) << e.text();
  const std::string where = " at line " + std::to_string(e.line) + " column " + std::to_string(e.column);
  // rfind with start 0 matches only at position 0, so this is a prefix test.
  EXPECT_EQ(e.text().rfind(e.message + where, 0), 0u) << e.text();
}

// Columns count bytes from 1 on each line. In {"a":} the '}' is byte 6, and in "third_line" the
// '}' is byte 8 of "  \"b\": }". "after_crlf" shows CR LF counts as one line break. Empty input
// reports column 0. Invalid or overlong UTF-8 is reported at the first bad byte.
INSTANTIATE_TEST_SUITE_P(
    All, JsonErrorTest,
    ::testing::Values(ErrorCase{"missing_value", R"({"a":})", 1, 6, 6},
                      ErrorCase{"unclosed_array", "[1,2", 1, 4, 5},
                      ErrorCase{"missing_colon", R"({"a" 1})", 1, 6, 6},
                      ErrorCase{"empty", "", 1, 0, 0},
                      ErrorCase{"only_space", "  ", 1, 2, 3},
                      ErrorCase{"cut_literal", "tru", 1, 3, 4},
                      ErrorCase{"cut_literal_in_array", "[tru", 1, 4, 5},
                      ErrorCase{"wrong_literal", "[nulL]", 1, 2, 5},
                      ErrorCase{"lone_surrogate", R"("\ud800")", 1, 2, 8},
                      ErrorCase{"lone_surrogate_in_array", R"(["\ud800"])", 1, 3, 9},
                      ErrorCase{"lone_low_surrogate", R"(["\udc00"])", 1, 3, 9},
                      ErrorCase{"trailing_after_array", "[1]x", 1, 4, 4},
                      ErrorCase{"second_document", "{} {}", 1, 4, 4},
                      ErrorCase{"invalid_byte", "[\"a\xFF\"]", 1, 4, 4},
                      ErrorCase{"overlong_utf8", "{\"k\xC0\xAF\":1}", 1, 4, 4},
                      ErrorCase{"encoded_surrogate", "\"\xED\xA0\x80\"", 1, 2, 2},
                      ErrorCase{"raw_newline_in_string", "[\"a\nb\"]", 1, 4, 4},
                      ErrorCase{"bad_escape", R"(["\x"])", 1, 3, 4},
                      ErrorCase{"leading_zero", "[01]", 1, 2, 3},
                      ErrorCase{"bare_dot", "[1.]", 1, 2, 4},
                      ErrorCase{"plus_sign", "[+1]", 1, 2, 2},
                      ErrorCase{"nan", "[NaN]", 1, 2, 2},
                      ErrorCase{"trailing_comma", "[1,]", 1, 4, 4},
                      ErrorCase{"key_not_string", "{1:2}", 1, 2, 2},
                      ErrorCase{"single_quotes", "['a']", 1, 2, 2},
                      ErrorCase{"third_line", "{\n  \"a\": 1,\n  \"b\": }", 3, 8, 8},
                      ErrorCase{"after_crlf", "[1,\r\n x]", 2, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// The excerpt holds input text near the error, and text() repeats it.
TEST(JsonErrorTest, ExcerptShowsTheInputAroundTheError) {
  Parser parser;
  const auto got = parser.parse(R"({"key": [1, 2, oops]})");
  ASSERT_FALSE(got.ok());
  EXPECT_NE(got.error().excerpt.find("oops"), std::string::npos) << got.error().text();
  EXPECT_NE(got.error().text().find("oops"), std::string::npos) << got.error().text();
}

// Depth 2 gives "[[]]".
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Depth 2 gives {"a":{"a":1}}.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

TEST(JsonNestingTest, AcceptsUpTo1024Levels) {
  Parser parser;
  const JsonValue arrays = must_parse(parser, nested_arrays(1024));
  JsonView v = arrays.view();
  std::size_t depth = 0;
  // The loop descends through one-element arrays and stops at the empty innermost array. That is
  // 1023 steps, so depth + 1 counts all 1024 levels.
  while (v.is_array() && v.size() == 1) {
    v = *v.elements().begin();
    ++depth;
  }
  EXPECT_EQ(depth + 1, 1024u);
  // Objects share the same limit, each level adding one "{\"a\":".
  EXPECT_TRUE(parser.parse(nested_objects(1024)).ok());
}

TEST(JsonNestingTest, DeeperNestingFailsCleanly) {
  Parser parser;
  const std::string texts[] = {
      nested_arrays(1025),
      nested_objects(1025),
      std::string(100000, '['),
      nested_arrays(200000),
      std::string(100000, '[') + "{\"a\":" + std::string(100000, ']'),
  };
  for (const std::string& text : texts) {
    const auto got = parser.parse(text);
    ASSERT_FALSE(got.ok()) << text.substr(0, 20);
    EXPECT_EQ(got.error().line, 1u);
    EXPECT_GE(got.error().column, 1u);
    EXPECT_LE(got.error().column, text.size() + 1);
  }
  // The parser that refused these inputs is reused on valid input.
  EXPECT_TRUE(parser.parse("[1]").ok()) << "the parser is usable after refusing deep input";
}

TEST(JsonLifetimeTest, OwnedValueOutlivesLaterParsesAndTheParser) {
  // Held in an optional so the parser can be destroyed partway through the test.
  std::optional<Parser> parser(std::in_place);
  const JsonValue first = must_parse(*parser, R"({"name": "first", "list": [1, 2, 3]})");
  // to_owned makes the "list" subtree a value of its own, checked after the parser is gone.
  const JsonValue member = first.view().get("list")->to_owned();
  const JsonView first_view = first.view();
  // Fifty more parses with growing padding, each followed by a failing one, give the parser
  // chances to reuse storage the first document might share.
  for (int i = 0; i < 50; ++i) {
    (void)must_parse(*parser, R"({"name": "other", "list": ["x", "y"], "pad": ")" + std::string(i * 10, 'p') + "\"}");
    (void)parser->parse("[1,");
  }
  // Once the parser is destroyed, the earlier view, the owned copy and the first value must all
  // still read the original text.
  parser.reset();
  EXPECT_EQ(first_view.get("name")->string(), "first");
  EXPECT_EQ(to_compact_text(member.view()), "[1,2,3]");
  EXPECT_EQ(to_compact_text(first.view()), R"({"name":"first","list":[1,2,3]})");
}

TEST(JsonLifetimeTest, InPlaceParseCopiesWhatItKeeps) {
  Parser parser;
  std::string buffer = R"({"s": "text", "n": 12.5, "k\u00e9": ["a"]})";
  const std::size_t size = buffer.size();
  // Spaces are appended up to Parser::padding() beyond the view. The view passed in covers only
  // the JSON text.
  buffer.append(Parser::padding(), ' ');
  auto got = parser.parse_in_place(std::string_view(buffer.data(), size));
  ASSERT_TRUE(got.ok()) << got.error().text();
  const JsonValue value = std::move(got).value();
  // Overwriting and freeing the buffer means the value passes only if it holds its own copies of
  // strings, numbers and keys.
  std::fill(buffer.begin(), buffer.end(), '#');
  buffer.clear();
  buffer.shrink_to_fit();
  // The escaped key comes back as raw UTF-8 in compact text.
  EXPECT_EQ(to_compact_text(value.view()), "{\"s\":\"text\",\"n\":12.5,\"k\xC3\xA9\":[\"a\"]}");
}

TEST(JsonLifetimeTest, ValueMayBeReadAndReleasedOnAnotherThread) {
  JsonValue value;
  {
    Parser parser;
    value = must_parse(parser, R"([{"a": "b"}, 2])");
  }
  std::string seen;
  // The parser is destroyed before the value moves into the thread, so reading and releasing
  // happen where the parser never ran.
  std::thread reader([v = std::move(value), &seen]() mutable {
    seen = to_compact_text(v.view());
    // Assigning an empty value releases the document on the reader thread.
    v = JsonValue();
  });
  reader.join();
  EXPECT_EQ(seen, R"([{"a":"b"},2])");
}

TEST(JsonParserTest, RecoversAfterAnErrorInsideAContainer) {
  Parser parser;
  // Failures come from input cut inside nested arrays, a bad token deep in an object and an
  // invalid byte in a string. After each, the same parser must produce a correct document.
  for (const char* bad : {"[1,[2,", R"({"a": {"b": [1, x]}})", "[\"\xFF\"]"}) {
    ASSERT_FALSE(parser.parse(bad).ok()) << bad;
    const JsonValue good = must_parse(parser, R"([3, {"c": 4}])");
    EXPECT_EQ(to_compact_text(good.view()), R"([3,{"c":4}])") << "after " << bad;
  }
}

TEST(JsonCompactTextTest, WritesCompactTextThatParsesBack) {
  const struct {
    std::string text;
    std::string compact;
  } cases[] = {
      {" { \"a\" : [ 1 , 2.50 , -0 ] , \"b\" : { } , \"c\" : [ ] } ", R"({"a":[1,2.50,-0],"b":{},"c":[]})"},
      {"[true,false,null]", "[true,false,null]"},
      {R"("\/\u00e9")", "\"/\xC3\xA9\""},
      {R"("q\"b\\n\n\t\r\b\f")", R"("q\"b\\n\n\t\r\b\f")"},
      {R"("\u0001\u001f\u007f")", "\"\\u0001\\u001f\x7f\""},
      {R"({"k\"ey":"v"})", R"({"k\"ey":"v"})"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"\"\xF0\x9F\x98\x80\"", "\"\xF0\x9F\x98\x80\""},
  };
  Parser parser;
  for (const auto& c : cases) {
    const JsonValue v = must_parse(parser, c.text);
    const std::string compact = to_compact_text(v.view());
    EXPECT_EQ(compact, c.compact) << c.text;
    // Reparsing the compact text must give an equal value and the same text again, so compact
    // output is stable.
    const JsonValue again = must_parse(parser, compact);
    EXPECT_TRUE(again == v) << c.text;
    EXPECT_EQ(to_compact_text(again.view()), compact);
  }
}

TEST(JsonEqualityTest, ComparesKindsTextsAndOrder) {
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {R"({"a":1,"b":[2]})", R"( { "a" : 1 , "b" : [ 2 ] } )", true},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", false},
      {"1", "1.0", false},
      {"[1,2]", "[1,2,3]", false},
      {"[1,[2]]", "[1,[3]]", false},
      {"true", "false", false},
      {"\"\\u0041\"", "\"A\"", true},
      {"{}", "[]", false},
      {"null", "null", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(must_parse(c.a) == must_parse(c.b), c.equal) << c.a << " vs " << c.b;
  }
  // A default-constructed value is null and equals a parsed null.
  EXPECT_TRUE(JsonValue() == must_parse("null"));
  EXPECT_EQ(JsonValue().kind(), Kind::Null);
}

// Compares two flat node arrays index by index: kind and end always, count only for containers,
// and text only for strings and numbers. The ASSERT on size returns from this helper alone, and
// the caller goes on.
void expect_same_nodes(const Document& a, const Document& b) {
  ASSERT_EQ(a.nodes().size(), b.nodes().size());
  for (std::size_t i = 0; i < a.nodes().size(); ++i) {
    const Node& x = a.nodes()[i];
    const Node& y = b.nodes()[i];
    EXPECT_EQ(x.kind, y.kind) << "node " << i;
    EXPECT_EQ(x.end, y.end) << "node " << i;
    if (x.kind == Kind::Array || x.kind == Kind::Object) {
      EXPECT_EQ(x.count, y.count) << "node " << i;
    }
    if (x.kind == Kind::String || x.kind == Kind::Number) {
      EXPECT_EQ(a.text_at(x), b.text_at(y)) << "node " << i;
    }
  }
}

// Every begin_object or begin_array is closed by end_container, and each object member is preceded
// by key(). The trailing repeated "a" is kept, as the parser keeps it.
TEST(JsonBuilderTest, BuildsWhatTheParserWould) {
  const std::string text = R"({"a":[1,"x",null,true,false,{},[]],"b":{"c":-0.5,"d":{"e":[[]]}},"a":"dup"})";
  const JsonValue parsed = must_parse(text);

  DocumentBuilder b;
  b.begin_object();
  b.key("a");
  b.begin_array();
  b.number_text("1");
  b.string("x");
  b.null();
  b.boolean(true);
  b.boolean(false);
  b.begin_object();
  b.end_container();
  b.begin_array();
  b.end_container();
  b.end_container();
  b.key("b");
  b.begin_object();
  b.key("c");
  b.number_text("-0.5");
  b.key("d");
  b.begin_object();
  b.key("e");
  b.begin_array();
  b.begin_array();
  b.end_container();
  b.end_container();
  b.end_container();
  b.end_container();
  b.key("a");
  b.string("dup");
  b.end_container();
  const auto built = b.finish();

  const JsonValue built_value(built, 0);
  EXPECT_TRUE(built_value == parsed);
  // The source has no white space, so compact output must equal it exactly.
  EXPECT_EQ(to_compact_text(built->root()), text);
  expect_same_nodes(*built, *parsed.view().document());
  // The duplicate "a" counts, giving three root members.
  EXPECT_EQ(built->root().size(), 3u);
  EXPECT_EQ(built->root().get("b")->size(), 2u);
}

// value() copies a whole subtree from another document, nested containers included, into the one
// being built.
TEST(JsonBuilderTest, CopiesValuesOfOtherDocuments) {
  const JsonValue source = must_parse(R"({"obj": {"x": 1, "y": [2, {"z": 3}]}, "arr": [4, "5"], "s": "t"})");
  const JsonView root = source.view();

  DocumentBuilder b;
  b.begin_object();
  b.key("copied");
  b.value(*root.get("obj"));
  b.key("after");
  b.value(*root.get("arr"));
  b.key("scalar");
  b.value(*root.get("s"));
  b.end_container();
  const auto doc = b.finish();

  const std::string expected = R"({"copied":{"x":1,"y":[2,{"z":3}]},"after":[4,"5"],"scalar":"t"})";
  EXPECT_EQ(to_compact_text(doc->root()), expected);
  EXPECT_EQ(doc->root().size(), 3u);
  EXPECT_EQ(doc->root().get("copied")->size(), 2u);
  expect_same_nodes(*doc, *must_parse(expected).view().document());

  // The same builder starts a second document after finish().
  b.begin_array();
  b.value(root);
  b.end_container();
  const auto whole = b.finish();
  EXPECT_EQ(whole->root().size(), 1u);
  // The whole source root, copied as one element, must equal the original.
  EXPECT_TRUE(equal(*whole->root().elements().begin(), root));
  EXPECT_EQ(to_compact_text(doc->root()), expected) << "finishing again leaves earlier documents alone";
}

}  // namespace
}  // namespace quillon::json

namespace quillon::json {
namespace {

TEST(ParserLimits, DocumentsOf4GiBOrMoreAreRefusedBeforeAnyByteIsRead) {
  // Positions inside a document are 32-bit; the size check comes first, so
  // a view that claims 4 GiB over a small buffer is never read.
  const std::string small = "{}";
  Parser parser;
  // The view claims 2^32 bytes over a two-byte string, so success depends on refusing before
  // reading.
  auto parsed = parser.parse_in_place(std::string_view(small.data(), std::size_t{1} << 32));
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error().message, "document too large");
}

}  // namespace
}  // namespace quillon::json
