// The session activity probe: what a possibly still running session is
// doing, read from its transcript file.
//
//   ProbeToolSets sets{default_waiting_tools(), default_human_facing_tools()};
//   auto probe = probe_session_file("/path/session.jsonl", sets);
//   if (probe.ok() && probe->is_waiting) ...            // waits on a tool or on background work
//   for (const PendingItem& item : probe->pending) ...  // the tool uses not yet settled
//
// The probe reads the whole file, reads every line with the transcript
// entry reader exactly as the streaming parse does (so the two give one
// verdict on one file), replays the agent's prompt queue, finds the last
// message that the human really typed, and sorts every tool use into a
// pending kind. Each call is self-contained: nothing but the process-wide
// tool-name sets and compiled patterns outlives it, and the file is not
// watched. A file that is being appended to is read as far as it has grown
// when the read reaches its end; a last line that is still being written
// is not valid JSON and is skipped like any other.
//
// Ownership: results own their texts. Threads: any number of probes may
// run at once on any threads; no interpreter lock is needed or touched.
// A probe allocates (the whole file, its entries), blocks on the file read
// and, for a large file, on helper threads it starts to read the lines and
// joins before it returns (line_runs.h); it throws std::bad_alloc when
// memory runs out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "activity/probe_tool_sets.h"
#include "event/read_error.h"
#include "event/records.h"
#include "parse/file_parse.h"
#include "support/result.h"

namespace quillon::activity {

// Why a tool use is pending. The first six are reported; Settled is the
// probe's own mark for a tool use that is not pending.
enum class PendingKind : std::uint8_t {
  WaitingTool,           // a waiting tool used after the last human message
  Background,            // a tool started in the background after it
  SubagentlessTask,      // a sub-agent tool without a sub-agent type after it
  PendingAsyncTask,      // an asynchronous sub-agent that has not reported back
  PendingAsyncWorkflow,  // a workflow that has not reported back
  MidTool,               // a tool use after it with no result yet
  Settled,
};

// The name the result gives a kind: "waiting_tool", "background",
// "subagentless_task", "pending_async_task", "pending_async_workflow",
// "mid_tool" ("settled" for the internal mark).
std::string_view pending_kind_name(PendingKind kind);

// One pending tool use. Owns its texts.
struct PendingItem {
  std::optional<std::string> tool_use_id;  // always set by the probe
  std::string name;                        // the tool's name as written
  PendingKind kind = PendingKind::Settled;
};

// What the probe found. Owns everything.
struct ActivityProbeResult {
  bool is_waiting = false;
  bool mid_tool = false;
  // The latest timestamp of a user, assistant, system or attachment entry,
  // in whole seconds since the Unix epoch; absent when there is none.
  std::optional<std::int64_t> last_event_epoch;
  // In the order found, at most one per tool-use id.
  std::vector<PendingItem> pending;
};

// A file that could not be read: the system error number.
struct FileError {
  int code = 0;
};

// The process began to exit while the probe ran; its work was given up.
struct ProbeCutShort {};

// Why a probe gave no result: the file, one of its entries (the entry
// reader's error), or the process exit.
using ProbeError = std::variant<FileError, event::ReadError, ProbeCutShort>;

// Probes the transcript file at `path`.
Result<ActivityProbeResult, ProbeError> probe_session_file(const std::string& path, const ProbeToolSets& sets);

// Probes the bytes of a whole transcript file (as read_file_bytes gives
// them). Its lines are read by parse::parse_transcript_lines without a
// filter, the streaming parse's own line reader, on helper threads for a
// large file (line_runs.h). The work passes the exit gate (exit_gate.h)
// itself and gives up with ProbeCutShort when the process begins to exit.
Result<ActivityProbeResult, ProbeError> probe_transcript_bytes(const parse::FileBytes& bytes,
                                                               const ProbeToolSets& sets);

// The probe of parsed entries (in file order). Never fails but for memory.
ActivityProbeResult probe_entries(std::span<const event::TranscriptEntry> entries, const ProbeToolSets& sets);

}  // namespace quillon::activity
