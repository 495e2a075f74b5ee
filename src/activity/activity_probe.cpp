#include "activity/activity_probe.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_map>
#include <unordered_set>

#include "activity/line_runs.h"
#include "activity/notification_evidence.h"
#include "activity/user_text.h"
#include "mining/tool_names.h"
#include "protocol/protocol.h"
#include "support/exit_gate.h"
#include "support/rfc3339.h"
#include "support/unicode.h"

namespace quillon::activity {

namespace {

using event::AssistantEntry;
using event::ContentBlock;
using event::ToolResultBlock;
using event::ToolUseBlock;
using event::TranscriptEntry;
using event::UserEntry;

// The blocks of a user entry's content; none for plain text.
std::span<const ContentBlock> user_blocks(const UserEntry& user) {
  if (const auto* blocks = std::get_if<std::vector<ContentBlock>>(&user.content)) return *blocks;
  return {};
}

// Tool-use id to its result, over user and assistant entries in file
// order; a later result with the same id replaces the earlier one. Views
// into `entries`.
using ResultIndex = std::unordered_map<std::string_view, const ToolResultBlock*>;

ResultIndex index_tool_results(std::span<const TranscriptEntry> entries) {
  ResultIndex index;
  auto add = [&](std::span<const ContentBlock> blocks) {
    for (const ContentBlock& block : blocks) {
      if (const auto* result = std::get_if<ToolResultBlock>(&block))
        index.insert_or_assign(result->tool_use_id, result);
    }
  };
  for (const TranscriptEntry& entry : entries) {
    if (const auto* user = std::get_if<UserEntry>(&entry)) add(user_blocks(*user));
    if (const auto* assistant = std::get_if<AssistantEntry>(&entry)) add(assistant->blocks);
  }
  return index;
}

// A message the human typed: not a side chain, meta or compaction summary
// entry, not an interrupt marker or a message injected by an agent or a
// scheduler, and not blank.
bool is_real_user_message(const UserEntry& user, std::string& scratch) {
  if (user.meta.isSidechain || user.meta.isMeta || user.meta.isCompactSummary) return false;
  const std::string_view text = user_text(user, scratch);
  if (protocol::leading_interrupt_marker(text)) return false;
  if (protocol::agent_injection_regex().is_match(text)) return false;
  return !unicode::trim(text).empty();
}

// The index of the last real human message, or 0 when there is none: the
// tool uses from there on belong to the current turn.
std::size_t turn_start_index(std::span<const TranscriptEntry> entries) {
  std::string scratch;
  for (std::size_t i = entries.size(); i-- > 0;) {
    const auto* user = std::get_if<UserEntry>(&entries[i]);
    if (user != nullptr && is_real_user_message(*user, scratch)) return i;
  }
  return 0;
}

// The metadata of the entries that carry a time: user, assistant, system
// and attachment entries.
const event::EntryMeta* timed_meta(const TranscriptEntry& entry) {
  return std::visit(
      [](const auto& e) -> const event::EntryMeta* {
        if constexpr (requires { e.meta; }) {
          return &e.meta;
        } else {
          return nullptr;
        }
      },
      entry);
}

std::optional<std::int64_t> last_event_epoch(std::span<const TranscriptEntry> entries) {
  std::optional<std::int64_t> latest;
  for (const TranscriptEntry& entry : entries) {
    if (const event::EntryMeta* meta = timed_meta(entry)) {
      const std::int64_t seconds = unix_seconds(meta->timestamp);
      if (!latest || seconds > *latest) latest = seconds;
    }
  }
  return latest;
}

// Sorts the tool uses of a transcript into pending kinds.
class Classifier {
 public:
  Classifier(std::span<const TranscriptEntry> entries, const ProbeToolSets& sets)
      : entries_(entries),
        sets_(sets),
        results_(index_tool_results(entries)),
        evidence_(replay_notifications(entries)),
        start_(turn_start_index(entries)) {}

  ActivityProbeResult run() {
    out_.is_waiting =
        std::any_of(evidence_.pending_prompts.begin(), evidence_.pending_prompts.end(),
                    [](const std::string& prompt) { return prompt.find(TASK_NOTIFICATION_TAG) != std::string::npos; });
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const auto* assistant = std::get_if<AssistantEntry>(&entries_[i]);
      if (assistant == nullptr) continue;
      for (const ContentBlock& block : assistant->blocks) {
        if (const auto* use = std::get_if<ToolUseBlock>(&block)) classify(*use, i >= start_);
      }
    }
    out_.last_event_epoch = last_event_epoch(entries_);
    return std::move(out_);
  }

