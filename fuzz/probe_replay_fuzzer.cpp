// libFuzzer target: raw transcript bytes, cut into lines at "\n", through
// the activity probe's work: the stream's line reader (the entry reader on
// every line), then the prompt-queue replay, the turn start and the
// classification. Any input must end in a result or the reader's error,
// never a crash, hang or sanitizer report. It also checks what the probe
// relies on:
// - reading the lines in runs on several threads gives what one pass gives;
// - the marker index answers exactly as the plain scan of the texts, for
//   every tool-use id of the input and every id written in a marker;
// - every pending id is reported once, with a reportable kind.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "activity/activity_probe.h"
#include "activity/line_runs.h"
#include "activity/notification_evidence.h"
#include "parse/file_parse.h"
#include "support/json_value.h"

namespace {

using namespace quillon;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The input as the bytes of a whole file, padded as the reader needs.
std::unique_ptr<parse::FileBytes> bytes_of(const std::uint8_t* data, std::size_t size) {
  auto bytes = std::make_unique<parse::FileBytes>();
  bytes->reserve(size);
  if (size > 0) std::memcpy(bytes->tail(), data, size);
  bytes->grow_by(size);
  bytes->seal();
  return bytes;
}

// Every text between an opening marker tag and any later closing tag.
void marker_ids(std::string_view text, std::vector<std::string>& out) {
  constexpr std::string_view kOpen = "<tool-use-id>", kClose = "</tool-use-id>";
  for (std::size_t open = text.find(kOpen); open != std::string_view::npos; open = text.find(kOpen, open + 1)) {
    const std::size_t start = open + kOpen.size();
    for (std::size_t close = text.find(kClose, start); close != std::string_view::npos && out.size() < 256;
         close = text.find(kClose, close + 1))
      out.emplace_back(text.substr(start, close - start));
  }
}

void check_marker_index(const activity::NotificationEvidence& evidence, const std::vector<std::string>& ids) {
  const activity::ToolUseMarkerIndex index(evidence);
  for (const std::string& id : ids) check(index.seen(id) == activity::tool_use_marker_seen(evidence, id));
}

// One parser for every input, as a parse thread keeps one for every file.
json::Parser& shared_parser() {
  static json::Parser parser;
  return parser;
}

void check_result(const activity::ActivityProbeResult& result) {
  std::unordered_set<std::string> ids;
  for (const activity::PendingItem& item : result.pending) {
    check(item.tool_use_id.has_value() && ids.insert(*item.tool_use_id).second);
    check(item.kind != activity::PendingKind::Settled);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::unique_ptr<parse::FileBytes> file = bytes_of(data, size);
  const parse::FileBytes& bytes = *file;
  // The first byte picks the caller's tool sets: the defaults, empty sets,
  // or sets naming the tools the defaults leave out.
  activity::ProbeToolSets sets;
  switch (size > 0 ? data[0] % 3 : 0) {
    case 0:
      sets = {activity::default_waiting_tools(), activity::default_human_facing_tools()};
      break;
    case 1:
      break;
    default:
      sets = {{"Bash", "Workflow", "Agent"}, {"Monitor", "Task"}};
      break;
  }

  json::Parser& parser = shared_parser();
  event::EntryList entries;
  auto read = parse::parse_transcript_lines(parser, bytes, entries, nullptr);

  // Read again in short runs on helper threads: the same outcome.
  event::EntryList in_runs;
  auto runs = activity::read_lines_in_runs(bytes, in_runs, 16 + (size > 1 ? data[1] : 0));
  check(runs.ok() == read.ok());
  if (!read.ok()) {
    check(runs.error() == read.error());
    return 0;
  }
  check(*read && *runs && in_runs == entries);
  check_result(activity::probe_entries(entries, sets));

  const activity::NotificationEvidence evidence = activity::replay_notifications(entries);
  std::vector<std::string> ids;
  for (const event::TranscriptEntry& entry : entries) {
    if (const auto* assistant = std::get_if<event::AssistantEntry>(&entry)) {
      for (const event::ContentBlock& block : assistant->blocks) {
        if (const auto* use = std::get_if<event::ToolUseBlock>(&block)) ids.push_back(use->id);
      }
    }
  }
  for (const auto* texts : {&evidence.notification_texts, &evidence.enqueued_prompts})
    for (const std::string& text : *texts) marker_ids(text, ids);
  for (const std::string& text : evidence.pending_prompts) marker_ids(text, ids);
  check_marker_index(evidence, ids);
  return 0;
}
