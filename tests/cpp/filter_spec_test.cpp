// The stream filter: which error a bad filter spec reports (the first check
// of the fixed order wins), what a good one compiles to, and which entries,
// read from transcript lines, each kind of clause keeps or drops. Also the
// filter text of each entry kind and the word rule the filter counts with.
#include "test_lines.h"
#include "parse/filter_spec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "event/entry_reader.h"
#include "support/json_value.h"
#include "support/regex.h"
#include "support/words.h"

namespace quillon::parse {
namespace {

using test::expand;


// Turns one test line into an entry by running it through test::expand, the JSON parser and
// event::parse_entry. A failure at either step is recorded as a non-fatal test failure naming the
// line. An OtherEntry is then returned, so the calling test keeps running and also reports its own
// mismatch.
event::TranscriptEntry entry_of(std::string_view line) {
  json::Parser parser;
  auto parsed = parser.parse(expand(line));
  EXPECT_TRUE(parsed.ok()) << line;
  // Without this return, parse_entry would be handed the value of a failed parse.
  if (!parsed.ok()) return event::OtherEntry{};
  auto entry = event::parse_entry(parsed.value());
  EXPECT_TRUE(entry.ok()) << line << " -> " << (entry.ok() ? "" : entry.error().text);
  // The entry is moved out of the result rather than copied. The OtherEntry fallback is reached
  // only after the EXPECT above has already failed.
  return entry.ok() ? std::move(entry).value() : event::TranscriptEntry(event::OtherEntry{});
}

// ---------------------------------------------------------------------------
// Compilation errors

std::string json_error(std::string_view text) {
  // Builds the exact message compile_filter_spec gives for text that is not valid JSON: the
  // parser's own error text behind the prefix "invalid filter spec json: ". Text that does parse
  // yields an empty string, so it fails both this EXPECT and the case's comparison.
  json::Parser parser;
  auto parsed = parser.parse(text);
  EXPECT_FALSE(parsed.ok()) << text;
  return parsed.ok() ? std::string() : "invalid filter spec json: " + parsed.error().text();
}

// Builds the message for a pattern the regex library rejects, naming the whole combined pattern.
// The patterns passed in show how groups are joined: each group pattern is wrapped as (?:...) and
// the groups are joined with |. With ignore_case a leading (?i) is added, so groups
// [["a","x"],["b","("]] become "(?i)(?:x)|(?:()".
std::string regex_error(std::string_view pattern) {
  auto compiled = Regex::compile(pattern);
  EXPECT_FALSE(compiled.ok()) << pattern;
  return compiled.ok() ? std::string() : "invalid regex " + std::string(pattern) + ": " + compiled.error();
}

// One failing spec and the full error text expected for it; name only labels the case in the
// source.
struct ErrorCase {
  const char* name;
  std::string spec;
  std::string error;
};

class FilterCompileErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Compilation stops at the first failure it meets, so each case pins down both that the spec fails
// and which single message wins.
TEST_P(FilterCompileErrorTest, ReportsFirstFailure) {
  Result<FilterSpec, std::string> spec = compile_filter_spec(GetParam().spec);
  ASSERT_FALSE(spec.ok()) << GetParam().spec << " compiled";
  EXPECT_EQ(spec.error(), GetParam().error);
}

// Shared by every case where the document is not an object holding an array under the exact,
// case-sensitive key "clauses".
const std::string kNoClauses = "spec missing 'clauses' array";

// A spec with one "drop" clause whose predicate is `predicate`.
std::string drop(std::string_view predicate) {
  // For example, drop("null") gives {"clauses":[{"action":"drop","predicate":null}]}.
  return R"({"clauses":[{"action":"drop","predicate":)" + std::string(predicate) + "}]}";
}

// JSON syntax is checked before any shape rule, and text after the closing brace counts as a
// syntax error.
INSTANTIATE_TEST_SUITE_P(
    Json, FilterCompileErrorTest,
    ::testing::Values(ErrorCase{"empty text", "", json_error("")},
                      ErrorCase{"unclosed object", "{", json_error("{")},
                      ErrorCase{"bad array", R"({"clauses":[})", json_error(R"({"clauses":[})")},
                      ErrorCase{"trailing text", R"({"clauses":[]} x)", json_error(R"({"clauses":[]} x)")}));

// An array or string document reports the same message as an object lacking the key, even when the
// array holds what looks like a clause.
INSTANTIATE_TEST_SUITE_P(
    Clauses, FilterCompileErrorTest,
    ::testing::Values(ErrorCase{"empty object", "{}", kNoClauses},
                      ErrorCase{"clauses an object", R"({"clauses":{}})", kNoClauses},
                      ErrorCase{"clauses null", R"({"clauses":null})", kNoClauses},
                      ErrorCase{"document an array", R"([{"action":"drop"}])", kNoClauses},
                      ErrorCase{"document a string", R"("clauses")", kNoClauses},
                      ErrorCase{"key case differs", R"({"Clauses":[]})", kNoClauses}));

// A drop clause without a predicate member has its own message. A predicate that is null, an
// array, an object without kind, or an object whose kind is not a string all share "predicate
// missing 'kind'". A string kind is matched exactly, and an empty one still gives the unknown-kind
// message, with nothing after the colon.
INSTANTIATE_TEST_SUITE_P(
    Predicate, FilterCompileErrorTest,
    ::testing::Values(ErrorCase{"no predicate", R"({"clauses":[{"action":"drop"}]})", "clause missing 'predicate'"},
                      ErrorCase{"empty predicate", drop("{}"), "predicate missing 'kind'"},
                      ErrorCase{"null predicate", drop("null"), "predicate missing 'kind'"},
                      ErrorCase{"array predicate", drop(R"(["KindIs"])"), "predicate missing 'kind'"},
                      ErrorCase{"numeric kind", drop(R"({"kind":5})"), "predicate missing 'kind'"},
                      ErrorCase{"unknown kind", drop(R"({"kind":"Nope"})"), "unknown predicate kind: Nope"},
                      ErrorCase{"kind names are exact", drop(R"({"kind":"kindis"})"), "unknown predicate kind: kindis"},
                      ErrorCase{"empty kind", drop(R"({"kind":""})"), "unknown predicate kind: "}));

// Non-string entries in kinds are passed over, so the first unknown string is the one named ("bad"
// before "worse"). Flag names are snake case. n must be a plain non-negative integer that fits in
// 64 unsigned bits. 3.0, 1e2, -1 and 2^64 are all rejected with the same message as an absent n.
INSTANTIATE_TEST_SUITE_P(
    KindSpecific, FilterCompileErrorTest,
    ::testing::Values(
        ErrorCase{"permission-mode is no kind", drop(R"({"kind":"KindIs","kinds":["user","permission-mode"]})"),
                  "unknown event kind: permission-mode"},
        ErrorCase{"kind names are case-sensitive", drop(R"({"kind":"KindIs","kinds":["User"]})"),
                  "unknown event kind: User"},
        ErrorCase{"first unknown kind named", drop(R"({"kind":"KindIs","kinds":[1,"bad","worse"]})"),
                  "unknown event kind: bad"},
        ErrorCase{"flag absent", drop(R"({"kind":"MetaFlag"})"), "MetaFlag missing 'flag'"},
        ErrorCase{"flag not a string", drop(R"({"kind":"MetaFlag","flag":true})"), "MetaFlag missing 'flag'"},
        ErrorCase{"flag in camel case", drop(R"({"kind":"MetaFlag","flag":"isMeta"})"), "unknown meta flag: isMeta"},
        ErrorCase{"groups absent", drop(R"({"kind":"TextMatchesAny"})"), "TextMatchesAny missing 'groups'"},
        ErrorCase{"groups an object", drop(R"({"kind":"TextMatchesAny","groups":{}})"),
                  "TextMatchesAny missing 'groups'"},
        ErrorCase{"groups a string", drop(R"({"kind":"TextMatchesAny","groups":"x"})"),
                  "TextMatchesAny missing 'groups'"},
        ErrorCase{"bad pattern", drop(R"({"kind":"TextMatchesAny","groups":[["a","("]]})"), regex_error("(?:()")},
        ErrorCase{"bad pattern ignoring case",
                  drop(R"({"kind":"TextMatchesAny","groups":[["a","x"],["b","("]],"ignore_case":true})"),
                  regex_error("(?i)(?:x)|(?:()")},
        ErrorCase{"n absent", drop(R"({"kind":"WordCountAtMost"})"), "WordCountAtMost missing 'n'"},
        ErrorCase{"n with a fraction", drop(R"({"kind":"WordCountAtMost","n":3.0})"), "WordCountAtMost missing 'n'"},
        ErrorCase{"n with an exponent", drop(R"({"kind":"WordCountAtMost","n":1e2})"), "WordCountAtMost missing 'n'"},
        ErrorCase{"n negative", drop(R"({"kind":"WordCountAtMost","n":-1})"), "WordCountAtMost missing 'n'"},
        ErrorCase{"n beyond 64 bits", drop(R"({"kind":"WordCountAtMost","n":18446744073709551616})"),
                  "WordCountAtMost missing 'n'"},
        ErrorCase{"n a string", drop(R"({"kind":"WordCountAtMost","n":"3"})"), "WordCountAtMost missing 'n'"},
        ErrorCase{"n null", drop(R"({"kind":"WordCountAtMost","n":null})"), "WordCountAtMost missing 'n'"}));

// Within a clause the predicate is checked before applies_to, so a bad flag is reported over a
// bogus applies_to kind. Clauses are checked in array order and the first bad one wins. Elements
// that are not drop clauses (a keep, the number 7, an object without action) are never checked, so
// the later bare drop is what fails.
INSTANTIATE_TEST_SUITE_P(
    Order, FilterCompileErrorTest,
    ::testing::Values(
        ErrorCase{"bad applies_to", R"({"clauses":[{"action":"drop","predicate":{"kind":"TextEmpty"},)"
                                    R"("applies_to":["user","bogus"]}]})",
                  "unknown event kind: bogus"},
        ErrorCase{"predicate before applies_to", R"({"clauses":[{"action":"drop","predicate":{"kind":"MetaFlag"},)"
                                                 R"("applies_to":["bogus"]}]})",
                  "MetaFlag missing 'flag'"},
        ErrorCase{"first bad drop clause wins", R"({"clauses":[{"action":"drop","predicate":{"kind":"X"}},)"
                                                R"({"action":"drop"}]})",
                  "unknown predicate kind: X"},
        ErrorCase{"passed-over elements not checked", R"({"clauses":[{"action":"keep"},7,{"predicate":5},)"
                                                      R"({"action":"drop"},{"action":"drop","predicate":{}}]})",
                  "clause missing 'predicate'"},
        ErrorCase{"error after a good clause", R"({"clauses":[{"action":"drop","predicate":{"kind":"TextEmpty"}},)"
                                               R"({"action":"drop","predicate":{}}]})",
                  "predicate missing 'kind'"}));

// ---------------------------------------------------------------------------
// What compiles

TEST(CompileFilterSpec, PassesOverElementsThatAreNotDropClauses) {
  // Only an object whose action is exactly the string "drop" becomes a clause. "DROP", a numeric
  // action, a missing action, non-object elements and top-level members other than clauses are all
  // ignored, so each of these specs compiles to zero clauses.
  for (const char* text : {R"({"clauses":[]})", R"({"clauses":[{"action":"keep","predicate":5}]})",
                           R"({"clauses":[{"predicate":{}}]})", R"({"clauses":[{"action":"DROP","predicate":{}}]})",
                           R"({"clauses":[{"action":1,"predicate":{}}]})", R"({"clauses":[5,"drop",null,[]]})",
                           R"({"clauses":[],"other":{"action":"drop"}})"}) {
    Result<FilterSpec, std::string> spec = compile_filter_spec(text);
    // The streamed spec.error() is evaluated only when the assertion fails, so it is never read
    // from a successful result.
    ASSERT_TRUE(spec.ok()) << text << " -> " << spec.error();
    EXPECT_TRUE(spec->clauses.empty()) << text;
  }
}

TEST(CompileFilterSpec, KeepsClauseOrderKindsAndFlags) {
  // Five elements: the leading keep is passed over, leaving four clauses in their written order.
  // The spec also mixes in values the compiler tolerates: a number among kinds and phrases, an
  // extra predicate member x, negate given as 1, strip_trailing given as 5, and applies_to given
  // as a string.
  Result<FilterSpec, std::string> spec = compile_filter_spec(
      R"({"clauses":[{"action":"keep","predicate":{"kind":"KindIs","kinds":["user"]}},)"
      R"({"action":"drop","predicate":{"kind":"KindIs","kinds":["assistant","user",7,"assistant"],"x":1},)"
      R"("applies_to":["other","user","other"],"negate":true},)"
      R"({"action":"drop","predicate":{"kind":"WordCountAtMost","n":18446744073709551615},"negate":1},)"
      R"({"action":"drop","predicate":{"kind":"TextInSet","phrases":["a",2,"b"],"strip_trailing":5},)"
      R"("applies_to":"user"},)"
      R"({"action":"drop","predicate":{"kind":"MetaFlag","flag":"is_visible_in_transcript_only"}}]})");
  ASSERT_TRUE(spec.ok()) << spec.error();
  ASSERT_EQ(spec->clauses.size(), 4u);

  // Index 0 holds the second element of the spec, because the keep clause never became a clause.
  const FilterClause& kinds = spec->clauses[0];
  ASSERT_TRUE(std::holds_alternative<KindIs>(kinds.predicate));
  // Order and duplicates in kinds survive and the 7 is simply dropped; applies_to below keeps its
  // duplicates the same way.
  EXPECT_EQ(std::get<KindIs>(kinds.predicate).kinds,
            (std::vector<EventKind>{EventKind::Assistant, EventKind::User, EventKind::Assistant}));
  EXPECT_EQ(kinds.applies_to, (std::vector<EventKind>{EventKind::Other, EventKind::User, EventKind::Other}));
  EXPECT_TRUE(kinds.negate);

  const FilterClause& words = spec->clauses[1];
  ASSERT_TRUE(std::holds_alternative<WordCountAtMost>(words.predicate));
  // The largest unsigned 64-bit value is accepted whole. negate:1 is not the literal true, so
  // negate stays false, and a clause with no applies_to gets an empty list.
  EXPECT_EQ(std::get<WordCountAtMost>(words.predicate).n, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(words.negate);
  EXPECT_TRUE(words.applies_to.empty());

  const FilterClause& phrases = spec->clauses[2];
  ASSERT_TRUE(std::holds_alternative<TextInSet>(phrases.predicate));
  // A strip_trailing that is not a string compiles to an empty strip set, and the number 2 among
  // phrases is left out of the set.
  EXPECT_EQ(std::get<TextInSet>(phrases.predicate).strip_trailing, "");
  EXPECT_EQ(std::get<TextInSet>(phrases.predicate).phrases, (StringSet{"a", "b"}));
  // applies_to written as the string "user" rather than an array gives an empty list.
  EXPECT_TRUE(phrases.applies_to.empty());

  ASSERT_TRUE(std::holds_alternative<MetaFlag>(spec->clauses[3].predicate));
  // The snake case flag name maps to its enum value.
  EXPECT_EQ(std::get<MetaFlag>(spec->clauses[3].predicate).flag, MetaFlagName::IsVisibleInTranscriptOnly);
}

// Each call advances the shared iterator past elements that are not strings and returns the kind
// named by the next string. Here the calls read System, then Mode, and then reach the end after
// skipping true. Reaching the end returns an empty optional as a success, not as an error.
TEST(ParseEventKind, PassesOverNonStringsAndEnds) {
  json::Parser parser;
  auto parsed = parser.parse(R"([1,"system",null,{"k":"user"},"mode",true])");
  ASSERT_TRUE(parsed.ok());
  const auto elements = parsed->view().elements();
  auto it = elements.begin();
  using Next = Result<std::optional<EventKind>, std::string>;
  // The call advances it, so the second call starts after "system".
  Next next = parse_event_kind(it, elements.end());
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.value(), EventKind::System);
  next = parse_event_kind(it, elements.end());
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.value(), EventKind::Mode);
  next = parse_event_kind(it, elements.end());
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(next.value(), std::nullopt);
}

// The six names are lowercase and exact. permission-mode is not among them even though
// permission-mode lines classify as Mode, so it cannot be named in kinds or applies_to.
TEST(EventKindFromName, KnowsExactlySixNames) {
  EXPECT_EQ(event_kind_from_name("user"), EventKind::User);
  EXPECT_EQ(event_kind_from_name("assistant"), EventKind::Assistant);
  EXPECT_EQ(event_kind_from_name("system"), EventKind::System);
  EXPECT_EQ(event_kind_from_name("mode"), EventKind::Mode);
  EXPECT_EQ(event_kind_from_name("other"), EventKind::Other);
  EXPECT_EQ(event_kind_from_name("attachment"), EventKind::Attachment);
  for (const char* name : {"permission-mode", "User", "users", "", "summary"})
    EXPECT_EQ(event_kind_from_name(name), std::nullopt) << name;
}

// ---------------------------------------------------------------------------
// Entries

constexpr std::string_view kUserThanks = R"({"type":"user",@M,"message":{"content":"  Thanks!  "}})";
// Test lines shared by the kind, text and evaluation tests. Each line with @M goes through
// test::expand in entry_of before it is parsed; the mode, permission-mode and summary lines carry
// no @M. kUserThanks keeps spaces around its text, which filter_text leaves in place. TextInSet
// sees the same text as "thanks" when strip_trailing is "!" and as "thanks!" without it.
constexpr std::string_view kUserEmpty = R"({"type":"user",@M,"message":{"content":""}})";
// Space, tab, newline and the ideographic space U+3000. The text is not empty as bytes, yet
// TextEmpty treats it as empty and it counts zero words.
constexpr std::string_view kUserBlank = R"({"type":"user",@M,"message":{"content":" \t\n\u3000"}})";
constexpr std::string_view kUserHi = R"({"type":"user",@M,"message":{"content":"hi there"}})";
// The only block is a tool result, so the filter text is empty.
constexpr std::string_view kUserToolResult =
    R"({"type":"user",@M,"message":{"content":[{"type":"tool_result","tool_use_id":"t","content":"output"}]}})";
// Two text blocks around a tool result. The filter text is "one two": the tool result is skipped
// and the blocks are joined with one space.
constexpr std::string_view kUserBlocks =
    R"({"type":"user",@M,"message":{"content":[{"type":"text","text":"one"},)"
    R"({"type":"tool_result","tool_use_id":"t","content":"x"},{"type":"text","text":"two"}]}})";
// These four user lines each carry one metadata member: isMeta, isSidechain, or entrypoint cli or
// sdk-ts.
constexpr std::string_view kUserMeta = R"({"type":"user",@M,"isMeta":true,"message":{"content":"hi"}})";
constexpr std::string_view kUserSidechain = R"({"type":"user",@M,"isSidechain":true,"message":{"content":"hi"}})";
constexpr std::string_view kUserCli = R"({"type":"user",@M,"entrypoint":"cli","message":{"content":"hi"}})";
constexpr std::string_view kUserSdk = R"({"type":"user",@M,"entrypoint":"sdk-ts","message":{"content":"hi"}})";
// Model m1 with one text block. kAsstTool has model m2 and only thinking and tool_use blocks, so
// its filter text is empty while it still holds a tool use.
constexpr std::string_view kAsstText =
    R"({"type":"assistant",@M,"message":{"model":"m1","content":[{"type":"text","text":"Hello"}]}})";
constexpr std::string_view kAsstTool =
    R"({"type":"assistant",@M,"message":{"model":"m2","content":[{"type":"thinking","thinking":"hmm"},)"
    R"({"type":"tool_use","id":"t","name":"Bash","input":{}}]}})";
// Model m1 with no blocks at all: empty text and no tool use.
constexpr std::string_view kAsstEmpty = R"({"type":"assistant",@M,"message":{"model":"m1","content":[]}})";
// A system line with content, entrypoint cli and isMeta true. Its content never reaches the filter
// text, but flag and entrypoint clauses do see its members.
constexpr std::string_view kSystem =
    R"({"type":"system",@M,"subtype":"x","content":"System note","entrypoint":"cli","isMeta":true})";
constexpr std::string_view kMode = R"({"type":"mode","sessionId":"s","mode":"plan"})";
// Classifies as Mode, just like kMode.
constexpr std::string_view kPermMode = R"({"type":"permission-mode","sessionId":"s","permissionMode":"plan"})";
// A summary line, classified Other. Its isMeta is not read, so is_meta clauses treat it like an
// entry with no metadata.
constexpr std::string_view kOther = R"({"type":"summary","summary":"text","isMeta":true})";
constexpr std::string_view kAttachment =
    R"({"type":"attachment",@M,"attachment":{"type":"queued_command","prompt":"p"}})";
// The only line with isCompactSummary and isVisibleInTranscriptOnly set.
constexpr std::string_view kAttachmentFlags =
    R"({"type":"attachment",@M,"isCompactSummary":true,"isVisibleInTranscriptOnly":true,)"
    R"("attachment":{"type":"queued_command","prompt":"p"}})";

// A line and the event kind event_kind_of gives for its parsed entry.
struct KindCase {
  std::string_view line;
  EventKind kind;
};

class EventKindOfTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(EventKindOfTest, FollowsEntryVariant) {
  EXPECT_EQ(event_kind_of(entry_of(GetParam().line)), GetParam().kind);
}

// Both the mode and permission-mode lines classify as Mode, and the summary line falls to Other.
INSTANTIATE_TEST_SUITE_P(Kinds, EventKindOfTest,
                         ::testing::Values(KindCase{kUserHi, EventKind::User},
                                           KindCase{kAsstTool, EventKind::Assistant},
                                           KindCase{kSystem, EventKind::System}, KindCase{kMode, EventKind::Mode},
                                           KindCase{kPermMode, EventKind::Mode}, KindCase{kOther, EventKind::Other},
                                           KindCase{kAttachment, EventKind::Attachment}));

// A line and the exact text filter_text gives for its entry.
struct TextCase {
  const char* name;
  std::string_view line;
  std::string_view text;
};

class FilterTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(FilterTextTest, IsTheMessageText) { EXPECT_EQ(filter_text(entry_of(GetParam().line)), GetParam().text); }

// An empty text block still takes part in joining, so "" and "b" give " b". Kinds other than user
// and assistant have empty text, even when the line holds content or a prompt.
INSTANTIATE_TEST_SUITE_P(
    Texts, FilterTextTest,
    ::testing::Values(TextCase{"plain user text untrimmed", kUserThanks, "  Thanks!  "},
                      TextCase{"user text blocks joined", kUserBlocks, "one two"},
                      TextCase{"user tool result only", kUserToolResult, ""},
                      TextCase{"assistant text", kAsstText, "Hello"},
                      TextCase{"assistant thinking and tool use", kAsstTool, ""},
                      TextCase{"assistant empty blocks joined",
                               R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"text","text":""},)"
                               R"({"type":"text","text":"b"}]}})",
                               " b"},
                      TextCase{"system content not read", kSystem, ""}, TextCase{"mode", kMode, ""},
                      TextCase{"other", kOther, ""}, TextCase{"attachment prompt not read", kAttachment, ""}));

// ---------------------------------------------------------------------------
// Evaluation

struct Expect {
  std::string_view line;
  // Whether filter_keeps keeps the entry read from line.
  bool keep;
};

// The test wraps clauses as {"clauses":...} and then checks the verdict for each listed line.
struct KeepCase {
  const char* name;
  std::string clauses;  // the JSON array of clauses
  std::vector<Expect> expect;
};

class FilterKeepsTest : public ::testing::TestWithParam<KeepCase> {};

TEST_P(FilterKeepsTest, KeepsOrDrops) {
  const KeepCase& c = GetParam();
  // Every case compiles first, so a spec that fails to compile fails the case before any line is
  // judged.
  Result<FilterSpec, std::string> spec = compile_filter_spec(R"({"clauses":)" + c.clauses + "}");
  ASSERT_TRUE(spec.ok()) << spec.error();
  for (const Expect& e : c.expect) {
    // The expanded line is printed on failure, so the mismatching entry is visible.
    EXPECT_EQ(filter_keeps(*spec, entry_of(e.line)), e.keep) << expand(e.line);
  }
}

// One "drop" clause with `predicate` and the clause members `rest`.
std::string clause(std::string_view predicate, std::string_view rest = "") {
  // rest holds further clause members such as negate or applies_to, joined after a comma. For
  // example, clause("X", "\"negate\":true") gives {"action":"drop","predicate":X,"negate":true}.
  std::string out = R"({"action":"drop","predicate":)" + std::string(predicate);
  if (!rest.empty()) out += "," + std::string(rest);
  return out + "}";
}

// Wraps the single clause in the array that KeepCase expects.
std::string one(std::string_view predicate, std::string_view rest = "") {
  return "[" + clause(predicate, rest) + "]";
}

// A non-empty applies_to limits a clause to the kinds it lists. Otherwise the predicate is
// evaluated, inverted when negate is literally true, and the entry is dropped if the result is
// true. An empty or absent kinds list never matches, so negating it drops every entry applies_to
// admits (system, mode and permission-mode here). With negate and applies_to ["user"], users match
// KindIs and are kept, and other kinds fall outside applies_to and are kept too.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FilterKeepsTest,
    ::testing::Values(
        KeepCase{"no clauses keep everything",
                 "[]",
                 {{kUserHi, true}, {kAsstText, true}, {kSystem, true}, {kMode, true}, {kOther, true},
                  {kAttachment, true}}},
        KeepCase{"non-string kind skipped",
                 one(R"({"kind":"KindIs","kinds":["user",7]})"),
                 {{kUserHi, false}, {kUserEmpty, false}, {kAsstText, true}, {kSystem, true}, {kMode, true},
                  {kOther, true}, {kAttachment, true}}},
        KeepCase{"mode covers permission-mode",
                 one(R"({"kind":"KindIs","kinds":["mode"]})"),
                 {{kMode, false}, {kPermMode, false}, {kOther, true}, {kUserHi, true}}},
        KeepCase{"empty kinds never fire", one(R"({"kind":"KindIs","kinds":[]})"),
                 {{kUserHi, true}, {kSystem, true}, {kMode, true}}},
        KeepCase{"empty kinds negated drop what applies_to admits",
                 one(R"({"kind":"KindIs"})", R"("negate":true,"applies_to":["system","mode"])"),
                 {{kSystem, false}, {kMode, false}, {kPermMode, false}, {kUserHi, true}, {kOther, true},
                  {kAttachment, true}}},
        KeepCase{"negated clause keeps the kind it names",
                 one(R"({"kind":"KindIs","kinds":["user"]})", R"("negate":true,"applies_to":["user"])"),
                 {{kUserHi, true}, {kAsstText, true}, {kMode, true}}},
        KeepCase{"negate must be literally true", one(R"({"kind":"KindIs","kinds":["user"]})", R"("negate":1)"),
                 {{kUserHi, false}, {kSystem, true}}},
        KeepCase{"clauses that are not drop clauses do nothing",
                 R"([{"action":"keep","predicate":{"kind":"KindIs","kinds":["user"]}},)"
                 R"({"action":"Drop","predicate":{"kind":"KindIs","kinds":["user"]}}])",
                 {{kUserHi, true}}}));

