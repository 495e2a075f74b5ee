// Confidence stages: how members are read (numbers of each rule, the flag,
// the order that decides the error) and how a stage list moves a signal
// (the noise pass, clamping, word-count bounds, the trigger distance).
#include "mining/confidence.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mining/names.h"
#include "support/json_value.h"
#include "test_lines.h"

namespace quillon::mining {
namespace {

using test::parse;

// Wraps the stage list as {"stages": ...} and reads it with a fresh PatternBudget, so separate
// calls never share a regex budget.
Result<ConfStages, std::string> read_stages(std::string_view stages_json) {
  const json::JsonValue object = parse(R"({"stages": )" + std::string(stages_json) + "}");
  PatternBudget budget;
  return parse_conf_stages(object.view(), budget);
}

// On a read failure it records a test failure with the error text and returns an empty list, so
// the test goes on instead of crashing on value().
ConfStages stages(std::string_view stages_json) {
  Result<ConfStages, std::string> read = read_stages(stages_json);
  EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
  return read.ok() ? std::move(read).value() : ConfStages{};
}

// Reads one stage inside a list. "(accepted)" stands in for success, so an expected error compares
// unequal and the failure shows.
std::string stage_error(std::string_view stage_json) {
  Result<ConfStages, std::string> read = read_stages("[" + std::string(stage_json) + "]");
  return read.ok() ? "(accepted)" : read.error();
}

// Empty reasons, confidence NONE and the flag set: the starting signal these tests hand to
// calibrate_signal.
Signal start() { return Signal{{}, NONE, true}; }

// The integer band 1 reads as 1.0. within and delta keep their negative signs, and 2e-1 is
// accepted as a float delta.
TEST(ConfStageMembers, NumbersFollowTheirRule) {
  const ConfStages read = stages(R"([
      {"kind": "Base", "band": 1, "reason": "b"},
      {"kind": "BumpIfProximate", "within": -2, "delta": -1, "reason": "p"},
      {"kind": "DemoteIfShort", "max_words": 18446744073709551615, "delta": 2e-1, "reason": "s"}])");
  ASSERT_EQ(read.size(), 3u);
  EXPECT_EQ(std::get<BaseStage>(read[0].rule).band, 1.0);
  EXPECT_EQ(std::get<BumpIfProximateStage>(read[1].rule).within, -2);
  EXPECT_EQ(std::get<BumpIfProximateStage>(read[1].rule).delta, -1.0);
  // 18446744073709551615 is the largest unsigned 64-bit value, so max_words takes the full uint64
  // range.
  EXPECT_EQ(std::get<DemoteIfShortStage>(read[2].rule).max_words, 18446744073709551615u);
  EXPECT_EQ(std::get<DemoteIfShortStage>(read[2].rule).delta, 0.2);
  EXPECT_EQ(read[2].reason, "s");
}

struct ErrorCase {
  const char* name;
  std::string_view stage;
  std::string_view error;
};

class ConfStageErrorTest : public ::testing::TestWithParam<ErrorCase> {};

// Each stage is parsed alone and its error text must match exactly, so the order in which members
// are read decides which error shows.
TEST_P(ConfStageErrorTest, ReportsTheFirstFailureInReadingOrder) {
  EXPECT_EQ(stage_error(GetParam().stage), GetParam().error);
}

// The cases fix the reading order: kind comes before any member, groups and their compiled
// patterns before delta, and min_words before reason. Integer members refuse 3.0, 1e0 and values
// past their range, where 9223372036854775808 is one above the largest signed 64-bit value.
INSTANTIATE_TEST_SUITE_P(
    Stages, ConfStageErrorTest,
    ::testing::Values(
        ErrorCase{"NumberKind", R"(1)", "conf stage missing 'kind'"},
        ErrorCase{"NullKind", R"({"kind": null})", "conf stage missing 'kind'"},
        ErrorCase{"UnknownKindBeforeMembers", R"({"kind": "Shout"})", "unknown conf stage kind: Shout"},
        ErrorCase{"MaxWordsFloat", R"({"kind": "DemoteIfShort", "max_words": 3.0})",
                  "conf stage missing int 'max_words'"},
        ErrorCase{"MaxWordsBeyond64Bits", R"({"kind": "DemoteIfShort", "max_words": 18446744073709551616})",
                  "conf stage missing int 'max_words'"},
        ErrorCase{"WithinAboveSignedRange", R"({"kind": "BumpIfProximate", "within": 9223372036854775808})",
                  "conf stage missing int 'within'"},
        ErrorCase{"WithinExponent", R"({"kind": "BumpIfProximate", "within": 1e0})", "conf stage missing int 'within'"},
        ErrorCase{"DeltaNull", R"({"kind": "DemoteIfShort", "max_words": 1, "delta": null})",
                  "conf stage missing float 'delta'"},
        ErrorCase{"GroupsBeforeDelta", R"({"kind": "DemoteIfHedged", "groups": {}})",
                  "conf stage missing array 'groups'"},
        ErrorCase{"PatternBeforeDelta", R"({"kind": "BumpIfSubstantive", "groups": [["a", "[z-a]"]]})",
                  "invalid regex (?:[z-a]): invalid character class range: z-a"},
        ErrorCase{"MinWordsBeforeReason", R"({"kind": "BumpIfSubstantive", "groups": [], "delta": 1})",
                  "conf stage missing int 'min_words'"},
        ErrorCase{"ReasonNotAString", R"({"kind": "NoiseIfStructural", "groups": [], "band": 0, "reason": 1})",
                  "conf stage missing string 'reason'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the JSON literal true turns ignore_case on; the string "true" and the number 1 leave
// matching case-sensitive, so MAYBE does not match maybe.
TEST(ConfStageMembers, IgnoreCaseIsOnOnlyForTheLiteralTrue) {
  const ConfStages read = stages(R"([
      {"kind": "DemoteIfHedged", "groups": [["a", "maybe"]], "ignore_case": "true", "delta": -1, "reason": "h"},
      {"kind": "DemoteIfHedged", "groups": [["a", "maybe"]], "ignore_case": 1, "delta": -1, "reason": "h"},
      {"kind": "DemoteIfHedged", "groups": [["a", "maybe"]], "ignore_case": true, "delta": -1, "reason": "h"}])");
  ASSERT_EQ(read.size(), 3u);
  EXPECT_FALSE(std::get<DemoteIfHedgedStage>(read[0].rule).regex.is_match("MAYBE"));
  EXPECT_FALSE(std::get<DemoteIfHedgedStage>(read[1].rule).regex.is_match("MAYBE"));
  EXPECT_TRUE(std::get<DemoteIfHedgedStage>(read[2].rule).regex.is_match("MAYBE"));
}

// The same PatternBudget goes to every call, so each accepted stage uses up its compiled program
// size until the next one no longer fits.
TEST(ConfStageMembers, ExpressionsBeyondTheSpecsBudgetAreRefused) {
  const json::JsonValue stage = parse(R"({"kind": "DemoteIfHedged", "groups": [["a", "\\s{1000}"]],
                                               "delta": 1, "reason": "r"})");
  // The size is measured on the pattern wrapped in (?:...), the form the error text shows the
  // reader compiling.
  const std::size_t size = Regex::compile("(?:\\s{1000})")->program_size();
  PatternBudget budget;
  std::size_t accepted = 0;
  while (parse_conf_stage(stage.view(), budget).ok()) ++accepted;
  // Integer division gives the number of stages that fit: with a budget of 10 and a size of 3,
  // three stages are accepted and the fourth is refused.
  EXPECT_EQ(accepted, PatternBudget::kMaxInstructions / size);
  // When the budget runs out, the refusal is reported as a compile failure of the same pattern.
  EXPECT_EQ(parse_conf_stage(stage.view(), budget).error(),
            "invalid regex (?:\\s{1000}): pattern too large - compile failed");
}

// An empty stage list returns the signal unchanged, reasons and flag included.
TEST(Calibrate, EmptyListLeavesTheSignal) {
  const Signal s{{"a"}, 0.3, true};
  EXPECT_EQ(calibrate_signal({}, "text", 4, 1, s), s);
}

// Base sets 1.5 without clamping. In the second list "t" is one word, at most 5, so the stage
// fires: 1.5 - 0.25 = 1.25 is clamped to 1.0, and both reasons are kept in order.
TEST(Calibrate, BaseSetsItsBandUnclampedAndALaterBumpClamps) {
  const ConfStages list = stages(R"([{"kind": "Base", "band": 1.5, "reason": "b"}])");
  EXPECT_EQ(calibrate_signal(list, "t", 0, std::nullopt, start()).confidence, 1.5);
  const ConfStages bumped = stages(R"([{"kind": "Base", "band": 1.5, "reason": "b"},
                                       {"kind": "DemoteIfShort", "max_words": 5, "delta": -0.25, "reason": "s"}])");
  EXPECT_EQ(calibrate_signal(bumped, "t", 0, std::nullopt, start()), (Signal{{"b", "s"}, 1.0, true}));
}

// calibrated_signal starts from CALIBRATED_START with the given reason first. "two words" has 2
// words, at most 3, so the stage fires and 0.75 - 0.25 gives 0.5.
TEST(Calibrate, CalibratedSignalStartsAtHalfWithItsReason) {
  const ConfStages list = stages(R"([{"kind": "Base", "band": 0.75, "reason": "b"},
                                     {"kind": "DemoteIfShort", "max_words": 3, "delta": -0.25, "reason": "s"}])");
  EXPECT_EQ(calibrated_signal(list, "two words", "r"), (Signal{{"r", "b", "s"}, 0.5, true}));
  EXPECT_EQ(calibrated_signal({}, "x", "r"), (Signal{{"r"}, CALIBRATED_START, true}));
}

