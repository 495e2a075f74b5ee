// The typed records of transcript entries.
//
// A transcript line is one JSON object; the entry reader (entry_reader.h)
// turns it into a `TranscriptEntry`, and every other part of the system works
// on these records. Field names are the JSON keys they are read from, except
// for the system's own names (`meta`, `blocks`, `detail`, `tool_use_result`
// and the snake_case fields of blocks, usage and errors).
//
// Ownership: every record owns its texts, lists, JSON values and nested
// records. A `json::JsonValue` member is an owned handle that stays valid
// after the parsed line is released (it may share the line's immutable
// storage). Records are moved, never shared.
//
// Threads: plain values with no shared state. A record is built on one
// thread (a parse-pool worker) and may be moved to, read on and released on
// any other (the Python caller's thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/json_value.h"
#include "support/large_blocks.h"
#include "support/rfc3339.h"

namespace quillon::event {

// ---------------------------------------------------------------------------
// Entry metadata

// The keys common to user, assistant, system and attachment entries.
// Owns its texts; any thread.
struct EntryMeta {
  std::string uuid;
  std::optional<std::string> parentUuid;  // an empty text reads as absent
  std::string sessionId;
  DateTime timestamp;  // carries the offset written in the entry
  std::optional<std::string> cwd;
  std::optional<std::string> gitBranch;
  std::optional<std::string> version;  // the client version; empty reads as absent
  bool isSidechain = false;
  bool isMeta = false;
  std::optional<std::string> entrypoint;
  bool isCompactSummary = false;
  bool isVisibleInTranscriptOnly = false;
  std::optional<std::string> userType;
  std::optional<std::string> slug;

  friend bool operator==(const EntryMeta&, const EntryMeta&) = default;
};

// ---------------------------------------------------------------------------
// Content blocks

// One question of an AskUserQuestion tool use. Owns its texts; any thread.
struct AskedQuestion {
  std::string question;
  std::optional<std::string> header;
  bool multi_select = false;
  std::vector<std::string> labels;  // the `label` of each option, in order

  friend bool operator==(const AskedQuestion&, const AskedQuestion&) = default;
};

// A block of plain text. Owns its text; any thread.
struct TextBlock {
  std::string text;

  friend bool operator==(const TextBlock&, const TextBlock&) = default;
};

// A block of the model's reasoning. Owns its text; any thread.
struct ThinkingBlock {
  std::string thinking;

  friend bool operator==(const ThinkingBlock&, const ThinkingBlock&) = default;
};

// A tool call of the model. `input` is an owned copy of the call's input of
// any JSON kind; the four fields after it are taken from `input` when it is
// an object. Any thread.
struct ToolUseBlock {
  std::string id;
  std::string name;
  json::JsonValue input;
  std::optional<bool> run_in_background;
  std::optional<std::string> subagent_type;
  std::optional<std::string> file_path;
  std::optional<std::vector<AskedQuestion>> questions;

  friend bool operator==(const ToolUseBlock&, const ToolUseBlock&) = default;
};

// The result of a tool call as it comes back in a user message.
// `tool_use_result` is an owned copy of the entry's `toolUseResult`; every
// result block of one entry holds its own handle. Any thread.
struct ToolResultBlock {
  std::string tool_use_id;
  std::string content;
  bool is_error = false;
  bool is_async = false;
  std::optional<json::JsonValue> tool_use_result;
  std::optional<std::string> denial_kind;

  friend bool operator==(const ToolResultBlock&, const ToolResultBlock&) = default;
};

// A switch from one model to another within a reply. Any thread.
struct FallbackBlock {
  std::string from_model;
  std::string to_model;

  friend bool operator==(const FallbackBlock&, const FallbackBlock&) = default;
};

// A block of any type the reader does not know: its `type` as written and an
// owned copy of the whole block. Any thread.
struct OtherBlock {
  std::string type;
  json::JsonValue json;

