// Command prefixes below the Python boundary: the prefix rule on command
// texts Python cannot produce (bytes that are not UTF-8), the Unicode word
// characters of the assignment pattern, the grammar ABI range and the
// work budget of a line's parse.
#include "command/command_prefix.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "command/bash_parser.h"
#include "command/command_prefixes.h"

namespace quillon::command {
namespace {

using Prefixes = std::vector<std::string>;

// One row of a parameterized table; name becomes the test's suffix through the lambda given to
// INSTANTIATE_TEST_SUITE_P, so it must stay a valid test name of letters, digits and underscores.
struct LineCase {
  const char* name;
  std::string line;
  Prefixes expected;
};

class LinePrefixes : public ::testing::TestWithParam<LineCase> {};

// The whole vector is compared, so both the order and the count of the prefixes must match.
TEST_P(LinePrefixes, FollowTheRules) { EXPECT_EQ(line_prefixes(GetParam().line), GetParam().expected); }

// The lines are built from hex escapes, so line_prefixes receives bytes that no UTF-8 encoder
// would produce.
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

// is_assignment looks at the whole token. The cases expect a name of Unicode word characters
// before the first '=', covering letters, marks, digits, letter numbers and a joiner. They expect
// false for an empty name, a dash, a symbol, an other-number character, a missing '=' and a
// leading space.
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

// After the env wrapper, the assignment whose name holds a combining mark is passed over, so the
// prefix is the next word, make; this ties the Unicode rule of is_assignment to the prefix search.
TEST(CommandPrefix, SkipsAssignmentsWithMarksAfterAWrapper) {
  EXPECT_EQ(command_prefix(SimpleCommand{"env", {"e\xCC\x81=1", "make"}}), "make");
}

// An empty program name gives no prefix at all; the first argument is not promoted to a name.
TEST(CommandPrefix, NothingWithoutAName) { EXPECT_EQ(command_prefix(SimpleCommand{"", {"ls"}}), std::nullopt); }

// The four checks pin both edges of the accepted range: 13 and 15 pass, while 12 and 16 fail.
TEST(BashGrammar, AbiRangeOfTheRuntime) {
  EXPECT_FALSE(bash_abi_supported(12));
  EXPECT_TRUE(bash_abi_supported(13));
  EXPECT_TRUE(bash_abi_supported(15));
  EXPECT_FALSE(bash_abi_supported(16));
}

// Concatenates times copies of piece: repeated("a|", 3) gives "a|a|a|", and times of zero or less
// gives an empty string.
std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Bytes the C allocator hands out now; 0 where it cannot tell.
std::size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
  // Under AddressSanitizer or without glibc the count is always 0, so the allocation check in the
  // budget test reduces to 0 < 1 MiB and cannot fail there.
  return 0;
#else
  // uordblks is glibc's count of bytes in blocks currently handed out by malloc.
  return mallinfo2().uordblks;
#endif
}

// The visitor does nothing, so these tests look only at whether the parse completed and how much
// work it took.
BashParse parse_only(std::string_view line) {
  return parse_bash_line(line, [](TSNode) {});
}

TEST(BashBudget, LineThatOutgrowsItsBudgetStopsAndHoldsNothing) {
  // Error recovery at the end of a long pipeline takes minutes and
  // gigabytes, most of it in steps where tree-sitter never asks whether
  // to stop.
  const std::string line = repeated("a|", 50000);
  // Read before the parse, so the comparison below measures only what the stopped parse leaves
  // behind.
  const std::size_t before = allocated_bytes();
  const BashParse parse = parse_only(line);
  EXPECT_FALSE(parse.complete);
  // Work must pass the budget for this 100,000-byte line, but by less than 2^20 units. The parse
  // therefore stops soon after crossing the budget instead of running the whole error recovery.
  EXPECT_GT(parse.work, parse_work_budget(line.size()));
  EXPECT_LT(parse.work, parse_work_budget(line.size()) + (std::uint64_t{1} << 20));
  // Once the parse has returned, allocation is within 1 MiB of the starting figure, so the partial
  // tree has been released.
  EXPECT_LT(allocated_bytes(), before + (1 << 20));
  // A parse that did not complete yields no prefixes.
  EXPECT_EQ(line_prefixes(line), Prefixes{});
}

TEST(BashBudget, LexerThatRereadsTheLineIsStopped) {
  // The lexer reads the rest of the line again for every token; nothing
  // is allocated meanwhile.
  const std::string line = repeated(std::string_view("ls \0", 4), 25000);
  EXPECT_FALSE(parse_only(line).complete);
}

TEST(BashBudget, WorkOfALineDoesNotDependOnEarlierParses) {
  // Backticks and redirections make a line whose parse runs out of budget, as the first
  // expectation checks.
  const std::string hostile = repeated("`> x ", 3000);
  const std::string ordinary = "cd repo && git commit -m 'fix: the build' && npm test | tee log.txt";
  const BashParse hostile_first = parse_only(hostile);
  const BashParse ordinary_after = parse_only(ordinary);
  const BashParse ordinary_again = parse_only(ordinary);
  BashParse hostile_on_another_thread{};
  // join() returns before the expectations below read hostile_on_another_thread, so the value
  // written by reference is complete when read.
  std::thread([&] { hostile_on_another_thread = parse_only(hostile); }).join();
  EXPECT_FALSE(hostile_first.complete);
  // Equal work on a fresh thread shows the work count does not depend on which thread parses.
  EXPECT_EQ(hostile_on_another_thread.work, hostile_first.work);
  EXPECT_TRUE(ordinary_after.complete);
  // Equal work for the ordinary line on two runs after the hostile parse shows that nothing from
  // an earlier parse carries into the count.
  EXPECT_EQ(ordinary_again.work, ordinary_after.work);
}

TEST(BashBudget, OrdinaryLinesUseASmallShareOfTheirBudget) {
  // These include a 20,000-line heredoc and nesting 20,000 levels deep, so an ordinary but long
  // line must still fit well inside a budget that grows with its length.
  const std::string lines[] = {
      "",
      "git status",
      "cd repo && npm test | tee log.txt; git push origin main",
      "for f in *.py; do python -m black \"$f\" || echo \"failed: $f\" >&2; done",
      "cat > notes.txt <<'EOF'\n" + repeated("line with git push and $(ls) in it\n", 20000) + "EOF\ngit add notes.txt",
      "echo " + repeated("$(echo ", 20000) + repeated(")", 20000),
      repeated("( ", 20000) + "ls" + repeated(" )", 20000),
      repeated("if a; then ", 2000) + "b; " + repeated("fi; ", 2000),
  };
  for (const std::string& line : lines) {
    const BashParse parse = parse_only(line);
    EXPECT_TRUE(parse.complete) << line.substr(0, 60);
    // Each line must use under a tenth of its budget; only the first 60 bytes are printed on
    // failure.
    EXPECT_LT(parse.work, parse_work_budget(line.size()) / 10) << line.substr(0, 60);
  }
}

TEST(BashBudget, WhatTheVisitThrowsPassesThrough) {
  // An exception thrown by the visitor propagates out of parse_bash_line to the caller.
  EXPECT_THROW(parse_bash_line("git status", [](TSNode) { throw std::runtime_error("visit"); }), std::runtime_error);
  // A later parse still succeeds after the thrown exception, so the throw does not break later
  // lines.
  EXPECT_EQ(line_prefixes("git status"), Prefixes{"git status"});
}

TEST(BashGrammar, LongOrdinaryLineIsParsed) {
  std::string line = "cat <<'EOF'\n";
  for (int i = 0; i < 20000; ++i) line += "text | with ; operators && $(ls)\n";
  line += "EOF\nmake";
  // Operators inside the quoted heredoc body are plain text, so only cat and make, the commands
  // outside it, become prefixes.
  EXPECT_EQ(line_prefixes(line), (Prefixes{"cat", "make"}));
}

}  // namespace
}  // namespace quillon::command