// The kind's name does not decide the sign. 0.5 + 0.25 = 0.75, adding 0 stays at 0.75, and
// subtracting 5 clamps to 0.0. The stage whose pattern never matches adds neither delta nor
// reason.
TEST(Calibrate, EveryBumpAddsItsDeltaWhateverTheKindAndAppendsItsReason) {
  const ConfStages list = stages(R"([
      {"kind": "DemoteIfHedged", "groups": [["a", "maybe"]], "delta": 0.25, "reason": "up"},
      {"kind": "DemoteIfHedged", "groups": [["a", "maybe"]], "delta": 0, "reason": "zero"},
      {"kind": "DemoteIfHedged", "groups": [["a", "maybe"]], "delta": -5, "reason": "floor"},
      {"kind": "DemoteIfHedged", "groups": [["a", "never"]], "delta": 1, "reason": "no"}])");
  EXPECT_EQ(calibrate_signal(list, "maybe", 0, std::nullopt, Signal{{}, 0.5, true}),
            (Signal{{"up", "zero", "floor"}, 0.0, true}));
}

// A matching noise stage replaces the reasons and the confidence, dropping the base and the
// starting reason. For "a cmd here" n1 matches and no stage after it applies. For "plain" n1
// fails, and n2, which has no groups, matches.
TEST(Calibrate, NoiseStageReplacesTheWholeSignalWhereverItStands) {
  const ConfStages list = stages(R"([
      {"kind": "Base", "band": 0.9, "reason": "b"},
      {"kind": "NoiseIfStructural", "groups": [["a", "^never"]], "band": 0.3, "reason": "n0"},
      {"kind": "NoiseIfStructural", "groups": [["a", "cmd"]], "band": 0.1, "reason": "n1"},
      {"kind": "NoiseIfStructural", "groups": [], "band": 0.2, "reason": "n2"}])");
  EXPECT_EQ(calibrated_signal(list, "a cmd here", "r"), (Signal{{"n1"}, 0.1, true}));
  EXPECT_EQ(calibrated_signal(list, "plain", "r"), (Signal{{"n2"}, 0.2, true}));
  // The replacement keeps the flag of the input signal, false here.
  EXPECT_EQ(calibrate_signal(list, "plain", 0, std::nullopt, Signal{{"x"}, 0.5, false}), (Signal{{"n2"}, 0.2, false}));
}