// Entries without metadata (here the mode, permission-mode and summary lines) have every flag
// false. Negating is_meta therefore drops them along with the plain user line, keeping only lines
// with isMeta. Non-string entrypoints are skipped. entrypoints given as a string compiles to an
// empty set, which when negated drops every entry, even one without an entrypoint. ModelIs
// compares model names exactly and ignores content, so the blockless m1 line is dropped while
// lines with no model are kept.
INSTANTIATE_TEST_SUITE_P(
    Meta, FilterKeepsTest,
    ::testing::Values(
        KeepCase{"negated flag drops entries without metadata",
                 one(R"({"kind":"MetaFlag","flag":"is_meta"})", R"("negate":true)"),
                 {{kMode, false}, {kPermMode, false}, {kOther, false}, {kUserHi, false}, {kUserMeta, true},
                  {kSystem, true}}},
        KeepCase{"is_meta", one(R"({"kind":"MetaFlag","flag":"is_meta"})"),
                 {{kUserMeta, false}, {kSystem, false}, {kUserHi, true}, {kOther, true}, {kMode, true}}},
        KeepCase{"is_sidechain", one(R"({"kind":"MetaFlag","flag":"is_sidechain"})"),
                 {{kUserSidechain, false}, {kUserMeta, true}, {kUserHi, true}, {kMode, true}}},
        KeepCase{"is_compact_summary", one(R"({"kind":"MetaFlag","flag":"is_compact_summary"})"),
                 {{kAttachmentFlags, false}, {kAttachment, true}, {kUserMeta, true}}},
        KeepCase{"is_visible_in_transcript_only",
                 one(R"({"kind":"MetaFlag","flag":"is_visible_in_transcript_only"})"),
                 {{kAttachmentFlags, false}, {kAttachment, true}, {kUserSidechain, true}}},
        KeepCase{"entrypoint in set", one(R"({"kind":"EntrypointIn","entrypoints":["cli",3]})"),
                 {{kUserCli, false}, {kSystem, false}, {kUserSdk, true}, {kUserHi, true}, {kMode, true}}},
        KeepCase{"empty entrypoint set negated",
                 one(R"({"kind":"EntrypointIn","entrypoints":"cli"})", R"("negate":true)"),
                 {{kUserCli, false}, {kUserHi, false}, {kMode, false}}},
        KeepCase{"model in set", one(R"({"kind":"ModelIs","models":["m1"]})"),
                 {{kAsstText, false}, {kAsstEmpty, false}, {kAsstTool, true}, {kUserHi, true}, {kSystem, true}}},
        KeepCase{"models compared exactly", one(R"({"kind":"ModelIs","models":["M1","m"]})"),
                 {{kAsstText, true}}}));