  friend bool operator==(const OtherBlock&, const OtherBlock&) = default;
};

// One block of message content; the alternative index is the block kind.
using ContentBlock =
    std::variant<TextBlock, ThinkingBlock, ToolUseBlock, ToolResultBlock, FallbackBlock, OtherBlock>;

// The content of a user message: either one text (the message content was a
// JSON string) or a list of blocks in document order (only text and tool
// result blocks). Owns everything; any thread.
using UserContent = std::variant<std::string, std::vector<ContentBlock>>;

// ---------------------------------------------------------------------------
// Usage, attribution, API errors

// Prompt-cache creation counts of a usage object. Any thread.
struct CacheCreation {
  std::int64_t ephemeral_5m_input_tokens = 0;
  std::int64_t ephemeral_1h_input_tokens = 0;

  friend bool operator==(const CacheCreation&, const CacheCreation&) = default;
};

// Server-side tool request counts of a usage object. Any thread.
struct ServerToolUse {
  std::int64_t web_search_requests = 0;
  std::int64_t web_fetch_requests = 0;

  friend bool operator==(const ServerToolUse&, const ServerToolUse&) = default;
};

// The token usage of one assistant reply (or of a print-mode result).
// Owns its texts; any thread.
struct Usage {
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t cache_read_input_tokens = 0;
  std::int64_t cache_creation_input_tokens = 0;
  std::optional<CacheCreation> cache_creation;
  std::optional<std::string> service_tier;
  std::optional<std::string> inference_geo;
  std::optional<ServerToolUse> server_tool_use;

  friend bool operator==(const Usage&, const Usage&) = default;
};

// What produced an assistant reply (plugin, skill, MCP server or tool).
// Present on an entry only when at least one field is. Any thread.
struct Attribution {
  std::optional<std::string> attributionPlugin;
  std::optional<std::string> attributionSkill;
  std::optional<std::string> attributionMcpServer;
  std::optional<std::string> attributionMcpTool;

  friend bool operator==(const Attribution&, const Attribution&) = default;
};

// The error details of an assistant entry flagged as an API error message.
// Any thread.
struct ApiError {
  std::optional<std::string> error;
  std::optional<std::int64_t> apiErrorStatus;
  std::optional<std::string> errorDetails;

  friend bool operator==(const ApiError&, const ApiError&) = default;
};

// ---------------------------------------------------------------------------
// Attachment details (read from the entry's `attachment` object)
//
// The hook outputs `stdout` and `stderr` are stored as `stdout_` and
// `stderr_`: the C library defines macros of those names.

// A hook that ran and succeeded. Any thread.
struct HookSuccess {
  std::optional<std::string> hookName;
  std::optional<std::string> hookEvent;
  std::optional<std::string> toolUseID;  // an empty text reads as absent
  std::optional<std::string> command;
  std::optional<std::string> content;
  std::optional<std::string> stdout_;
  std::optional<std::string> stderr_;
  std::optional<std::int64_t> exitCode;
  std::optional<std::int64_t> durationMs;

  friend bool operator==(const HookSuccess&, const HookSuccess&) = default;
};

// A hook that blocked the action; `blockingError` is an owned JSON copy of
// any kind. Any thread.
struct HookBlockingError {
  std::optional<std::string> hookName;
  std::optional<std::string> hookEvent;
  std::optional<std::string> toolUseID;  // an empty text reads as absent
  std::optional<json::JsonValue> blockingError;

  friend bool operator==(const HookBlockingError&, const HookBlockingError&) = default;
};

// A hook that failed without blocking. Any thread.
struct HookNonBlockingError {
  std::optional<std::string> hookName;
  std::optional<std::string> hookEvent;
  std::optional<std::string> toolUseID;  // an empty text reads as absent
  std::optional<std::string> command;
  std::optional<std::string> stdout_;
  std::optional<std::string> stderr_;
  std::optional<std::int64_t> exitCode;
  std::optional<std::int64_t> durationMs;

  friend bool operator==(const HookNonBlockingError&, const HookNonBlockingError&) = default;
};

// A hook that was cancelled (possibly by its time limit). Any thread.
struct HookCancelled {
  std::optional<std::string> hookName;
  std::optional<std::string> hookEvent;
  std::optional<std::string> toolUseID;  // an empty text reads as absent
  std::optional<std::string> command;
  std::optional<std::int64_t> durationMs;
  std::optional<bool> timedOut;
  std::optional<std::int64_t> timeoutMs;

  friend bool operator==(const HookCancelled&, const HookCancelled&) = default;
};

// Context texts that a hook added to the conversation. Any thread.
struct HookAdditionalContext {
  std::optional<std::string> hookName;
  std::optional<std::string> hookEvent;
  std::optional<std::string> toolUseID;  // an empty text reads as absent
  std::vector<std::string> content;      // never absent; empty when missing