// A noise stage that fails to match does not end the pass, so the later Base still sets 0.6.
TEST(Calibrate, NoiseStageThatDoesNotMatchHasNoEffect) {
  const ConfStages list = stages(R"([{"kind": "NoiseIfStructural", "groups": [["a", "^/"]], "band": 0, "reason": "n"},
                                     {"kind": "Base", "band": 0.6, "reason": "b"}])");
  EXPECT_EQ(calibrated_signal(list, "words", "r"), (Signal{{"r", "b"}, 0.6, true}));
}

// A reasons size of 2 means the stage fired (the starting reason plus s); a size of 1 means it did
// not.
TEST(Calibrate, ShortCountsWordsUpToItsBound) {
  const ConfStages zero = stages(R"([{"kind": "DemoteIfShort", "max_words": 0, "delta": -0.5, "reason": "s"}])");
  EXPECT_EQ(calibrated_signal(zero, "", "r").reasons.size(), 2u);
  EXPECT_EQ(calibrated_signal(zero, " \t\u00a0\n", "r").reasons.size(), 2u);
  EXPECT_EQ(calibrated_signal(zero, "a", "r").reasons.size(), 1u);
  const ConfStages three = stages(R"([{"kind": "DemoteIfShort", "max_words": 3, "delta": -0.5, "reason": "s"}])");
  EXPECT_EQ(calibrated_signal(three, "one two three", "r").reasons.size(), 2u);
  EXPECT_EQ(calibrated_signal(three, "one two three four", "r").reasons.size(), 1u);
  EXPECT_EQ(calibrated_signal(three, "one\u200btwo\u200bthree\u200bfour", "r").reasons.size(), 2u);
}

