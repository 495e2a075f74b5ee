// The detector run below the binding layer: the miner input, the tool-use
// index, the real-text rule, a sink failure that ends the run at once, and
// sessions whose rejections and plan entries would make a forward scan per
// event quadratic.
#include "mining/detector_run.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "event/entry_reader.h"
#include "mining/entry_detectors.h"
#include "test_lines.h"

namespace quillon::mining {
namespace {

using test::expand;

// The rejection text that rejected() puts into the tool_result content; the denial detector
// reports entries that carry it.
constexpr std::string_view kDenial = "The user doesn't want to proceed with this tool use. The tool use was rejected";

// Lines go through test::expand before parsing. A line that fails to read records a test failure
// and becomes an empty OtherEntry, so the test goes on.
event::TranscriptEntry entry(std::string_view line) {
  auto read = event::parse_entry(test::parse(expand(line)));
  EXPECT_TRUE(read.ok()) << line;
  return read.ok() ? std::move(read).value() : event::TranscriptEntry(event::OtherEntry{});
}

// The text is spliced into the JSON unescaped, so it must hold no quote or backslash.
std::string user(std::string_view text) {
  return R"({"type":"user",@M,"message":{"content":")" + std::string(text) + R"("}})";
}

std::string rejected(std::string_view id) {
  return R"({"type":"user",@M,"message":{"content":[{"type":"tool_result","tool_use_id":")" + std::string(id) +
         R"(","is_error":true,"content":")" + std::string(kDenial) + R"("}]}})";
}

std::string assistant_use(std::string_view id, std::string_view name) {
  return R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"tool_use","id":")" + std::string(id) +
         R"(","name":")" + std::string(name) + R"(","input":{}}]}})";
}

// Reads a spec with no detectors, a reentry_lookback of the largest uint64 and Edit as the only
// edit tool, then adds the named detectors.
MiningSpec spec_with(std::initializer_list<std::string_view> detectors) {
  Result<MiningSpec, std::string> spec = parse_mining_spec(
      R"({"reentry_lookback": 18446744073709551615, "edit_tools": ["Edit"], "provenance": null,
          "user_message": {"stages": []}, "calibrated": {"stages": []}, "review": {}})");
  EXPECT_TRUE(spec.ok());
  for (std::string_view name : detectors) spec->detectors.emplace(name);
  return std::move(spec).value();
}

// Collects what the run emits; fails the emit numbered `fail_at` (from 1).
class RecordingSink : public MinedEventSink {
 public:
  // A fail_at of 0 never fails, since events.size() is at least 1 when it is compared.
  explicit RecordingSink(std::size_t fail_at = 0) : fail_at_(fail_at) {}
  Status emit(const MinedEvent& event) override {
    // The event is recorded before the failure check, so the failing event also appears in events.
    events.emplace_back(std::string(event.detector), event.event_index, std::string(event.text));
    if (events.size() == fail_at_) return Err{RunError(std::string("sink failed"))};
    return ok_status();
  }
  std::vector<std::tuple<std::string, std::uint64_t, std::string>> events;

 private:
  std::size_t fail_at_;
};

// Builds the miner input from the lines in order, one entry per line.
MinerInput input_of(std::vector<std::string> lines) {
  event::EntryList entries;
  for (const std::string& line : lines) entries.push_back(entry(line));
  return make_miner_input(std::move(entries));
}

TEST(MinerInput, TextsAreMessageTextsOfUserEntriesOnly) {
  const MinerInput input = input_of({
      user("plain"),
      R"({"type":"user",@M,"message":{"content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}})",
      assistant_use("t", "Edit"),
      R"({"type":"mode","sessionId":"s","mode":"plan"})",
  });
  // There is one text per entry: string content as written, text blocks joined by a space, and an
  // empty text for the assistant and mode entries.
  EXPECT_EQ(input.texts, (std::vector<std::string>{"plain", "a b", "", ""}));
}

TEST(ToolUseIndex, LaterBlockWithTheSameIdReplacesTheEarlier) {
  const MinerInput input =
      input_of({assistant_use("t1", "Read"), assistant_use("t2", "Bash"), assistant_use("t1", "Edit")});
  const ToolUseIndex index = build_tool_use_index(input);
  // Three tool uses leave two keys; t1 points to the last block that carries that id.
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index.at("t1")->name, "Edit");
  EXPECT_EQ(index.at("t2")->name, "Bash");
}