  friend bool operator==(const HookAdditionalContext&, const HookAdditionalContext&) = default;
};

// The late response of a hook that ran in the background; `response` is an
// owned JSON copy of any kind. Any thread.
struct AsyncHookResponse {
  std::optional<std::string> hookName;
  std::optional<std::string> hookEvent;
  std::optional<std::string> processId;
  std::optional<std::string> stdout_;
  std::optional<std::string> stderr_;
  std::optional<std::int64_t> exitCode;
  std::optional<json::JsonValue> response;

  friend bool operator==(const AsyncHookResponse&, const AsyncHookResponse&) = default;
};

// A command the human queued while the agent was busy. Any thread.
struct QueuedCommand {
  std::optional<std::string> prompt;
  std::optional<std::string> commandMode;

  friend bool operator==(const QueuedCommand&, const QueuedCommand&) = default;
};

// An attachment of any other kind: an owned copy of the whole entry (not
// only of its `attachment` object). Any thread.
struct OtherAttachment {
  json::JsonValue json;

  friend bool operator==(const OtherAttachment&, const OtherAttachment&) = default;
};

// The typed detail of an attachment entry; the alternative index is the
// detail kind. Reading it never fails.
using AttachmentDetail = std::variant<HookSuccess, HookBlockingError, HookNonBlockingError, HookCancelled,
                                      HookAdditionalContext, AsyncHookResponse, QueuedCommand, OtherAttachment>;

// ---------------------------------------------------------------------------
// System details (read from the whole system entry by its `subtype`)

// How long a turn took. Any thread.
struct TurnDuration {
  std::optional<std::int64_t> durationMs;
  std::optional<std::int64_t> messageCount;
  std::optional<std::int64_t> pendingWorkflowCount;
  std::optional<std::int64_t> pendingBackgroundAgentCount;

  friend bool operator==(const TurnDuration&, const TurnDuration&) = default;
};

// The part of the conversation a compaction kept verbatim. Every uuid reads
// an empty text as absent. Any thread.
struct PreservedSegment {
  std::optional<std::string> headUuid;
  std::optional<std::string> anchorUuid;
  std::optional<std::string> tailUuid;

  friend bool operator==(const PreservedSegment&, const PreservedSegment&) = default;
};

// The messages a compaction kept. Any thread.
struct PreservedMessages {
  std::optional<std::string> anchorUuid;  // an empty text reads as absent
  std::vector<std::string> uuids;
  std::vector<std::string> allUuids;

  friend bool operator==(const PreservedMessages&, const PreservedMessages&) = default;
};

// A compaction of the conversation. All fields but `logicalParentUuid` come
// from the entry's `compactMetadata` object. Any thread.
struct CompactBoundary {
  std::optional<std::string> trigger;
  std::optional<std::int64_t> preTokens;
  std::optional<std::int64_t> postTokens;
  std::optional<std::int64_t> durationMs;
  std::optional<std::int64_t> cumulativeDroppedTokens;
  std::vector<std::string> preCompactDiscoveredTools;
  std::optional<PreservedSegment> preservedSegment;
  std::optional<PreservedMessages> preservedMessages;
  std::optional<std::string> logicalParentUuid;  // from the entry; empty reads as absent
  std::optional<bool> precomputed;

  friend bool operator==(const CompactBoundary&, const CompactBoundary&) = default;
};

// One stop hook that ran. Any thread.
struct HookInfo {
  std::string command;
  std::optional<std::int64_t> durationMs;

  friend bool operator==(const HookInfo&, const HookInfo&) = default;
};

// The outcome of the stop hooks of a turn. Any thread.
struct StopHookSummary {
  std::optional<std::int64_t> hookCount;
  std::vector<HookInfo> hookInfos;
  std::vector<std::string> hookErrors;
  std::vector<std::string> hookAdditionalContext;
  bool preventedContinuation = false;
  std::optional<std::string> stopReason;
  bool hasOutput = false;
  std::optional<std::string> toolUseID;  // an empty text reads as absent

