// Unit tests of Regex: Unicode-aware \s and \S in and out of character
// classes, the patterns the system relies on, spans of matches and groups,
// and iteration over matches without splitting UTF-8 sequences.
#include "support/regex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/unicode.h"

namespace quillon {
namespace {

// A failed compile is recorded as a test failure, and the empty pattern "(?:)" is returned in its
// place so the test can go on instead of taking value() from an error.
Regex must_compile(std::string_view pattern) {
  auto re = Regex::compile(pattern);
  EXPECT_TRUE(re.ok()) << pattern << ": " << (re.ok() ? "" : re.error());
  if (!re.ok()) return std::move(Regex::compile("(?:)").value());
  return std::move(re).value();
}

// Encodes one code point as UTF-8, so a multi-byte sample can be matched as a whole character.
std::string utf8(char32_t c) {
  std::string out;
  unicode::append_utf8(out, c);
  return out;
}

// Every White_Space character, then characters just outside the set or
// special inside a class.
const std::vector<char32_t> kSamples = {
    0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2003, 0x200A, 0x2028, 0x2029, 0x202F,
    0x205F, 0x3000, U'a', U'b', U'x', U'K', U'-', U'^', U']', U'[', U'\\', U's', 0x08, 0x0E, 0x1F, 0x21, 0xA1,
    0xE9, 0x180E, 0x200B, 0x2030, 0x3001, 0xFEFF, 0x1F600};

// ws is the reference the class cases are checked against.
bool ws(char32_t c) { return unicode::is_white_space(c); }
// The samples that \pZ is expected to match, used to predict [^\pZ\S].
bool in_z(char32_t c) { return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
                               c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000; }

struct ClassCase {
  const char* pattern;  // matched against one whole character
  std::function<bool(char32_t)> expected;
};

// Lets gtest print the pattern when naming a failing parameter.
void PrintTo(const ClassCase& c, std::ostream* os) { *os << c.pattern; }

class SpaceClassTest : public ::testing::TestWithParam<ClassCase> {};

TEST_P(SpaceClassTest, MatchesExactlyTheExpectedCharacters) {
  const ClassCase& c = GetParam();
  // Wrapping the pattern in \A(?:...)\z means it must match the whole sample, so a three-byte
  // U+3000 has to match as one character rather than by a byte prefix.
  const Regex re = must_compile(std::string("\\A(?:") + c.pattern + ")\\z");
  for (char32_t sample : kSamples) {
    EXPECT_EQ(re.is_match(utf8(sample)), c.expected(sample))
        << c.pattern << " on U+" << std::hex << static_cast<std::uint32_t>(sample);
  }
}

// Some cases check tricky edges. A hyphen beside \s or \S is literal, not a range, so [\s-a] adds
// only '-' and 'a'. [^\S] is the same set as \s. [:space:] covers only ASCII spaces, leaving
// White_Space above 0x20 in [^[:space:]\S]. In [\S\x{3000}-\x{3001}] the range adds U+3000, and
// U+3001 is already in \S. Under (?i), negating k still excludes K, which \S already covers.
INSTANTIATE_TEST_SUITE_P(
    All, SpaceClassTest,
    ::testing::Values(
        ClassCase{R"(\s)", [](char32_t c) { return ws(c); }},
        ClassCase{R"(\S)", [](char32_t c) { return !ws(c); }},
        ClassCase{R"((?i)\s)", [](char32_t c) { return ws(c); }},
        ClassCase{R"([\s])", [](char32_t c) { return ws(c); }},
        ClassCase{R"([x\s])", [](char32_t c) { return ws(c) || c == 'x'; }},
        ClassCase{R"([^\s])", [](char32_t c) { return !ws(c); }},
        ClassCase{R"([^x\s])", [](char32_t c) { return !ws(c) && c != 'x'; }},
        ClassCase{R"([\s-a])", [](char32_t c) { return ws(c) || c == '-' || c == 'a'; }},
        ClassCase{R"([^\s-a])", [](char32_t c) { return !ws(c) && c != '-' && c != 'a'; }},
        ClassCase{R"([a-b\s])", [](char32_t c) { return ws(c) || c == 'a' || c == 'b'; }},
        ClassCase{R"([]\s])", [](char32_t c) { return ws(c) || c == ']'; }},
        ClassCase{R"([\S])", [](char32_t c) { return !ws(c); }},
        ClassCase{R"([\n\S])", [](char32_t c) { return !ws(c) || c == '\n'; }},
        ClassCase{R"([\S^])", [](char32_t c) { return !ws(c); }},
        ClassCase{R"([\S\x{3000}-\x{3001}])", [](char32_t c) { return !ws(c) || c == 0x3000; }},
        ClassCase{R"([\s\S])", [](char32_t) { return true; }},
        ClassCase{R"([^\S])", [](char32_t c) { return ws(c); }},
        ClassCase{R"([^\S\n])", [](char32_t c) { return ws(c) && c != '\n'; }},
        ClassCase{R"([^\n\S\x{3000}])", [](char32_t c) { return ws(c) && c != '\n' && c != 0x3000; }},
        ClassCase{R"([^\S\t-\r])", [](char32_t c) { return ws(c) && !(c >= 0x09 && c <= 0x0D); }},
        ClassCase{R"([^\pZ\S])", [](char32_t c) { return ws(c) && !in_z(c); }},
        ClassCase{R"([^[:space:]\S])", [](char32_t c) { return ws(c) && c > 0x20; }},
        ClassCase{R"([^\s\S])", [](char32_t) { return false; }},
        ClassCase{R"((?i)[^k\S])", [](char32_t c) { return ws(c); }},
        ClassCase{R"([a\S-z]|-)", [](char32_t c) { return !ws(c); }},
        ClassCase{R"([^a\S-z])", [](char32_t c) { return ws(c); }},
        ClassCase{R"([^\S-\x{3000}])", [](char32_t c) { return ws(c) && c != 0x3000; }}));

struct MatchCase {
  const char* pattern;
  std::string text;
  bool expected;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.pattern << " on \"" << c.text << '"'; }

class MatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchTest, IsMatch) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(must_compile(c.pattern).is_match(c.text), c.expected) << c.pattern << " on " << c.text;
}

