// What a transcript says about notifications and the prompt queue: the
// texts that tell whether a background task has reported back.
//
//   NotificationEvidence evidence = replay_notifications(entries);
//   ToolUseMarkerIndex markers(evidence);
//   bool notified = markers.seen("t1");   // == tool_use_marker_seen(evidence, "t1")
//
// A task reports back with a "<task-notification>" text that names its tool
// use as "<tool-use-id>{id}</tool-use-id>". Such texts reach the transcript
// as user messages, as queued commands, or as prompts of the agent's
// prompt queue, whose enqueue, dequeue/remove and popAll operations are
// replayed here.
//
// Plain values that own their texts; built and read on one thread, any
// thread, no interpreter lock. The index holds views into the evidence,
// which must outlive it and stay unchanged.
#pragma once

#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "event/records.h"

namespace quillon::activity {

// What a text that reports on background work holds.
inline constexpr std::string_view TASK_NOTIFICATION_TAG = "<task-notification>";

// The notification texts of a transcript, in file order.
struct NotificationEvidence {
  // The prompt queue left after replaying its operations.
  std::deque<std::string> pending_prompts;
  // Texts of user entries that hold "<task-notification>", and the prompts
  // of queued-command attachments (empty when absent).
  std::vector<std::string> notification_texts;
  // The content of every enqueue operation.
  std::vector<std::string> enqueued_prompts;
};

// Replays the queue operations, notification messages and queued commands
// of `entries` in order. Allocates; never fails but for memory.
NotificationEvidence replay_notifications(std::span<const event::TranscriptEntry> entries);

// Whether the tool use `id` counts as notified: some notification text
// holds its marker "<tool-use-id>{id}</tool-use-id>", or some enqueued
// prompt holds it while no pending prompt does. Scans every text.
bool tool_use_marker_seen(const NotificationEvidence& evidence, std::string_view id);

// Answers tool_use_marker_seen for many ids at the cost of one pass over
// the texts: it collects the id of every marker in them once. An id that
// itself holds a marker tag cannot be told from the collected ids and is
// looked up by a scan. Keeps views into `evidence`.
class ToolUseMarkerIndex {
 public:
  explicit ToolUseMarkerIndex(const NotificationEvidence& evidence);
  bool seen(std::string_view id) const;

 private:
  using ViewSet = std::unordered_set<std::string_view>;
  const NotificationEvidence& evidence_;
  ViewSet notified_, enqueued_, pending_;
};

}  // namespace quillon::activity