// Fires only when the word count exceeds min_words and no pattern matches: 2 words gives 0.5, 3
// words gives 0.75, and a question mark blocks the bump.
TEST(Calibrate, SubstantiveNeedsMoreWordsThanItsBoundAndNoMatch) {
  const ConfStages list = stages(R"([{"kind": "BumpIfSubstantive", "groups": [["a", "\\?"]], "min_words": 2,
                                      "delta": 0.25, "reason": "u"}])");
  EXPECT_EQ(calibrated_signal(list, "two words", "r").confidence, 0.5);
  EXPECT_EQ(calibrated_signal(list, "three words here", "r").confidence, 0.75);
  EXPECT_EQ(calibrated_signal(list, "three words here?", "r").confidence, 0.5);
}

// The distance is the event index minus the trigger, and the stage fires when it is at most
// within: 7-5=2 fires, 8-5=3 does not, 3-5=-2 fires.
TEST(Calibrate, ProximateComparesTheSignedDistanceToTheTrigger) {
  const ConfStages list = stages(R"([{"kind": "BumpIfProximate", "within": 2, "delta": 0.5, "reason": "p"}])");
  EXPECT_EQ(calibrate_signal(list, "t", 7, 5, start()).reasons, std::vector<std::string>{"p"});
  EXPECT_TRUE(calibrate_signal(list, "t", 8, 5, start()).reasons.empty());
  // Without a trigger the stage never fires, whatever the index.
  EXPECT_TRUE(calibrate_signal(list, "t", 7, std::nullopt, start()).reasons.empty());
  EXPECT_EQ(calibrate_signal(list, "t", 3, 5, start()).reasons, std::vector<std::string>{"p"});
  const ConfStages negative = stages(R"([{"kind": "BumpIfProximate", "within": -1, "delta": 0.5, "reason": "p"}])");
  // With within -1, 4-5=-1 fires and 5-5=0 does not.
  EXPECT_EQ(calibrate_signal(negative, "t", 4, 5, start()).reasons, std::vector<std::string>{"p"});
  EXPECT_TRUE(calibrate_signal(negative, "t", 5, 5, start()).reasons.empty());
  // The calibrated builder has no trigger, so the stage never fires there.
  EXPECT_EQ(calibrated_signal(list, "t", "r").reasons, std::vector<std::string>{"r"});
}

// bump_signal appends the reason and clamps to [0, 1]: 0.9 + 0.5 gives 1.0, and -2.0 + 0 gives
// 0.0.
TEST(Signals, LowAndBumpBuilders) {
  EXPECT_EQ(low_signal("bare_marker"), (Signal{{"bare_marker"}, LOW, true}));
  EXPECT_EQ(bump_signal(Signal{{"a"}, 0.9, true}, "b", 0.5), (Signal{{"a", "b"}, 1.0, true}));
  EXPECT_EQ(bump_signal(Signal{{}, -2.0, true}, "c", 0.0), (Signal{{"c"}, 0.0, true}));
}

}  // namespace
}  // namespace quillon::mining