// The system's patterns, compiled case-insensitively as the system does.
const char* const kInterrupt = "(?i)" R"((?:^\s*\[Request (?-i:[Ii])nterrupted by user))";
// Each alternative is anchored at \A and needs a terminator after the marker: whitespace, '/', '>'
// or end for the tags, whitespace or end for the heading, and whitespace, ':', ']' or end for the
// reminder. (?-i:[Ii]) turns off case folding for that one letter, accepting only i or I.
const char* const kInjection = "(?i)"
                               R"((?:\A\s*<(?:teammate-message|scheduled-task)(?:[\s/>]|$))|)"
                               R"((?:\A\s*# Augment Agent(?:\s|$))|)"
                               R"((?:\A\s*\[Role Rem(?-i:[Ii])nder(?:[\s:\]]|$)))";

// Without (?m), ^ matches only at the start of the text, so a line after "x\n" fails. NBSP,
// ideographic space and tab count as \s, while the zero-width space U+200B does not.
INSTANTIATE_TEST_SUITE_P(
    InterruptPattern, MatchTest,
    ::testing::Values(MatchCase{kInterrupt, "  [Request interrupted by user during the build]", true},
                      MatchCase{kInterrupt, "[Request interrupted by user]", true},
                      MatchCase{kInterrupt, "[request INTERRUPTED by user", true},
                      MatchCase{kInterrupt, "\xC2\xA0[Request interrupted by user", true},
                      MatchCase{kInterrupt, "\xE3\x80\x80\t[Request interrupted by user", true},
                      MatchCase{kInterrupt, "Note: [Request interrupted by user]", false},
                      MatchCase{kInterrupt, "x\n[Request interrupted by user", false},
                      MatchCase{kInterrupt, "\xE2\x80\x8B[Request interrupted by user", false},
                      MatchCase{kInterrupt, "[Request interrupted by use", false}));