TEST(RealText, MarkerAloneIsNotRealText) {
  EXPECT_TRUE(has_real_text("x"));
  // The interrupt marker followed by other words is real text.
  EXPECT_TRUE(has_real_text("  [Request interrupted by user] go on "));
  EXPECT_TRUE(has_real_text("see [Request interrupted by user]"));
  EXPECT_FALSE(has_real_text(""));
  // Whitespace of these kinds alone is not real text.
  EXPECT_FALSE(has_real_text("\u2028\u00a0 "));
  // The tool-use form of the marker with only surrounding whitespace is not real text.
  EXPECT_FALSE(has_real_text(" [Request interrupted by user for tool use]\n"));
  EXPECT_FALSE(has_real_text("[request Interrupted by user"));
}

TEST(Run, NoDetectorEmitsNothing) {
  const MinerInput input = input_of({user("hi"), rejected("t")});
  RecordingSink sink;
  EXPECT_TRUE(run_detectors(input, spec_with({}), sink).ok());
  EXPECT_TRUE(sink.events.empty());
}

// The second emit fails, so the run returns the sink's error at once. Two events are recorded, the
// second being "two", and nothing is emitted after it.
TEST(Run, SinkFailureEndsTheRunAtOnce) {
  const MinerInput input = input_of({user("one"), user("two"), user("three"), rejected("t"), user("four")});
  RecordingSink sink(2);
  Status status = run_detectors(input, spec_with({"transcript_message", "denial"}), sink);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(std::get<std::string>(status.error()), "sink failed");
  ASSERT_EQ(sink.events.size(), 2u);
  EXPECT_EQ(std::get<2>(sink.events[1]), "two");
}

TEST(Run, ManyRejectionsWithoutFollowUpStayLinear) {
  // A forward scan per rejection would take n^2 / 2 steps here.
  constexpr std::size_t n = 60'000;
  event::EntryList entries;
  const event::TranscriptEntry one = entry(rejected("t"));
  const event::TranscriptEntry interrupted = entry(
      R"({"type":"user",@M,"message":{"content":[{"type":"tool_result","tool_use_id":"i",)"
      R"("content":"[Request interrupted by user for tool use]"}]}})");
  // Rejections and interrupt results alternate, so each makes up half of the n entries. Every push
  // copies one of the two parsed entries.
  for (std::size_t i = 0; i < n; ++i) entries.push_back(i % 2 == 0 ? one : interrupted);
  entries.push_back(entry(user("/only structural")));
  const MinerInput input = make_miner_input(std::move(entries));
  RecordingSink sink;
  MiningSpec spec = spec_with({"denial", "interrupt"});
  ASSERT_TRUE(run_detectors(input, spec, sink).ok());
  // The run emits exactly n events: the first comes from the denial detector, and the last carries
  // the final user text.
  ASSERT_EQ(sink.events.size(), n);
  EXPECT_EQ(std::get<0>(sink.events.front()), "denial");
  EXPECT_EQ(std::get<2>(sink.events.back()), "/only structural");
}

TEST(Run, ManyPlanEntriesBeforeOneAnswerStayLinear) {
  // Every plan entry looks back over the whole session for an edit.
  constexpr std::size_t n = 60'000;
  event::EntryList entries;
  const event::TranscriptEntry plan = entry(R"({"type":"mode","sessionId":"s","mode":"plan"})");
  for (std::size_t i = 0; i < n; ++i) entries.push_back(plan);
  entries.push_back(entry(user("the answer")));
  MinerInput input = make_miner_input(std::move(entries));
  RecordingSink sink;
  ASSERT_TRUE(run_detectors(input, spec_with({"plan_reentry"}), sink).ok());
  // With no edit anywhere, the plan entries emit nothing.
  EXPECT_TRUE(sink.events.empty());

  // The front entry becomes an edit tool use named with the mcp__ form, which the test expects to
  // count as the Edit tool. texts is not rebuilt, and both the old and the new entry have an empty
  // text.
  input.events.front() = entry(assistant_use("e", "mcp__x__Edit"));
  ASSERT_TRUE(run_detectors(input, spec_with({"plan_reentry"}), sink).ok());
  ASSERT_EQ(sink.events.size(), 1u);
  // The sink kept its earlier empty state, so the one event is the answer at index n, after
  // entries 0 to n-1.
  EXPECT_EQ(std::get<1>(sink.events[0]), n);
}

}  // namespace
}  // namespace quillon::mining
