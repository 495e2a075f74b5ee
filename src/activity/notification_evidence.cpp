#include "activity/notification_evidence.h"

#include <algorithm>
#include <variant>

#include "activity/user_text.h"

namespace quillon::activity {

namespace {

constexpr std::string_view kOpenTag = "<tool-use-id>";
constexpr std::string_view kCloseTag = "</tool-use-id>";

// The text member `key` of a JSON object, if it is a text.
std::optional<std::string_view> text_member(json::JsonView object, std::string_view key) {
  std::optional<json::JsonView> member = object.get(key);
  if (!member || !member->is_string()) return std::nullopt;
  return member->string();
}

void replay_queue_operation(NotificationEvidence& evidence, json::JsonView entry) {
  const std::optional<std::string_view> operation = text_member(entry, "operation");
  if (!operation) return;
  if (*operation == "enqueue") {
    std::string content(text_member(entry, "content").value_or(std::string_view()));
    evidence.enqueued_prompts.push_back(content);
    evidence.pending_prompts.push_back(std::move(content));
  } else if (*operation == "dequeue" || *operation == "remove") {
    if (!evidence.pending_prompts.empty()) evidence.pending_prompts.pop_front();
  } else if (*operation == "popAll") {
    const std::string_view content = text_member(entry, "content").value_or(std::string_view());
    std::erase_if(evidence.pending_prompts,
                  [&](const std::string& prompt) { return content.find(prompt) != std::string_view::npos; });
  }
}

bool any_contains(const auto& texts, std::string_view part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

bool holds_marker_tag(std::string_view id) {
  return id.find(kOpenTag) != std::string_view::npos || id.find(kCloseTag) != std::string_view::npos;
}

// Adds the id of every marker of `text` whose id holds no tag: the text
// between an opening tag and the first closing tag after it, when no other
// opening tag comes between. Those pieces do not overlap, so the pass is
// linear in the text.
template <class Set>
void collect_marker_ids(std::string_view text, Set& ids) {
  std::size_t open = text.find(kOpenTag);
  std::size_t close = 0;
  bool close_known = false;
  while (open != std::string_view::npos) {
    const std::size_t id_start = open + kOpenTag.size();
    // The first closing tag at or after id_start is the one found before
    // when that one is not behind id_start.
    if (!close_known || close < id_start) {
      close = text.find(kCloseTag, id_start);
      close_known = true;
      if (close == std::string_view::npos) return;
    }
    const std::size_t next = text.find(kOpenTag, id_start);
    if (next == std::string_view::npos || next >= close) ids.insert(text.substr(id_start, close - id_start));
    open = next;
  }
}

template <class Texts, class Set>
void collect_all(const Texts& texts, Set& ids) {
  for (const std::string& text : texts) collect_marker_ids(text, ids);
}

}  // namespace

NotificationEvidence replay_notifications(std::span<const event::TranscriptEntry> entries) {
  NotificationEvidence evidence;
  std::string scratch;
  for (const event::TranscriptEntry& entry : entries) {
    if (const auto* other = std::get_if<event::OtherEntry>(&entry)) {
      if (other->type == "queue-operation") replay_queue_operation(evidence, other->json.view());
    } else if (const auto* user = std::get_if<event::UserEntry>(&entry)) {
      const std::string_view text = user_text(*user, scratch);
      if (text.find(TASK_NOTIFICATION_TAG) != std::string_view::npos) evidence.notification_texts.emplace_back(text);
    } else if (const auto* attachment = std::get_if<event::AttachmentEntry>(&entry)) {
      if (const auto* queued = std::get_if<event::QueuedCommand>(&attachment->detail))
        evidence.notification_texts.push_back(queued->prompt.value_or(std::string()));
    }
  }
  return evidence;
}

bool tool_use_marker_seen(const NotificationEvidence& evidence, std::string_view id) {
  std::string marker;
  marker.reserve(kOpenTag.size() + id.size() + kCloseTag.size());
  marker.append(kOpenTag).append(id).append(kCloseTag);
  if (any_contains(evidence.notification_texts, marker)) return true;
  return any_contains(evidence.enqueued_prompts, marker) && !any_contains(evidence.pending_prompts, marker);
}

ToolUseMarkerIndex::ToolUseMarkerIndex(const NotificationEvidence& evidence) : evidence_(evidence) {
  collect_all(evidence.notification_texts, notified_);
  collect_all(evidence.enqueued_prompts, enqueued_);
  collect_all(evidence.pending_prompts, pending_);
}

bool ToolUseMarkerIndex::seen(std::string_view id) const {
  // A marker whose id holds no tag ends at the first closing tag after its
  // opening tag and has no other opening tag inside, so it is among the
  // collected ids exactly when some text holds it.
  if (holds_marker_tag(id)) return tool_use_marker_seen(evidence_, id);
  if (notified_.contains(id)) return true;
  return enqueued_.contains(id) && !pending_.contains(id);
}

}  // namespace quillon::activity