// TextEmpty fires only for user and assistant entries and counts white-space-only text as empty.
// consider_tool_use spares an assistant that used a tool, but not a user line holding only a tool
// result. Patterns are searched anywhere in the filter text, which is empty for other kinds, so ^$
// drops those; an empty group list fires for every entry. Phrases stay as written, so "Thanks"
// never matches normalised text. WordCountAtMost with n 0 drops every entry with empty text; with
// n 1 it drops "Thanks!" and "Hello" but keeps "hi there".
INSTANTIATE_TEST_SUITE_P(
    Text, FilterKeepsTest,
    ::testing::Values(
        KeepCase{"text empty without tool use rule", one(R"({"kind":"TextEmpty"})"),
                 {{kAsstTool, false}, {kAsstEmpty, false}, {kAsstText, true}, {kUserEmpty, false},
                  {kUserBlank, false}, {kUserToolResult, false}, {kUserHi, true}, {kSystem, true}, {kMode, true},
                  {kOther, true}, {kAttachment, true}}},
        KeepCase{"text empty considering tool use", one(R"({"kind":"TextEmpty","consider_tool_use":true})"),
                 {{kAsstTool, true}, {kAsstEmpty, false}, {kAsstText, true}, {kUserToolResult, false},
                  {kUserBlank, false}}},
        KeepCase{"empty group list drops what applies_to admits",
                 one(R"({"kind":"TextMatchesAny","groups":[]})", R"("applies_to":["assistant"])"),
                 {{kAsstText, false}, {kAsstEmpty, false}, {kUserHi, true}, {kSystem, true}}},
        KeepCase{"pattern matching empty text drops kinds without text",
                 one(R"({"kind":"TextMatchesAny","groups":[["g","^$"]]})"),
                 {{kSystem, false}, {kMode, false}, {kOther, false}, {kAttachment, false}, {kUserEmpty, false},
                  {kUserHi, true}, {kAsstText, true}}},
        KeepCase{"pattern case kept", one(R"({"kind":"TextMatchesAny","groups":[["g","thanks!"]]})"),
                 {{kUserThanks, true}}},
        KeepCase{"pattern ignoring case",
                 one(R"({"kind":"TextMatchesAny","groups":[["g","thanks!"]],"ignore_case":true})"),
                 {{kUserThanks, false}, {kUserHi, true}}},
        KeepCase{"pattern sees blocks joined by one space",
                 one(R"({"kind":"TextMatchesAny","groups":[["g","^one two$"]]})"), {{kUserBlocks, false}}},
        KeepCase{"pattern does not see thinking", one(R"({"kind":"TextMatchesAny","groups":[["g","hmm"]]})"),
                 {{kAsstTool, true}}},
        KeepCase{"phrase after normalising",
                 one(R"({"kind":"TextInSet","phrases":["thanks"],"strip_trailing":"!"})"),
                 {{kUserThanks, false}, {kUserHi, true}, {kSystem, true}}},
        KeepCase{"phrases compared as stored",
                 one(R"({"kind":"TextInSet","phrases":["Thanks"],"strip_trailing":"!"})"), {{kUserThanks, true}}},
        KeepCase{"no strip set", one(R"({"kind":"TextInSet","phrases":["thanks!"]})"), {{kUserThanks, false}}},
        KeepCase{"strip set not a string",
                 one(R"({"kind":"TextInSet","phrases":["thanks!"],"strip_trailing":["!"]})"),
                 {{kUserThanks, false}}},
        KeepCase{"empty phrase matches kinds without text", one(R"({"kind":"TextInSet","phrases":[""]})"),
                 {{kSystem, false}, {kMode, false}, {kUserEmpty, false}, {kUserBlank, false}, {kUserHi, true}}},
        KeepCase{"empty phrase set never fires", one(R"({"kind":"TextInSet","phrases":[]})"),
                 {{kUserEmpty, true}, {kSystem, true}}},
        KeepCase{"no words for users", one(R"({"kind":"WordCountAtMost","n":0})", R"("applies_to":["user"])"),
                 {{kUserEmpty, false}, {kUserBlank, false}, {kUserToolResult, false}, {kUserHi, true},
                  {kSystem, true}, {kMode, true}, {kAsstTool, true}}},
        KeepCase{"no words without applies_to", one(R"({"kind":"WordCountAtMost","n":0})"),
                 {{kSystem, false}, {kMode, false}, {kOther, false}, {kAttachment, false}, {kAsstTool, false},
                  {kAsstText, true}}},
        KeepCase{"at most one word", one(R"({"kind":"WordCountAtMost","n":1})"),
                 {{kUserThanks, false}, {kUserHi, true}, {kUserBlocks, true}, {kAsstText, false}}},
        KeepCase{"largest count compared unsigned",
                 one(R"({"kind":"WordCountAtMost","n":18446744073709551615})"),
                 {{kUserHi, false}, {kUserBlocks, false}}}));