// The required terminator rejects "<teammate-messages" and "# Augment Agents". The em space, line
// separator U+2028 and NEL U+0085 act as terminators or leading space, and U+200B does not.
INSTANTIATE_TEST_SUITE_P(
    InjectionPattern, MatchTest,
    ::testing::Values(MatchCase{kInjection, "<teammate-message>", true},
                      MatchCase{kInjection, "<teammate-message", true},
                      MatchCase{kInjection, "  <Scheduled-Task/>", true},
                      MatchCase{kInjection, "<teammate-message\xE2\x80\x83x", true},
                      MatchCase{kInjection, "\xE2\x80\xA8<scheduled-task from=x>", true},
                      MatchCase{kInjection, "# Augment Agent", true},
                      MatchCase{kInjection, "# augment agent\xC2\x85more", true},
                      MatchCase{kInjection, "[role reminder]", true},
                      MatchCase{kInjection, "[Role Reminder: be brief", true},
                      MatchCase{kInjection, "[Role Reminder\xE3\x80\x80", true},
                      MatchCase{kInjection, "<teammate-messages", false},
                      MatchCase{kInjection, "<teammate-message\xE2\x80\x8B", false},
                      MatchCase{kInjection, "Hello <teammate-message>", false},
                      MatchCase{kInjection, "x\n<teammate-message>", false},
                      MatchCase{kInjection, "# Augment Agents", false},
                      MatchCase{kInjection, "[Role Remindery]", false}));

// A doubled backslash is a literal backslash; the letter after it is
// ordinary text and must not be read as a class escape.
INSTANTIATE_TEST_SUITE_P(
    Escapes, MatchTest,
    ::testing::Values(MatchCase{R"(\A\\s\z)", "\\s", true}, MatchCase{R"(\A\\s\z)", " ", false},
                      MatchCase{R"(\A\\S\z)", "\\S", true}, MatchCase{R"(\A\\\s\z)", "\\\xC2\xA0", true},
                      MatchCase{R"(\A\\\s\z)", "\\s", false}, MatchCase{R"(\A[\\s]\z)", "s", true},
                      MatchCase{R"(\A[\\s]\z)", "\\", true}, MatchCase{R"(\A[\\s]\z)", " ", false},
                      MatchCase{R"(\A\Q\s[\E\z)", "\\s[", true}, MatchCase{R"(\A\Q\s[\E\z)", " [", false},
                      MatchCase{R"(\A\x{20}\s\z)", " \xE3\x80\x80", true},
                      MatchCase{R"(\A[\x{41}-\x{43}\s]+\z)", "AB\xC2\xA0" "C", true},
                      MatchCase{R"(\A[\x{41}-\x{43}\s]+\z)", "-", false},
                      MatchCase{R"(\A[\p{Greek}\s]+\z)", "\xCE\xB1 \xCE\xB2", true},
                      MatchCase{R"(\A[[:digit:]\s]+\z)", "1\xE2\x80\x83" "2", true},
                      MatchCase{R"(\A[[:digit:]\s]+\z)", "1:2", false},
                      MatchCase{R"(\A[^\s]+\z)", "\xC3\xA9t\xC3\xA9", true}));

// Without (?m), ^ and $ anchor only at the ends of the text, and without (?s) a dot does not match
// a newline. (?i) folds é with É.
INSTANTIATE_TEST_SUITE_P(
    Flags, MatchTest,
    ::testing::Values(MatchCase{"abc", "ABC", false}, MatchCase{"(?i)abc", "ABC", true},
                      MatchCase{"^b", "a\nb", false}, MatchCase{"(?m)^b", "a\nb", true},
                      MatchCase{"a$", "a\nb", false}, MatchCase{"a.b", "a\nb", false},
                      MatchCase{"(?s)a.b", "a\nb", true}, MatchCase{"(?i)\xC3\xA9", "\xC3\x89", true}));

struct ErrorCase {
  const char* pattern;
  const char* message_part;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.pattern; }

class CompileErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Only a fragment of the engine's message is checked, so the exact wording around it may vary.
TEST_P(CompileErrorTest, ReportsTheEngineMessage) {
  const auto re = Regex::compile(GetParam().pattern);
  ASSERT_FALSE(re.ok()) << GetParam().pattern;
  EXPECT_NE(re.error().find(GetParam().message_part), std::string::npos) << re.error();
}

// Errors from rewritten classes still name the original text: "z-a" for the reversed range, "\s"
// when a range ends in a class escape. The any-byte \C is refused at top level, inside a
// case-insensitive group and inside a class, and lookbehind is refused as an invalid perl
// operator.
INSTANTIATE_TEST_SUITE_P(All, CompileErrorTest,
                         ::testing::Values(ErrorCase{"(", "missing )"}, ErrorCase{"[a", "missing ]"},
                                           ErrorCase{R"([\s)", "missing ]"}, ErrorCase{R"([^\S)", "missing ]"},
                                           ErrorCase{"a**", "bad repetition operator"},
                                           ErrorCase{R"([z-a\s])", "z-a"}, ErrorCase{R"([a-\s])", "\\s"},
                                           ErrorCase{R"([^\Sz-a])", "z-a"}, ErrorCase{R"(\s\)", "\\"},
                                           ErrorCase{"(?<=a)b", "invalid perl operator"},
                                           ErrorCase{R"(a\Cb)", "invalid escape sequence: \\C"},
                                           ErrorCase{R"(x|(?i:\C+))", "invalid escape sequence: \\C"},
                                           ErrorCase{R"([\C])", "invalid escape sequence: \\C"}));

// Each pattern has a C that is not the any-byte escape: one after an escaped backslash, one quoted
// by \Q...\E, and one after a backslash inside a class. \Q\C\E therefore matches the two
// characters backslash and C.
TEST(RegexTest, AnEscapedBackslashBeforeCAndQuotedTextAreNotTheAnyByteEscape) {
  for (const char* pattern : {R"(\\C)", R"(\QC\C\E)", R"([\\C])"}) {
    EXPECT_TRUE(Regex::compile(pattern).ok()) << pattern;
  }
  EXPECT_TRUE(Regex::compile(R"(\Q\C\E)")->is_match("\\C"));
}

TEST(RegexTest, KeepsThePatternAsGivenAndCountsGroups) {
  const Regex re = must_compile(R"((a)(?:b)(?P<c>\s)(d)?)");
  // pattern() gives back the text as written, not its rewritten form. Only (a), the named group
  // and (d) count as groups; (?:b) does not, and rewriting [^\S]\S adds no groups.
  EXPECT_EQ(re.pattern(), R"((a)(?:b)(?P<c>\s)(d)?)");
  EXPECT_EQ(re.group_count(), 3u);
  EXPECT_EQ(must_compile(R"([^\S]\S)").group_count(), 0u);
}

// Offsets are bytes: \S+ starts after the three-byte U+3000, at 3, and é, t, é take 2+1+2 bytes,
// ending at 8. "a|ab" prefers the first alternative that matches, giving 1..2.
TEST(RegexTest, FindGivesByteSpanOfLeftmostMatch) {
  const struct {
    const char* pattern;
    std::string text;
    std::size_t start, end;
  } cases[] = {
      {R"(\d+)", "ab12c34", 2, 4},
      {R"(\S+)", "\xE3\x80\x80\xC3\xA9t\xC3\xA9 x", 3, 8},
      {"a|ab", "xab", 1, 2},  // leftmost-first, not longest
      {"", "abc", 0, 0},
      {"^$", "", 0, 0},
  };
  for (const auto& c : cases) {
    const auto span = must_compile(c.pattern).find(c.text);
    ASSERT_TRUE(span.has_value()) << c.pattern;
    EXPECT_EQ(span->start, c.start) << c.pattern;
    EXPECT_EQ(span->end, c.end) << c.pattern;
  }
  EXPECT_FALSE(must_compile(R"(\d)").find("abc").has_value());
}

