/*
 * Turns one parsed transcript line into a `TranscriptEntry`. `parse_entry` reads the required
 * `type`, classifies it by length and then by bytes, and hands the root view to one reader per
 * kind (user, assistant, system, mode, permission-mode, attachment); a type it does not know keeps
 * the whole JSON value in an `OtherEntry`. Each reader takes its required members in a fixed order
 * through `QUILLON_ASSIGN`, and the first failing read becomes the entry's `ReadError`. Optional
 * fields come from the getters, where a wrong JSON kind reads as absent. User and assistant
 * readers pass message content to the public content readers, which classify each block again, and
 * most kinds share `read_entry_meta`.
 */
#include "event/entry_reader.h"

#include <cstring>
#include <string>
#include <utility>

#include "event/getters.h"
#include "event/system_detail.h"
#include "protocol/protocol.h"
#include "support/rfc3339.h"

namespace quillon::event {

namespace {

// Every line of every transcript goes through the dispatches below, so a
// kind is found by the length of its type text first and then one byte
// comparison.
bool bytes_equal(std::string_view text, const char* literal) {
  // Precondition: `text` must be exactly as long as `literal`. Every caller ensures this through
  // its `case` on `type.size()`, so memcmp reads past neither the view nor the literal, and equal
  // bytes then mean equal texts.
  return std::memcmp(text.data(), literal, text.size()) == 0;
}

// Kinds of the top-level `type` member; `Other` covers every type not listed, which `parse_entry`
// keeps as raw JSON.
enum class EntryKind { User, Assistant, System, Mode, PermissionMode, Attachment, Other };

// Example: "mode" has size 4, so it is compared with "user" and then "mode"; "users" (size 5)
// reaches `default` and is `Other` without any byte comparison.
EntryKind classify_entry(std::string_view type) {
  switch (type.size()) {
    case 4:
      if (bytes_equal(type, "user")) return EntryKind::User;
      if (bytes_equal(type, "mode")) return EntryKind::Mode;
      break;
    case 6:
      if (bytes_equal(type, "system")) return EntryKind::System;
      break;
    case 9:
      if (bytes_equal(type, "assistant")) return EntryKind::Assistant;
      break;
    case 10:
      if (bytes_equal(type, "attachment")) return EntryKind::Attachment;
      break;
    case 15:
      if (bytes_equal(type, "permission-mode")) return EntryKind::PermissionMode;
      break;
    default:
      break;
  }
  return EntryKind::Other;
}

// Kinds of an attachment's `attachment`.`type`; every name not listed is `Other`.
enum class AttachmentKind {
  HookSuccess,
  HookBlockingError,
  HookNonBlockingError,
  HookCancelled,
  HookAdditionalContext,
  AsyncHookResponse,
  QueuedCommand,
  Other,
};

// Names of equal length share a case: "hook_cancelled" and "queued_command" are both 14 bytes, so
// both are tried under `case 14` before giving up.
AttachmentKind classify_attachment(std::string_view type) {
  switch (type.size()) {
    case 12:
      if (bytes_equal(type, "hook_success")) return AttachmentKind::HookSuccess;
      break;
    case 14:
      if (bytes_equal(type, "hook_cancelled")) return AttachmentKind::HookCancelled;
      if (bytes_equal(type, "queued_command")) return AttachmentKind::QueuedCommand;
      break;
    case 19:
      if (bytes_equal(type, "hook_blocking_error")) return AttachmentKind::HookBlockingError;
      if (bytes_equal(type, "async_hook_response")) return AttachmentKind::AsyncHookResponse;
      break;
    case 23:
      if (bytes_equal(type, "hook_non_blocking_error")) return AttachmentKind::HookNonBlockingError;
      if (bytes_equal(type, "hook_additional_context")) return AttachmentKind::HookAdditionalContext;
      break;
    default:
      break;
  }
  return AttachmentKind::Other;
}

// Kinds of an assistant content block. User content does not use this dispatch; it compares "text"
// and "tool_result" directly.
enum class BlockKind { Text, Thinking, ToolUse, Fallback, Other };

// "thinking", "tool_use" and "fallback" are all 8 bytes, so a type of that length may take up to
// three comparisons.
BlockKind classify_block(std::string_view type) {
  switch (type.size()) {
    case 4:
      if (bytes_equal(type, "text")) return BlockKind::Text;
      break;
    case 8:
      if (bytes_equal(type, "thinking")) return BlockKind::Thinking;
      if (bytes_equal(type, "tool_use")) return BlockKind::ToolUse;
      if (bytes_equal(type, "fallback")) return BlockKind::Fallback;
      break;
    default:
      break;
  }
  return BlockKind::Other;
}

// ---- user content ----

// The text of a tool result's `content`: a string as it is; an array as the
// concatenation of its text parts; anything else as the empty text.
std::string tool_result_text(json::JsonView content) {
  if (content.is_string()) return std::string(content.string());
  std::string out;
  for (json::JsonView part : content.elements()) {
    // An absent or non-string `type`, like any text other than "text", skips the part; so does a
    // part that is not an object, because lookups in it find nothing.
    if (get_str(part, "type") != std::optional<std::string_view>("text")) continue;
    if (const std::optional<std::string_view> text = get_str(part, "text")) out.append(*text);
  }
  return out;
}

// Required members are read in the order `content`, then `tool_use_id`, so a block lacking both
// reports the missing "content". The entry-level `tool_use_result` and `denial_kind` are folded
// into every tool_result block of the same message.
Result<ToolResultBlock, ReadError> read_tool_result(json::JsonView element,
                                                    std::optional<json::JsonView> tool_use_result,
                                                    std::optional<std::string_view> denial_kind) {
  QUILLON_ASSIGN(const json::JsonView content, get_required_member(element, "content"));
  ToolResultBlock block;
  block.content = tool_result_text(content);
  block.is_error = get_flag(element, "is_error");
  // An explicit `toolDenialKind` always wins. Only without it is a kind inferred, and only for an
  // error result whose text begins with `DENIAL_PREFIX`; a non-error result with that prefix gets
  // no denial kind.
  if (denial_kind) {
    block.denial_kind = std::string(*denial_kind);
  } else if (block.is_error && block.content.starts_with(protocol::DENIAL_PREFIX)) {
    block.denial_kind = std::string(protocol::DENIAL_KIND_USER_REJECTED);
  }
  QUILLON_ASSIGN(const std::string_view tool_use_id, get_required_str(element, "tool_use_id"));
  block.tool_use_id = std::string(tool_use_id);
  // `toolUseResult` may be any JSON kind; when it is not an object, `isAsync` is found nowhere and
  // `is_async` stays false, but the value is still kept owned.
  if (tool_use_result) {
    block.is_async = get_flag(*tool_use_result, "isAsync");
    block.tool_use_result = tool_use_result->to_owned();
  }
  return block;
}

// ---- assistant content ----

Result<ContentBlock, ReadError> read_tool_use(json::JsonView element) {
  ToolUseBlock block;
  QUILLON_ASSIGN(const std::string_view id, get_required_str(element, "id"));
  block.id = std::string(id);
  QUILLON_ASSIGN(const std::string_view name, get_required_str(element, "name"));
  block.name = std::string(name);
  QUILLON_ASSIGN(const json::JsonView input, get_required_member(element, "input"));
  block.run_in_background = get_tri_flag(input, "run_in_background");
  block.subagent_type = get_opt_string(input, "subagent_type");
  block.file_path = get_opt_string(input, "file_path");
  block.questions = read_questions(input);
  block.input = input.to_owned();
  return ContentBlock(std::move(block));
}

Result<ContentBlock, ReadError> read_fallback(json::JsonView element) {
  // `from` and `to` may be any kind, but each needs a string `model`; a `from` that is not an
  // object fails as MissingKey("model"), since lookups in it find nothing.
  QUILLON_ASSIGN(const json::JsonView from, get_required_member(element, "from"));
  QUILLON_ASSIGN(const std::string_view from_model, get_required_str(from, "model"));
  QUILLON_ASSIGN(const json::JsonView to, get_required_member(element, "to"));
  QUILLON_ASSIGN(const std::string_view to_model, get_required_str(to, "model"));
  return ContentBlock(FallbackBlock{std::string(from_model), std::string(to_model)});
}

Result<ContentBlock, ReadError> read_assistant_block(json::JsonView element) {
  const std::optional<std::string_view> type = get_str(element, "type");
  // A missing or non-string `type` fails the block, and with it the whole assistant entry, rather
  // than becoming an `OtherBlock`.
  if (!type) return Err{ReadError::missing_key("type")};
  switch (classify_block(*type)) {
    case BlockKind::Text: {
      QUILLON_ASSIGN(const std::string_view text, get_required_str(element, "text"));
      return ContentBlock(TextBlock{std::string(text)});
    }
    case BlockKind::Thinking: {
      QUILLON_ASSIGN(const std::string_view thinking, get_required_str(element, "thinking"));
      return ContentBlock(ThinkingBlock{std::string(thinking)});
    }
    case BlockKind::ToolUse:
      return read_tool_use(element);
    case BlockKind::Fallback:
      return read_fallback(element);
    case BlockKind::Other:
      break;
  }
  // Unknown block types keep their type text and an owned copy of the whole element.
  return ContentBlock(OtherBlock{std::string(*type), element.to_owned()});
}

// Both counts are required integers; this reader runs only when `cache_creation` is an object.
Result<CacheCreation, ReadError> read_cache_creation(json::JsonView object) {
  CacheCreation c;
  QUILLON_ASSIGN(c.ephemeral_5m_input_tokens, get_required_i64(object, "ephemeral_5m_input_tokens"));
  QUILLON_ASSIGN(c.ephemeral_1h_input_tokens, get_required_i64(object, "ephemeral_1h_input_tokens"));
  return c;
}

Result<ServerToolUse, ReadError> read_server_tool_use(json::JsonView object) {
  ServerToolUse s;
  QUILLON_ASSIGN(s.web_search_requests, get_required_i64(object, "web_search_requests"));
  QUILLON_ASSIGN(s.web_fetch_requests, get_required_i64(object, "web_fetch_requests"));
  return s;
}

// Reads one question element. An element without a string `question` is dropped (nullopt) rather
// than failing the entry; only string `label`s of the options are kept, in order.
std::optional<AskedQuestion> parse_questions(json::JsonView element) {
  const std::optional<std::string_view> question = get_str(element, "question");
  if (!question) return std::nullopt;
  AskedQuestion q;
  q.question = std::string(*question);
  q.header = get_opt_string(element, "header");
  q.multi_select = get_flag(element, "multiSelect");
  if (const std::optional<json::JsonView> options = element.get("options")) {
    for (json::JsonView option : options->elements()) {
      if (const std::optional<std::string_view> label = get_str(option, "label")) q.labels.emplace_back(*label);
    }
  }
  return q;
}

// ---- entries ----

Result<TranscriptEntry, ReadError> read_user_entry(json::JsonView entry) {
  // `toolUseResult` and `toolDenialKind` are taken from the entry before the message, so they can
  // be passed into every tool result. A non-string `toolDenialKind` reads as absent, which lets
  // the prefix rule infer a denial kind instead.
  const std::optional<json::JsonView> tool_use_result = entry.get("toolUseResult");
  const std::optional<std::string_view> denial_kind = get_str(entry, "toolDenialKind");
  // Content is read before the metadata, so an entry with both a bad content shape and a bad
  // timestamp reports the content error.
  QUILLON_ASSIGN(const json::JsonView message, get_required_member(entry, "message"));
  QUILLON_ASSIGN(const json::JsonView content, get_required_member(message, "content"));
  UserEntry user;
  QUILLON_ASSIGN(user.content, read_user_content(content, tool_use_result, denial_kind));
  QUILLON_ASSIGN(user.meta, read_entry_meta(entry));
  user.promptId = get_opt_string(entry, "promptId");
  user.promptSource = get_opt_string(entry, "promptSource");
  user.queuePriority = get_opt_string(entry, "queuePriority");
  user.imagePasteIds = read_image_paste_ids(entry);
  // Empty source IDs read as absent, unlike the other optional texts here, which keep an empty
  // string.
  user.sourceToolUseID = get_opt_string_nonempty(entry, "sourceToolUseID");
  user.sourceToolAssistantUUID = get_opt_string_nonempty(entry, "sourceToolAssistantUUID");
  user.mcpMeta = get_opt_json(entry, "mcpMeta");
  user.permissionMode = get_opt_string(entry, "permissionMode");
  user.interruptedMessageId = get_opt_string(entry, "interruptedMessageId");
  return TranscriptEntry(std::move(user));
}

Result<TranscriptEntry, ReadError> read_assistant_entry(json::JsonView entry) {
  // Unlike user content, assistant content must be an array: a string `content` fails through
  // `content_as_list`.
  QUILLON_ASSIGN(const json::JsonView message, get_required_member(entry, "message"));
  QUILLON_ASSIGN(const json::JsonView content, get_required_member(message, "content"));
  AssistantEntry assistant;
  QUILLON_ASSIGN(assistant.blocks, read_assistant_content(content));
  QUILLON_ASSIGN(assistant.meta, read_entry_meta(entry));
  // `model` is required and read after the metadata; usage may be absent, but a usage object
  // missing a count fails the whole entry.
  QUILLON_ASSIGN(const std::string_view model, get_required_str(message, "model"));
  assistant.model = std::string(model);
  assistant.stop_reason = get_opt_string(message, "stop_reason");
  QUILLON_ASSIGN(assistant.usage, read_usage(message));
  assistant.requestId = get_opt_string(entry, "requestId");
  assistant.forkedFrom = get_opt_string(entry, "forkedFrom");
  assistant.attribution = read_attribution(entry);
  assistant.api_error = read_api_error(entry);
  return TranscriptEntry(std::move(assistant));
}

Result<TranscriptEntry, ReadError> read_system_entry(json::JsonView entry) {
  SystemEntry system;
  // Metadata comes first, so a missing `uuid` is reported before a missing `subtype`.
  QUILLON_ASSIGN(system.meta, read_entry_meta(entry));
  QUILLON_ASSIGN(const std::string_view subtype, get_required_str(entry, "subtype"));
  system.subtype = std::string(subtype);
  system.content = get_opt_string(entry, "content");
  system.level = get_opt_string(entry, "level");
  system.detail = read_system_detail(entry);
  return TranscriptEntry(std::move(system));
}

// Mode entries carry no metadata. `sessionId` is required, then one value whose key depends on the
// kind: a "permission-mode" entry reads `permissionMode`, a "mode" entry reads `mode`.
Result<TranscriptEntry, ReadError> read_mode_entry(json::JsonView entry, bool is_permission_mode) {
  QUILLON_ASSIGN(const std::string_view session_id, get_required_str(entry, "sessionId"));
  QUILLON_ASSIGN(const std::string_view value,
                 get_required_str(entry, is_permission_mode ? "permissionMode" : "mode"));
  return TranscriptEntry(ModeEntry{std::string(session_id), std::string(value), is_permission_mode});
}

// The detail of an attachment entry from its `attachment` object (when the
// entry has one). Never fails; unknown kinds keep the whole entry.
AttachmentDetail read_attachment_detail(json::JsonView entry, std::optional<json::JsonView> attachment,
                                        std::optional<std::string_view> type) {
  // Without an `attachment` member or a string `type` in it, the detail keeps the whole entry. The
  // braced lists below are positional aggregate initializers, so their order must match the member
  // order of each record type.
  if (!attachment || !type) return OtherAttachment{entry.to_owned()};
  const json::JsonView a = *attachment;
  switch (classify_attachment(*type)) {
    case AttachmentKind::HookSuccess:
      return HookSuccess{
          get_opt_string(a, "hookName"),
          get_opt_string(a, "hookEvent"),
          get_opt_string_nonempty(a, "toolUseID"),
          get_opt_string(a, "command"),
          get_opt_string(a, "content"),
          get_opt_string(a, "stdout"),
          get_opt_string(a, "stderr"),
          get_opt_i64(a, "exitCode"),
          get_opt_i64(a, "durationMs"),
      };
    case AttachmentKind::HookBlockingError:
      return HookBlockingError{
          get_opt_string(a, "hookName"),
          get_opt_string(a, "hookEvent"),
          get_opt_string_nonempty(a, "toolUseID"),
          get_opt_json(a, "blockingError"),
      };
    case AttachmentKind::HookNonBlockingError:
      return HookNonBlockingError{
          get_opt_string(a, "hookName"),
          get_opt_string(a, "hookEvent"),
          get_opt_string_nonempty(a, "toolUseID"),
          get_opt_string(a, "command"),
          get_opt_string(a, "stdout"),
          get_opt_string(a, "stderr"),
          get_opt_i64(a, "exitCode"),
          get_opt_i64(a, "durationMs"),
      };
    case AttachmentKind::HookCancelled:
      return HookCancelled{
          get_opt_string(a, "hookName"),
          get_opt_string(a, "hookEvent"),
          get_opt_string_nonempty(a, "toolUseID"),
          get_opt_string(a, "command"),
          get_opt_i64(a, "durationMs"),
          get_tri_flag(a, "timedOut"),
          get_opt_i64(a, "timeoutMs"),
      };
    // `content` becomes a list of its string elements only; other elements are dropped.
    case AttachmentKind::HookAdditionalContext:
      return HookAdditionalContext{
          get_opt_string(a, "hookName"),
          get_opt_string(a, "hookEvent"),
          get_opt_string_nonempty(a, "toolUseID"),
          get_string_list(a, "content"),
      };
    // Unlike the hook kinds above, this one reads `processId` in place of `toolUseID`.
    case AttachmentKind::AsyncHookResponse:
      return AsyncHookResponse{
          get_opt_string(a, "hookName"),
          get_opt_string(a, "hookEvent"),
          get_opt_string(a, "processId"),
          get_opt_string(a, "stdout"),
          get_opt_string(a, "stderr"),
          get_opt_i64(a, "exitCode"),
          get_opt_json(a, "response"),
      };
    case AttachmentKind::QueuedCommand:
      // Both fields are optional texts; a queued command with neither still yields a
      // `QueuedCommand`.
      return QueuedCommand{get_opt_string(a, "prompt"), get_opt_string(a, "commandMode")};
    case AttachmentKind::Other:
      break;
  }
  return OtherAttachment{entry.to_owned()};
}

// Only the metadata can fail here: the detail never fails, and `attachment_type` becomes the empty
// text when no string type was found.
Result<TranscriptEntry, ReadError> read_attachment_entry(json::JsonView entry) {
  const std::optional<json::JsonView> attachment = entry.get("attachment");
  std::optional<std::string_view> type;
  if (attachment) type = get_str(*attachment, "type");
  AttachmentEntry out;
  out.detail = read_attachment_detail(entry, attachment, type);
  out.attachment_type = std::string(type.value_or(std::string_view()));
  QUILLON_ASSIGN(out.meta, read_entry_meta(entry));
  return TranscriptEntry(std::move(out));
}

}  // namespace

// `root` views into `entry`. The known-kind readers copy everything they keep, so `entry` can be
// released on return; only the unknown-type branch keeps it, by moving it into the result.
Result<TranscriptEntry, ReadError> parse_entry(json::JsonValue entry) {
  const json::JsonView root = entry.view();
  QUILLON_ASSIGN(const std::string_view type, get_required_str(root, "type"));
  switch (classify_entry(type)) {
    case EntryKind::User:
      return read_user_entry(root);
    case EntryKind::Assistant:
      return read_assistant_entry(root);
    case EntryKind::System:
      return read_system_entry(root);
    case EntryKind::Mode:
      return read_mode_entry(root, false);
    case EntryKind::PermissionMode:
      return read_mode_entry(root, true);
    case EntryKind::Attachment:
      return read_attachment_entry(root);
    case EntryKind::Other:
      break;
  }
  // The type text is copied out before `entry` is moved, because `type` views into entry's
  // document.
  std::string type_text(type);
  return TranscriptEntry(OtherEntry{std::move(type_text), std::move(entry)});
}

// Required members are read in the order `uuid`, `sessionId`, `timestamp`; the remaining fields
// are optional and cannot fail.
Result<EntryMeta, ReadError> read_entry_meta(json::JsonView entry) {
  EntryMeta meta;
  QUILLON_ASSIGN(const std::string_view uuid, get_required_str(entry, "uuid"));
  meta.uuid = std::string(uuid);
  // An empty `parentUuid` reads as absent, the same as a missing one.
  meta.parentUuid = get_opt_string_nonempty(entry, "parentUuid");
  QUILLON_ASSIGN(const std::string_view session_id, get_required_str(entry, "sessionId"));
  meta.sessionId = std::string(session_id);
  QUILLON_ASSIGN(const std::string_view timestamp, get_required_str(entry, "timestamp"));
  // The timestamp must parse as RFC 3339. Example: "timestamp": "yesterday" fails with the message
  // "invalid timestamp yesterday: " followed by the parser's own error text.
  Result<DateTime, std::string> parsed = parse_rfc3339(timestamp);
  if (!parsed.ok()) {
    std::string message = "invalid timestamp ";
    message.append(timestamp);
    message.append(": ");
    message.append(parsed.error());
    return Err{ReadError::message(std::move(message))};
  }
  meta.timestamp = parsed.value();
  meta.cwd = get_opt_string(entry, "cwd");
  meta.gitBranch = get_opt_string(entry, "gitBranch");
  meta.version = get_opt_string_nonempty(entry, "version");
  meta.isSidechain = get_flag(entry, "isSidechain");
  meta.isMeta = get_flag(entry, "isMeta");
  meta.entrypoint = get_opt_string(entry, "entrypoint");
  meta.isCompactSummary = get_flag(entry, "isCompactSummary");
  meta.isVisibleInTranscriptOnly = get_flag(entry, "isVisibleInTranscriptOnly");
  meta.userType = get_opt_string(entry, "userType");
  meta.slug = get_opt_string(entry, "slug");
  return meta;
}

// A string content becomes a single text content. In an array, elements without a string `type`
// are skipped, "text" elements without a string `text` are skipped, and any type other than "text"
// and "tool_result" is dropped. A failing tool_result fails the whole content; content of any
// other kind fails in `content_as_list`.
Result<UserContent, ReadError> read_user_content(json::JsonView content,
                                                 std::optional<json::JsonView> tool_use_result,
                                                 std::optional<std::string_view> denial_kind) {
  if (content.is_string()) return UserContent(std::string(content.string()));
  QUILLON_ASSIGN(const json::JsonView::Elements elements, content_as_list(content));
  std::vector<ContentBlock> blocks;
  for (json::JsonView element : elements) {
    const std::optional<std::string_view> type = get_str(element, "type");
    if (!type) continue;
    if (*type == "text") {
      if (const std::optional<std::string_view> text = get_str(element, "text"))
        blocks.emplace_back(TextBlock{std::string(*text)});
    } else if (*type == "tool_result") {
      QUILLON_ASSIGN(ToolResultBlock block, read_tool_result(element, tool_use_result, denial_kind));
      blocks.emplace_back(std::move(block));
    }
  }
  return UserContent(std::move(blocks));
}

// Blocks keep their order, and any one failing block fails the whole list with its error.
Result<std::vector<ContentBlock>, ReadError> read_assistant_content(json::JsonView content) {
  QUILLON_ASSIGN(const json::JsonView::Elements elements, content_as_list(content));
  std::vector<ContentBlock> blocks;
  for (json::JsonView element : elements) {
    QUILLON_ASSIGN(ContentBlock block, read_assistant_block(element));
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// A `usage` that is present but not an object reads as absent rather than as an error; an object
// missing a count is an error.
Result<std::optional<Usage>, ReadError> read_usage(json::JsonView message) {
  const std::optional<json::JsonView> usage = message.get("usage");
  if (!usage || !usage->is_object()) return std::optional<Usage>();
  QUILLON_ASSIGN(Usage read, read_usage_object(*usage));
  return std::optional<Usage>(std::move(read));
}

// Nested objects are read first, so a bad `cache_creation` is reported before a missing
// `input_tokens`; nested members that are not objects are ignored.
Result<Usage, ReadError> read_usage_object(json::JsonView usage) {
  Usage out;
  if (const std::optional<json::JsonView> cache = usage.get("cache_creation"); cache && cache->is_object()) {
    QUILLON_ASSIGN(out.cache_creation, read_cache_creation(*cache));
  }
  if (const std::optional<json::JsonView> server = usage.get("server_tool_use"); server && server->is_object()) {
    QUILLON_ASSIGN(out.server_tool_use, read_server_tool_use(*server));
  }
  QUILLON_ASSIGN(out.input_tokens, get_required_i64(usage, "input_tokens"));
  QUILLON_ASSIGN(out.output_tokens, get_required_i64(usage, "output_tokens"));
  QUILLON_ASSIGN(out.cache_read_input_tokens, get_required_i64(usage, "cache_read_input_tokens"));
  QUILLON_ASSIGN(out.cache_creation_input_tokens, get_required_i64(usage, "cache_creation_input_tokens"));
  out.service_tier = get_opt_string(usage, "service_tier");
  out.inference_geo = get_opt_string(usage, "inference_geo");
  return out;
}

// Only the literal true counts; the three detail fields are each optional even then.
std::optional<ApiError> read_api_error(json::JsonView entry) {
  if (!get_flag(entry, "isApiErrorMessage")) return std::nullopt;
  ApiError error;
  error.error = get_opt_string(entry, "error");
  error.apiErrorStatus = get_opt_i64(entry, "apiErrorStatus");
  error.errorDetails = get_opt_string(entry, "errorDetails");
  return error;
}

// Absent only when all four texts are absent; an empty string counts as present, because
// `get_opt_string` keeps it.
std::optional<Attribution> read_attribution(json::JsonView entry) {
  Attribution a;
  a.attributionPlugin = get_opt_string(entry, "attributionPlugin");
  a.attributionSkill = get_opt_string(entry, "attributionSkill");
  a.attributionMcpServer = get_opt_string(entry, "attributionMcpServer");
  a.attributionMcpTool = get_opt_string(entry, "attributionMcpTool");
  if (!a.attributionPlugin && !a.attributionSkill && !a.attributionMcpServer && !a.attributionMcpTool)
    return std::nullopt;
  return a;
}

// Non-integer elements are dropped; a member that is not an array reads as absent.
std::optional<std::vector<std::int64_t>> read_image_paste_ids(json::JsonView entry) {
  return get_opt_i64_list(entry, "imagePasteIds");
}

// An empty array gives an empty vector, not absent. Elements without a string `question` are
// skipped rather than failing the input.
std::optional<std::vector<AskedQuestion>> read_questions(json::JsonView input) {
  const std::optional<json::JsonView> questions = input.get("questions");
  if (!questions || !questions->is_array()) return std::nullopt;
  std::vector<AskedQuestion> out;
  for (json::JsonView element : questions->elements()) {
    if (std::optional<AskedQuestion> question = parse_questions(element)) out.push_back(std::move(*question));
  }
  return out;
}

}  // namespace quillon::event
