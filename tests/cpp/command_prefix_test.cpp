// Command prefixes below the Python boundary: the prefix rule on command
// texts Python cannot produce (bytes that are not UTF-8), the Unicode word
// characters of the assignment pattern, the grammar ABI range and the
// bound on a line whose parse would take too long.
#include "command/command_prefix.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "command/bash_parser.h"
#include "command/command_prefixes.h"

namespace quillon::command {
namespace {

using Prefixes = std::vector<std::string>;

struct LineCase {
  const char* name;
  std::string line;
  Prefixes expected;
};

class LinePrefixes : public ::testing::TestWithParam<LineCase> {};

TEST_P(LinePrefixes, FollowTheRules) { EXPECT_EQ(line_prefixes(GetParam().line), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(NotUtf8, LinePrefixes,
                         ::testing::Values(
                             // A program name that is not UTF-8 reads as empty, so the first
                             // word after it becomes the name.
                             LineCase{"ProgramNameNotUtf8", "\xFF\xFE status", {"status"}},
                             LineCase{"ArgumentNotUtf8EndsSubcommandSearch", "git \xFF status", {"git"}},
                             LineCase{"ArgumentNotUtf8StopsWrapperRemoval", "sudo \xC3 ls", {}},
                             LineCase{"Surrogate", "git \xED\xA0\x80", {"git"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AssignmentCase {
  const char* name;
  std::string token;
  bool expected;
};

class Assignment : public ::testing::TestWithParam<AssignmentCase> {};

TEST_P(Assignment, TakesUnicodeWordCharacters) { EXPECT_EQ(is_assignment(GetParam().token), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Tokens, Assignment,
    ::testing::Values(
        AssignmentCase{"Ascii", "FOO_1=x", true}, AssignmentCase{"EmptyValue", "X=", true},
        AssignmentCase{"Letters", "\xC3\x89T\xC3\x89=1", true}, AssignmentCase{"CombiningMark", "e\xCC\x81=1", true},
        AssignmentCase{"ArabicIndicDigit", "\xD9\xA3=1", true}, AssignmentCase{"LetterNumber", "\xE2\x85\xA0=1", true},
        AssignmentCase{"CircledLetter", "\xE2\x92\xB6=1", true},
        AssignmentCase{"ZeroWidthJoiner",
                       "a\xE2\x80\x8D"
                       "b=1",
                       true},
        AssignmentCase{"NoName", "=1", false}, AssignmentCase{"Dash", "A-B=1", false},
        AssignmentCase{"Symbol", "\xE2\x82\xAC=1", false}, AssignmentCase{"OtherNumber", "\xC2\xB2=1", false},
        AssignmentCase{"NoEquals", "ABC", false}, AssignmentCase{"NotAtStart", " A=1", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandPrefix, SkipsAssignmentsWithMarksAfterAWrapper) {
  EXPECT_EQ(command_prefix(SimpleCommand{"env", {"e\xCC\x81=1", "make"}}), "make");
}

TEST(CommandPrefix, NothingWithoutAName) { EXPECT_EQ(command_prefix(SimpleCommand{"", {"ls"}}), std::nullopt); }

TEST(BashGrammar, AbiRangeOfTheRuntime) {
  EXPECT_FALSE(bash_abi_supported(12));
  EXPECT_TRUE(bash_abi_supported(13));
  EXPECT_TRUE(bash_abi_supported(15));
  EXPECT_FALSE(bash_abi_supported(16));
}

TEST(BashGrammar, LongLineThatParsesTooLongIsGivenUp) {
  // Error recovery at the end of a long pipeline runs for minutes in one
  // step that tree-sitter never offers to cancel.
  std::string line;
  for (int i = 0; i < 50000; ++i) line += "a|";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(parse_bash_line(line), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4 * (kParseBudgetBase + kParseBudgetPerByte * 100000));
}

TEST(BashGrammar, LongOrdinaryLineIsParsed) {
  std::string line = "cat <<'EOF'\n";
  for (int i = 0; i < 20000; ++i) line += "text | with ; operators && $(ls)\n";
  line += "EOF\nmake";
  EXPECT_EQ(line_prefixes(line), (Prefixes{"cat", "make"}));
}

}  // namespace
}  // namespace quillon::command