 private:
  void classify(const ToolUseBlock& use, bool in_turn) {
    const ToolResultBlock* result = find_result(use.id);
    if (result != nullptr && result->is_error) return;
    PendingKind kind = PendingKind::Settled;
    if (in_turn) {
      if (mining::tool_name_in_set(use.name, sets_.waiting)) {
        kind = PendingKind::WaitingTool;
      } else if (mining::tool_name_in_set(use.name, background_tool_names()) && use.run_in_background == true) {
        kind = PendingKind::Background;
      } else if (mining::tool_name_in_set(use.name, subagent_tool_names()) && !use.subagent_type) {
        kind = PendingKind::SubagentlessTask;
      }
    }
    // Asynchronous work is pending until it reports back, wherever in the
    // file it started. These two compare the name exactly.
    if (kind == PendingKind::Settled) {
      if ((use.name == "Agent" || use.name == "Task") && result != nullptr && result->is_async && !notified(use.id)) {
        kind = PendingKind::PendingAsyncTask;
      } else if (use.name == "Workflow" && !notified(use.id)) {
        kind = PendingKind::PendingAsyncWorkflow;
      }
    }
    if (result == nullptr && in_turn && !mining::tool_name_in_set(use.name, sets_.human_facing)) {
      out_.mid_tool = true;
      if (kind == PendingKind::Settled) kind = PendingKind::MidTool;
    }
    // The kinds before MidTool are the ones the session waits on.
    if (kind < PendingKind::MidTool) out_.is_waiting = true;
    if (kind != PendingKind::Settled && recorded_.insert(use.id).second)
      out_.pending.push_back(PendingItem{use.id, use.name, kind});
  }

  const ToolResultBlock* find_result(std::string_view id) const {
    auto found = results_.find(id);
    return found == results_.end() ? nullptr : found->second;
  }

  // The marker index is built on the first question: most transcripts
  // never ask one.
  bool notified(std::string_view id) {
    if (!markers_) markers_.emplace(evidence_);
    return markers_->seen(id);
  }

  const std::span<const TranscriptEntry> entries_;
  const ProbeToolSets& sets_;
  const ResultIndex results_;
  const NotificationEvidence evidence_;
  const std::size_t start_;
  std::optional<ToolUseMarkerIndex> markers_;
  std::unordered_set<std::string_view> recorded_;
  ActivityProbeResult out_;
};

// The process-wide sets and patterns exist before the gate's exit handler
// is registered, so the handler runs before anything of theirs is
// destroyed. Once per process is enough.
constinit std::atomic<bool> statics_gated{false};

void make_shared_state() {
  (void)background_tool_names();
  (void)subagent_tool_names();
  (void)protocol::interrupt_regex();
  (void)protocol::agent_injection_regex();
  if (!statics_gated.exchange(true)) exit_gate::close_before_statics_made_so_far();
}

}  // namespace

std::string_view pending_kind_name(PendingKind kind) {
  // In the order of the enumeration.
  static constexpr std::array<std::string_view, 7> kNames = {
      "waiting_tool", "background", "subagentless_task", "pending_async_task", "pending_async_workflow",
      "mid_tool",     "settled"};
  return kNames[static_cast<std::size_t>(kind)];
}

ActivityProbeResult probe_entries(std::span<const TranscriptEntry> entries, const ProbeToolSets& sets) {
  return Classifier(entries, sets).run();
}

Result<ActivityProbeResult, ProbeError> probe_transcript_bytes(const parse::FileBytes& bytes,
                                                               const ProbeToolSets& sets) {
  make_shared_state();
  exit_gate::Pass pass;
  if (!pass) return Err{ProbeError(ProbeCutShort{})};
  event::EntryList entries;
  auto read = read_lines_in_runs(bytes, entries);
  if (!read.ok()) return Err{ProbeError(std::move(read).error())};
  if (!*read) return Err{ProbeError(ProbeCutShort{})};
  return probe_entries(entries, sets);
}

Result<ActivityProbeResult, ProbeError> probe_session_file(const std::string& path, const ProbeToolSets& sets) {
  auto read = parse::read_file_bytes(path);
  if (!read.ok()) return Err{ProbeError(FileError{read.error()})};
  return probe_transcript_bytes(*read.value(), sets);
}

}  // namespace quillon::activity