  friend bool operator==(const StopHookSummary&, const StopHookSummary&) = default;
};

// A model refusal that made the agent fall back to another model.
// Any thread.
struct ModelRefusalFallback {
  std::optional<std::string> apiRefusalCategory;
  std::optional<std::string> apiRefusalExplanation;
  std::optional<std::string> trigger;
  std::optional<std::string> direction;
  std::optional<std::string> originalModel;
  std::optional<std::string> fallbackModel;
  std::vector<std::string> retractedMessageUuids;
  std::optional<std::string> refusedUserMessageUuid;  // an empty text reads as absent

  friend bool operator==(const ModelRefusalFallback&, const ModelRefusalFallback&) = default;
};

// A system entry of any other subtype: an owned copy of the whole entry.
// Any thread.
struct OtherSystemDetail {
  json::JsonValue json;

  friend bool operator==(const OtherSystemDetail&, const OtherSystemDetail&) = default;
};

// The typed detail of a system entry; the alternative index is the detail
// kind. Reading it never fails.
using SystemDetail =
    std::variant<TurnDuration, CompactBoundary, StopHookSummary, ModelRefusalFallback, OtherSystemDetail>;

// ---------------------------------------------------------------------------
// Entries

// An entry of type "user". The entry's `toolUseResult` and
// `toolDenialKind` are folded into its tool result blocks, not kept here.
// Owns everything; any thread.
struct UserEntry {
  UserContent content;
  EntryMeta meta;
  std::optional<std::string> promptId;
  std::optional<std::string> promptSource;
  std::optional<std::string> queuePriority;
  std::optional<std::vector<std::int64_t>> imagePasteIds;
  std::optional<std::string> sourceToolUseID;          // an empty text reads as absent
  std::optional<std::string> sourceToolAssistantUUID;  // an empty text reads as absent
  std::optional<json::JsonValue> mcpMeta;              // any JSON kind, null included
  std::optional<std::string> permissionMode;
  std::optional<std::string> interruptedMessageId;

  friend bool operator==(const UserEntry&, const UserEntry&) = default;
};

// An entry of type "assistant": one reply of the model. Owns everything;
// any thread.
struct AssistantEntry {
  std::vector<ContentBlock> blocks;
  EntryMeta meta;
  std::string model;
  std::optional<std::string> stop_reason;
  std::optional<Usage> usage;
  std::optional<std::string> requestId;
  std::optional<std::string> forkedFrom;
  std::optional<Attribution> attribution;
  std::optional<ApiError> api_error;

  friend bool operator==(const AssistantEntry&, const AssistantEntry&) = default;
};

// An entry of type "system". Owns everything; any thread.
struct SystemEntry {
  EntryMeta meta;
  std::string subtype;
  std::optional<std::string> content;
  std::optional<std::string> level;
  SystemDetail detail;

  friend bool operator==(const SystemEntry&, const SystemEntry&) = default;
};

// An entry of type "mode" or "permission-mode": the new mode of a session.
// It has no metadata. Any thread.
struct ModeEntry {
  std::string sessionId;
  std::string value;  // the entry's `mode`, or its `permissionMode`
  bool is_permission_mode = false;

  friend bool operator==(const ModeEntry&, const ModeEntry&) = default;
};

// An entry of any other type: its `type` as written and the whole entry.
// Any thread.
struct OtherEntry {
  std::string type;
  json::JsonValue json;

  friend bool operator==(const OtherEntry&, const OtherEntry&) = default;
};

// An entry of type "attachment". Any thread.
struct AttachmentEntry {
  AttachmentDetail detail;
  EntryMeta meta;
  std::string attachment_type;  // the attachment's `type`, or empty

  friend bool operator==(const AttachmentEntry&, const AttachmentEntry&) = default;
};

// One parsed transcript entry; the alternative index is the event kind code
// (0 user, 1 assistant, 2 system, 3 mode, 4 other, 5 attachment).
using TranscriptEntry =
    std::variant<UserEntry, AssistantEntry, SystemEntry, ModeEntry, OtherEntry, AttachmentEntry>;

// The entries of one transcript file (or session), in file order. Filled
// on one thread and often freed on another: its buffer, which for a large
// file runs to megabytes, never comes from a thread's heap (large_blocks.h).
using EntryList = std::vector<TranscriptEntry, LargeBlockAllocator<TranscriptEntry>>;

}  // namespace quillon::event