// Clauses are tried in order and any one that fires drops the entry. A clause whose applies_to
// excludes an entry does not stop later clauses, so kAsstText is still dropped by the model
// clause, while kAsstTool, with model m2, is kept.
INSTANTIATE_TEST_SUITE_P(
    Order, FilterKeepsTest,
    ::testing::Values(
        KeepCase{"clause passed over by applies_to, next applies",
                 "[" + clause(R"({"kind":"KindIs","kinds":["user"]})", R"("applies_to":["assistant"])") + "," +
                     clause(R"({"kind":"ModelIs","models":["m1"]})") + "]",
                 {{kUserHi, true}, {kAsstText, false}, {kAsstTool, true}}},
        KeepCase{"any clause may drop",
                 "[" + clause(R"({"kind":"KindIs","kinds":["system"]})") + "," +
                     clause(R"({"kind":"TextInSet","phrases":["hi there"]})") + "]",
                 {{kSystem, false}, {kUserHi, false}, {kUserThanks, true}, {kMode, true}}}));

// ---------------------------------------------------------------------------
// Words

struct WordCase {
  // A text and the number of words words::word_count counts in it.
  const char* name;
  std::string_view text;
  std::uint64_t words;
};

class WordCountTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordCountTest, CountsRunsOfNonSpace) { EXPECT_EQ(words::word_count(GetParam().text), GetParam().words); }

// Words are maximal runs of characters that are not white space. ASCII space, tab, newline,
// vertical tab and form feed separate words, as do the UTF-8 sequences for U+00A0, U+3000 and
// U+0085; the zero width space U+200B does not. Punctuation standing alone counts as a word, and a
// byte that is not valid UTF-8 counts as one character of a word.
INSTANTIATE_TEST_SUITE_P(
    Words, WordCountTest,
    ::testing::Values(WordCase{"empty", "", 0}, WordCase{"spaces only", " \t\n ", 0}, WordCase{"one", "x", 1},
                      WordCase{"mixed white space", "  a\tb\n c  ", 3},
                      WordCase{"no-break space separates", "a\xC2\xA0" "b", 2},
                      WordCase{"ideographic space separates", "a\xE3\x80\x80" "b", 2},
                      WordCase{"next line separates", "a\xC2\x85" "b", 2},
                      WordCase{"zero width space does not", "a\xE2\x80\x8B" "b", 1},
                      WordCase{"vertical tab and form feed", "a\x0B" "b\x0C" "c", 3},
                      WordCase{"punctuation is a word", "a - b", 3},
                      WordCase{"invalid byte is a character", "\xFF", 1}));

}  // namespace
}  // namespace quillon::parse