// A default string_view has a null data pointer and still matches as empty text. Group 0 matches
// at 0 and the optional group 1 does not, and captures_all yields exactly one empty match.
TEST(RegexTest, FindAndCapturesOnAnEmptyViewWithoutData) {
  const Regex re = must_compile("(x)?");
  const auto span = re.find(std::string_view{});
  ASSERT_TRUE(span.has_value());
  EXPECT_TRUE(span->matched());
  EXPECT_EQ(span->start, 0u);
  const auto groups = re.captures(std::string_view{});
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_TRUE((*groups)[0].matched());
  EXPECT_FALSE((*groups)[1].matched());
  EXPECT_EQ(re.captures_all(std::string_view{}).size(), 1u);
}

// On "xxb" the second branch matches b at 2..3, so groups 1 and 3 took no part; a text with no
// match gives no value at all.
TEST(RegexTest, CapturesMarkGroupsThatDidNotTakePart) {
  const Regex re = must_compile("(a)|(b)(c)?");
  const auto groups = re.captures("xxb");
  ASSERT_TRUE(groups.has_value());
  ASSERT_EQ(groups->size(), 4u);
  EXPECT_EQ((*groups)[0].start, 2u);
  EXPECT_EQ((*groups)[0].end, 3u);
  EXPECT_FALSE((*groups)[1].matched());
  EXPECT_EQ((*groups)[2].start, 2u);
  EXPECT_EQ((*groups)[2].end, 3u);
  EXPECT_FALSE((*groups)[3].matched());
  EXPECT_FALSE(re.captures("xyz").has_value());
}

TEST(RegexTest, CapturesAnEmptyGroupAtItsPosition) {
  // An empty group still matched and sits at 2..2, which is different from a group that did not
  // take part.
  const auto groups = must_compile("a(b*)c").captures("zac");
  ASSERT_TRUE(groups.has_value());
  EXPECT_TRUE((*groups)[1].matched());
  EXPECT_EQ((*groups)[1].start, 2u);
  EXPECT_EQ((*groups)[1].end, 2u);
}

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

// Collects the span of group 0 for each successive match.
Spans whole_matches(const Regex& re, std::string_view text) {
  Spans out;
  for (const auto& groups : re.captures_all(text)) out.emplace_back(groups[0].start, groups[0].end);
  return out;
}

