// libFuzzer target: the mining spec reader on any input, then a detector
// run (all seven detectors, in the embedded specs) over a fixed session
// with every spec it accepts. The first byte
// chooses where the rest goes: the whole spec, the `user_message` stage
// list or the `review` object of an otherwise valid spec, so that the
// fuzzer reaches the stage and format readers without first having to
// invent the spec around them. Any input must end in a spec or an error
// text, and a run in events, never a crash, hang or sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "event/entry_reader.h"
#include "mining/detector_run.h"
#include "mining/mining_spec.h"
#include "mining/names.h"
#include "support/json_value.h"

namespace {

using namespace quillon;

constexpr std::string_view kSession[] = {
    R"({"type":"user","uuid":"u0","sessionId":"s","timestamp":"2025-01-01T00:00:00Z","message":{"content":"/review a.py:3 please"}})",
    R"({"type":"assistant","uuid":"u1","sessionId":"s","timestamp":"2025-01-01T00:00:01Z","message":{"model":"m","content":[
        {"type":"tool_use","id":"t1","name":"mcp__ide__Edit","input":{"file_path":"/a.py"}},
        {"type":"tool_use","id":"p1","name":"ExitPlanMode","input":{}}]}})",
    R"({"type":"user","uuid":"u2","sessionId":"s","timestamp":"2025-01-01T00:00:02+05:30","message":{"content":[
        {"type":"tool_result","tool_use_id":"t1","is_error":true,"content":"The user doesn't want to proceed with this tool use. The tool use was rejected"},
        {"type":"tool_result","tool_use_id":"p1","is_error":true,"content":"The user doesn't want to proceed with this tool use. The tool use was rejected. To tell you how to proceed, the user said:\nmaybe later?"},
        {"type":"tool_result","tool_use_id":"x","content":"[Request interrupted by user for tool use]"}]}})",
    R"({"type":"permission-mode","sessionId":"s","permissionMode":"plan"})",
    R"({"type":"user","uuid":"u3","sessionId":"s","timestamp":"2025-01-01T00:00:03Z","message":{"content":"[Request interrupted by user] no, keep the old name"}})",
    R"({"type":"user","uuid":"u4","sessionId":"s","timestamp":"2025-01-01T00:00:04Z","message":{"content":"  \u3000 "}})",
    R"j({"type":"assistant","uuid":"u5","sessionId":"s","timestamp":"2025-01-01T00:00:05Z","message":{"model":"m","content":[
        {"type":"tool_use","id":"q1","name":"AskUserQuestion","input":{"questions":[
          {"question":"Which?","options":[{"label":"A, b"},{"label":"C (Recommended)"}]},{"question":"Why?"}]}},
        {"type":"tool_use","id":"r1","name":"Task","input":{}}]}})j",
    R"j({"type":"user","uuid":"u6","sessionId":"s","timestamp":"2025-01-01T00:00:06Z","isSidechain":true,"message":{"content":[
        {"type":"tool_result","tool_use_id":"q1","content":"Your questions have been answered: \"Which?\"=\"A, b, C (Recommended)\", \"Why?\"=(no option selected) notes: later. You can now continue with these answers in mind."},
        {"type":"tool_result","tool_use_id":"r1","content":"{\"findings\":[{\"comment\":\"x\",\"line\":\"3-4\",\"file\":\"a.py\"}]}"}]},
      "toolUseResult":{"answers":{"Which?":"2"},"annotations":{"Why?":{"notes":"n","preview":"p"}}}})j",
};

mining::MinerInput session() {
  json::Parser parser;
  event::EntryList entries;
  for (std::string_view line : kSession) {
    auto parsed = parser.parse(line);
    if (!parsed.ok()) __builtin_trap();
    auto entry = event::parse_entry(std::move(parsed).value());
    if (!entry.ok()) __builtin_trap();
    entries.push_back(std::move(entry).value());
  }
  return mining::make_miner_input(std::move(entries));
}

// Counts the events and reads every part of them, as a host would.
class CountingSink : public mining::MinedEventSink {
 public:
  mining::Status emit(const mining::MinedEvent& event) override {
    if (event.meta == nullptr || event.signal.reasons.size() > (std::size_t{1} << 20)) __builtin_trap();
    bytes += event.text.size() + event.kind.size() + event.detector.size() + event.evidence.size();
    return mining::ok_status();
  }
  std::size_t bytes = 0;
};

std::string embed(std::string_view where, std::string_view value) {
  std::string spec = R"({"detectors":["transcript_message","exit_plan_rejection","plan_reentry","denial","interrupt",)"
                     R"("review_comment","ask_user_question"],)"
                     R"("reentry_lookback":3,"edit_tools":["Edit"],"plan_tools":["ExitPlanMode"],"provenance":{},)";
  if (where == "stages") {
    spec += R"("user_message":{"stages":)";
    spec += value;
    spec += R"(},"calibrated":{"stages":)";
    spec += value;
    spec += R"(},"review":{}})";
  } else {
    spec += R"("user_message":{"stages":[]},"calibrated":{"stages":[]},"review":)";
    spec += value;
    spec += "}";
  }
  return spec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const mining::MinerInput input = session();
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string text;
  switch (data[0] % 3) {
    case 0:
      text = std::string(rest);
      break;
    case 1:
      text = embed("stages", rest);
      break;
    default:
      text = embed("review", rest);
      break;
  }
  auto spec = mining::parse_mining_spec(text);
  if (!spec.ok()) {
    if (spec.error().empty()) __builtin_trap();
    return 0;
  }
  CountingSink sink;
  auto run = mining::run_detectors(input, *spec, sink);
  if (!run.ok()) {
    // Only a structured finding's line value may stop a run of this host.
    const auto* text = std::get_if<std::string>(&run.error());
    if (text == nullptr || !(text->starts_with("invalid line ") || *text == "line value out of i64 range")) {
      __builtin_trap();
    }
  }
  (void)mining::calibrated_signal(spec->calibrated, rest, "fuzz");
  (void)mining::calibrate_signal(spec->user_message, rest, 7, 3, mining::low_signal("fuzz"));
  return 0;
}