// An empty match directly after a match is skipped: "a*" on "baaac" gives 1..4 and then 5..5, with
// no 4..4. After an empty match the search moves one whole code point, so "" on "aé" jumps from 1
// to 3 over the two-byte é, and "x*" on "éx😀" jumps from 3 to 7 over four bytes. Without (?m), ^a
// matches once.
TEST(RegexTest, CapturesAllSteps) {
  const struct {
    const char* pattern;
    std::string text;
    Spans expected;
  } cases[] = {
      {R"(\d+)", "a1b22c333", {{1, 2}, {3, 5}, {6, 9}}},
      {R"(\d+)", "none", {}},
      {"a*", "baaac", {{0, 0}, {1, 4}, {5, 5}}},
      {"a*", "ab", {{0, 1}, {2, 2}}},
      // Empty matches step over whole code points, never into a sequence.
      {"", "a\xC3\xA9", {{0, 0}, {1, 1}, {3, 3}}},
      {"x*", "\xC3\xA9x\xF0\x9F\x98\x80", {{0, 0}, {2, 3}, {7, 7}}},
      {"^a", "a\na", {{0, 1}}},
      {"(?m)^a", "a\na", {{0, 1}, {2, 3}}},
      {R"(\bw)", "w ww w", {{0, 1}, {2, 3}, {5, 6}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(whole_matches(must_compile(c.pattern), c.text), c.expected) << c.pattern << " on " << c.text;
  }
}

TEST(RegexTest, WordRunsSplitOnUnicodeSpaces) {
  // U+3000, NBSP, U+202F and a space separate the words, but U+200B is not White_Space and stays
  // inside "delta…zw"; the trailing space produces no empty word.
  const std::string text = "alpha\xE3\x80\x80" "beta\xC2\xA0gamma\xE2\x80\xAF delta\xE2\x80\x8Bzw ";
  std::vector<std::string> words;
  for (const auto& groups : must_compile(R"(\S+)").captures_all(text)) {
    words.push_back(text.substr(groups[0].start, groups[0].end - groups[0].start));
  }
  const std::vector<std::string> expected = {"alpha", "beta", "gamma", "delta\xE2\x80\x8Bzw"};
  EXPECT_EQ(words, expected);
}

TEST(RegexTest, CapturesAllReportsGroupsOfEachMatch) {
  const std::string text = "k1=v1;k2=;k3=v3";
  // For "k2=" the optional value group did not take part, so it is reported as unmatched rather
  // than as an empty span.
  const auto all = must_compile(R"((\w+)=(\w+)?)").captures_all(text);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(text.substr(all[0][1].start, all[0][1].end - all[0][1].start), "k1");
  EXPECT_EQ(text.substr(all[0][2].start, all[0][2].end - all[0][2].start), "v1");
  EXPECT_EQ(text.substr(all[1][1].start, all[1][1].end - all[1][1].start), "k2");
  EXPECT_FALSE(all[1][2].matched());
  EXPECT_EQ(text.substr(all[2][2].start, all[2][2].end - all[2][2].start), "v3");
}

// Keyword lists become alternations of thousands of unrelated words; such a
// program outgrows the engine's default memory budget.
TEST(RegexTest, LargeAlternationCompiles) {
  // A fixed-seed linear congruential generator makes the 40000 eight-letter words the same on
  // every run. Each word is followed by \s, so the last word must match with a trailing U+3000 but
  // not with '!'.
  std::uint32_t seed = 12345;
  std::string pattern = "(?i)(?:";
  std::string last;
  for (int i = 0; i < 40000; ++i) {
    if (i) pattern += '|';
    last.clear();
    for (int k = 0; k < 8; ++k) {
      seed = seed * 1103515245u + 12345u;
      last += static_cast<char>('a' + (seed >> 16) % 26);
    }
    pattern += last + R"(\s)";
  }
  pattern += ")";
  const Regex re = must_compile(pattern);
  EXPECT_TRUE(re.is_match(last + "\xE3\x80\x80"));
  EXPECT_FALSE(re.is_match(last + "!"));
}

TEST(RegexTest, PatternsBeyondTheSizeLimitAreRefusedBeforeCompiling) {
  // A pattern of exactly kMaxPatternBytes is accepted and one byte more is refused, with the
  // message checked in full.
  const std::string literal(Regex::kMaxPatternBytes, 'a');
  EXPECT_TRUE(Regex::compile(literal).ok());
  auto refused = Regex::compile(literal + "a");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "pattern too large - compile failed");
  // Rewritten, \s grows forty-fold; the rewritten pattern has a limit of
  // its own.
  std::string spaces;
  // This input is kMaxPatternBytes/10 two-byte escapes, only a fifth of the limit, so it is the
  // limit on the rewritten form that refuses it; half as many escapes compile.
  for (std::size_t i = 0; i < Regex::kMaxPatternBytes / 10; ++i) spaces += "\\s";
  EXPECT_EQ(Regex::compile(spaces).error(), "pattern too large - compile failed");
  EXPECT_TRUE(Regex::compile(spaces.substr(0, spaces.size() / 2)).ok());
}

TEST(RegexTest, ProgramSizeGrowsWithThePattern) {
  // a{100} expands into a hundred copies of a, so its program must be larger than that of a single
  // a.
  EXPECT_LT(must_compile("a").program_size(), must_compile("a{100}").program_size());
}

TEST(RegexTest, CopiesShareTheProgramAcrossThreads) {
  std::vector<Regex> copies;
  {
    // The original is destroyed before any thread starts, so each copy must keep the compiled
    // program alive on its own while four threads match concurrently.
    const Regex original = must_compile(R"(^\s*\[x\])");
    for (int i = 0; i < 4; ++i) copies.push_back(original);
  }
  std::vector<int> hits(copies.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < copies.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) hits[t] += copies[t].is_match("\xE3\x80\x80[x]") ? 1 : 0;
    });
  }
  for (auto& th : threads) th.join();
  for (int h : hits) EXPECT_EQ(h, 1000);
}

}  // namespace
}  // namespace quillon
