/*
 * Turns parsed transcript entries into instances of the Python model classes. entry_to_py
 * dispatches on the six entry kinds, and each converter builds its argument objects, then calls
 * the class from get_model_class with them positionally, so the argument order must match each
 * class's parameters. Shared parts (entry metadata, content blocks, usage, system and attachment
 * details, timestamps) go through their own converters. The first failing step returns its error
 * through QUILLON_ASSIGN, dropping the objects built so far. Timestamps become aware datetime
 * objects; their classes are looked up once, and their fixed-offset tzinfo objects are cached per
 * offset for the process lifetime.
 */
#include "python/entry_to_py.h"

#include <mutex>
#include <unordered_map>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <variant>

#include "python/json_to_py.h"
#include "event/message_text.h"
#include "protocol/protocol.h"

namespace quillon::py {

using namespace event;

namespace {

// Merges the lambdas given to std::visit into one overload set; each visit lists one lambda per
// alternative, so an alternative without its lambda fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Deduction guide that lets Overloaded{...} take its base types from the lambdas passed in.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// ---- datetime ----

constexpr const char* kDateTimeModule = "datetime";

// Timestamps mark a leap second with a nanosecond value of one second or more; datetime_to_py
// compares against this threshold.
constexpr std::uint32_t kNanosPerSecond = 1'000'000'000;

// ---- tuples ----

Ref int_tuple(const std::vector<std::int64_t>& values) {
  // Python ints in the vector's order; for example, {3, 7} becomes (3, 7).
  Ref tuple = new_tuple(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) set_tuple_item(tuple, i, arg_int(values[i]));
  return tuple;
}

// ---- entries ----

ObjectResult user_to_py(const UserEntry& user) {
  // joined is declared outside the branch because text may view it, and that view must stay valid
  // until the text object is built below.
  std::string joined;
  std::string_view text;
  if (const auto* plain = std::get_if<std::string>(&user.content)) {
    text = *plain;
  } else {
    // Block content is joined into one text by message_text, while plain content is used as is.
    joined = message_text(std::get<std::vector<ContentBlock>>(user.content));
    text = joined;
  }
  // An interrupted message id counts even when it is empty.
  const bool interrupted =
      protocol::leading_interrupt_marker(text).has_value() || user.interruptedMessageId.has_value();
  // Both flags are computed from the same text that Python receives, so plain and block content
  // are judged alike.
  const bool agent_injection = protocol::agent_injection_regex().is_match(text);
  // Absent ids become None and an empty list becomes an empty tuple, so Python can tell the two
  // apart.
  Ref image_paste_ids = user.imagePasteIds ? int_tuple(*user.imagePasteIds) : arg_none();
  QUILLON_ASSIGN(Ref mcp_meta, opt_json_to_py(user.mcpMeta));
  QUILLON_ASSIGN(Ref meta, entry_meta_to_py(user.meta));
  Ref text_object = arg_str(text);
  QUILLON_ASSIGN(Ref content, user_content_to_py(user.content));
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::UserEvent));
  // Arguments are positional, so their order here must match the UserEvent class's parameters.
  return call_model_class(cls, std::move(meta), std::move(text_object), std::move(content), arg_bool(interrupted),
                          arg_bool(agent_injection), arg_opt_str(user.promptId), arg_opt_str(user.promptSource),
                          arg_opt_str(user.queuePriority), std::move(image_paste_ids),
                          arg_opt_str(user.sourceToolUseID), arg_opt_str(user.sourceToolAssistantUUID),
                          std::move(mcp_meta), arg_opt_str(user.permissionMode),
                          arg_opt_str(user.interruptedMessageId));
}

ObjectResult assistant_to_py(const AssistantEntry& assistant) {
  // Attribution and API error stay None unless the entry carries them; their classes are looked up
  // only when needed.
  Ref attribution = arg_none();
  if (const auto& a = assistant.attribution) {
    QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::Attribution));
    QUILLON_ASSIGN(attribution,
                   call_model_class(cls, arg_opt_str(a->attributionPlugin), arg_opt_str(a->attributionSkill),
                                    arg_opt_str(a->attributionMcpServer), arg_opt_str(a->attributionMcpTool)));
  }
  Ref api_error = arg_none();
  if (const auto& e = assistant.api_error) {
    QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::ApiError));
    QUILLON_ASSIGN(api_error, call_model_class(cls, arg_opt_str(e->error), arg_opt_int(e->apiErrorStatus),
                                               arg_opt_str(e->errorDetails)));
  }
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::AssistantEvent));
  QUILLON_ASSIGN(Ref meta, entry_meta_to_py(assistant.meta));
  // The text joins all blocks through message_text, while content keeps every block, so Python
  // receives both views of the same blocks.
  Ref text = arg_str(message_text(assistant.blocks));
  QUILLON_ASSIGN(Ref content, assistant_blocks_to_py(assistant.blocks));
  QUILLON_ASSIGN(Ref usage, opt_usage_to_py(assistant.usage));
  return call_model_class(cls, std::move(meta), arg_str(assistant.model), std::move(text), std::move(content),
                          arg_opt_str(assistant.stop_reason), std::move(usage), arg_opt_str(assistant.requestId),
                          arg_opt_str(assistant.forkedFrom), std::move(attribution), std::move(api_error));
}

// The detail converter picks its class by the detail's kind; the subtype is passed as written.
ObjectResult system_to_py(const SystemEntry& system) {
  QUILLON_ASSIGN(Ref detail, system_detail_to_py(system.detail));
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::SystemEvent));
  QUILLON_ASSIGN(Ref meta, entry_meta_to_py(system.meta));
  return call_model_class(cls, std::move(meta), arg_str(system.subtype), arg_opt_str(system.content),
                          arg_opt_str(system.level), std::move(detail));
}

ObjectResult mode_to_py(const ModeEntry& mode) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::ModeEvent));
  // Mode entries carry only a session id, not the full metadata; the flag chooses which of the two
  // kinds the event reports.
  return call_model_class(cls, arg_str(mode.sessionId), arg_str(mode.is_permission_mode ? "permission-mode" : "mode"),
                          arg_str(mode.value));
}

ObjectResult other_to_py(const OtherEntry& other) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::OtherEvent));
  // Entries of unknown type keep their type name and their raw JSON.
  QUILLON_ASSIGN(Ref json, json_to_py(other.json));
  return call_model_class(cls, arg_str(other.type), std::move(json));
}

ObjectResult attachment_to_py(const AttachmentEntry& attachment) {
  QUILLON_ASSIGN(Ref detail, attachment_detail_to_py(attachment.detail));
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::AttachmentEvent));
  QUILLON_ASSIGN(Ref meta, entry_meta_to_py(attachment.meta));
  return call_model_class(cls, std::move(meta), arg_str(attachment.attachment_type), std::move(detail));
}

// ---- system details ----

ObjectResult turn_duration_to_py(const TurnDuration& d) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::TurnDuration));
  return call_model_class(cls, arg_opt_int(d.durationMs), arg_opt_int(d.messageCount),
                          arg_opt_int(d.pendingWorkflowCount), arg_opt_int(d.pendingBackgroundAgentCount));
}

ObjectResult compact_boundary_to_py(const CompactBoundary& d) {
  // Each optional nested part stays None when absent.
  Ref segment = arg_none();
  if (const auto& s = d.preservedSegment) {
    QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::PreservedSegment));
    QUILLON_ASSIGN(
        segment, call_model_class(cls, arg_opt_str(s->headUuid), arg_opt_str(s->anchorUuid), arg_opt_str(s->tailUuid)));
  }
  Ref messages = arg_none();
  if (const auto& m = d.preservedMessages) {
    QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::PreservedMessages));
    QUILLON_ASSIGN(messages, call_model_class(cls, arg_opt_str(m->anchorUuid), arg_str_tuple(m->uuids),
                                              arg_str_tuple(m->allUuids)));
  }
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::CompactBoundary));
  return call_model_class(cls, arg_opt_str(d.trigger), arg_opt_int(d.preTokens), arg_opt_int(d.postTokens),
                          arg_opt_int(d.durationMs), arg_opt_int(d.cumulativeDroppedTokens),
                          arg_str_tuple(d.preCompactDiscoveredTools), std::move(segment), std::move(messages),
                          arg_opt_str(d.logicalParentUuid), arg_tri(d.precomputed));
}

ObjectResult stop_hook_summary_to_py(const StopHookSummary& d) {
  // The tuple is sized to the hook count up front; a failing HookInfo call returns its error, and
  // the partly filled tuple is dropped.
  Ref infos = new_tuple(d.hookInfos.size());
  for (std::size_t i = 0; i < d.hookInfos.size(); ++i) {
    const HookInfo& info = d.hookInfos[i];
    QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::HookInfo));
    QUILLON_ASSIGN(Ref object, call_model_class(cls, arg_str(info.command), arg_opt_int(info.durationMs)));
    set_tuple_item(infos, i, std::move(object));
  }
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::StopHookSummary));
  return call_model_class(cls, arg_opt_int(d.hookCount), std::move(infos), arg_str_tuple(d.hookErrors),
                          arg_str_tuple(d.hookAdditionalContext), arg_bool(d.preventedContinuation),
                          arg_opt_str(d.stopReason), arg_bool(d.hasOutput), arg_opt_str(d.toolUseID));
}

ObjectResult model_refusal_fallback_to_py(const ModelRefusalFallback& d) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::ModelRefusalFallback));
  return call_model_class(cls, arg_opt_str(d.apiRefusalCategory), arg_opt_str(d.apiRefusalExplanation),
                          arg_opt_str(d.trigger), arg_opt_str(d.direction), arg_opt_str(d.originalModel),
                          arg_opt_str(d.fallbackModel), arg_str_tuple(d.retractedMessageUuids),
                          arg_opt_str(d.refusedUserMessageUuid));
}

ObjectResult other_system_detail_to_py(const OtherSystemDetail& d) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::OtherSystemDetail));
  QUILLON_ASSIGN(Ref json, json_to_py(d.json));
  return call_model_class(cls, std::move(json));
}

// ---- attachment details ----

ObjectResult hook_success_to_py(const HookSuccess& d) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::HookSuccess));
  return call_model_class(cls, arg_opt_str(d.hookName), arg_opt_str(d.hookEvent), arg_opt_str(d.toolUseID),
                          arg_opt_str(d.command), arg_opt_str(d.content), arg_opt_str(d.stdout_),
                          arg_opt_str(d.stderr_), arg_opt_int(d.exitCode), arg_opt_int(d.durationMs));
}

ObjectResult hook_blocking_error_to_py(const HookBlockingError& d) {
  // The blocking error payload is arbitrary JSON, None when absent.
  QUILLON_ASSIGN(Ref blocking_error, opt_json_to_py(d.blockingError));
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::HookBlockingError));
  return call_model_class(cls, arg_opt_str(d.hookName), arg_opt_str(d.hookEvent), arg_opt_str(d.toolUseID),
                          std::move(blocking_error));
}

ObjectResult hook_non_blocking_error_to_py(const HookNonBlockingError& d) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::HookNonBlockingError));
  return call_model_class(cls, arg_opt_str(d.hookName), arg_opt_str(d.hookEvent), arg_opt_str(d.toolUseID),
                          arg_opt_str(d.command), arg_opt_str(d.stdout_), arg_opt_str(d.stderr_),
                          arg_opt_int(d.exitCode), arg_opt_int(d.durationMs));
}

ObjectResult hook_cancelled_to_py(const HookCancelled& d) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::HookCancelled));
  return call_model_class(cls, arg_opt_str(d.hookName), arg_opt_str(d.hookEvent), arg_opt_str(d.toolUseID),
                          arg_opt_str(d.command), arg_opt_int(d.durationMs), arg_tri(d.timedOut),
                          arg_opt_int(d.timeoutMs));
}

ObjectResult hook_additional_context_to_py(const HookAdditionalContext& d) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::HookAdditionalContext));
  return call_model_class(cls, arg_opt_str(d.hookName), arg_opt_str(d.hookEvent), arg_opt_str(d.toolUseID),
                          arg_str_tuple(d.content));
}

ObjectResult async_hook_response_to_py(const AsyncHookResponse& d) {
  QUILLON_ASSIGN(Ref response, opt_json_to_py(d.response));
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::AsyncHookResponse));
  return call_model_class(cls, arg_opt_str(d.hookName), arg_opt_str(d.hookEvent), arg_opt_str(d.processId),
                          arg_opt_str(d.stdout_), arg_opt_str(d.stderr_), arg_opt_int(d.exitCode), std::move(response));
}

ObjectResult queued_command_to_py(const QueuedCommand& d) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::QueuedCommand));
  return call_model_class(cls, arg_opt_str(d.prompt), arg_opt_str(d.commandMode));
}

ObjectResult other_attachment_to_py(const OtherAttachment& d) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::OtherAttachment));
  QUILLON_ASSIGN(Ref json, json_to_py(d.json));
  return call_model_class(cls, std::move(json));
}

// ---- blocks ----

ObjectResult text_block_to_py(const TextBlock& b) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::TextBlock));
  return call_model_class(cls, arg_str(b.text));
}

ObjectResult thinking_block_to_py(const ThinkingBlock& b) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::ThinkingBlock));
  return call_model_class(cls, arg_str(b.thinking));
}

ObjectResult tool_use_block_to_py(const ToolUseBlock& b) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::ToolUseBlock));
  // Tool input is arbitrary JSON and is converted whole.
  QUILLON_ASSIGN(Ref input, json_to_py(b.input));
  return call_model_class(cls, arg_str(b.id), arg_str(b.name), std::move(input));
}

ObjectResult tool_result_block_to_py(const ToolResultBlock& b) {
  QUILLON_ASSIGN(Ref tool_use_result, opt_json_to_py(b.tool_use_result));
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::ToolResultBlock));
  return call_model_class(cls, arg_str(b.tool_use_id), arg_str(b.content), arg_bool(b.is_error), arg_bool(b.is_async),
                          std::move(tool_use_result), arg_opt_str(b.denial_kind));
}

ObjectResult fallback_block_to_py(const FallbackBlock& b) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::FallbackBlock));
  return call_model_class(cls, arg_str(b.from_model), arg_str(b.to_model));
}

ObjectResult other_block_to_py(const OtherBlock& b) {
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::OtherBlock));
  QUILLON_ASSIGN(Ref json, json_to_py(b.json));
  return call_model_class(cls, arg_str(b.type), std::move(json));
}

}  // namespace

// Dispatches on the entry's kind; each converter returns a new event object or the first error.
ObjectResult entry_to_py(const TranscriptEntry& entry) {
  return std::visit(Overloaded{
                        [](const UserEntry& e) { return user_to_py(e); },
                        [](const AssistantEntry& e) { return assistant_to_py(e); },
                        [](const SystemEntry& e) { return system_to_py(e); },
                        [](const ModeEntry& e) { return mode_to_py(e); },
                        [](const OtherEntry& e) { return other_to_py(e); },
                        [](const AttachmentEntry& e) { return attachment_to_py(e); },
                    },
                    entry);
}

ObjectResult get_datetime_class(DateTimeClass cls) {
  // DateTimeClass values are used as indexes into this array, so the names must stay in the
  // enumeration's order.
  static constexpr std::string_view kNames[] = {"datetime", "timezone", "timedelta"};
  // Never destroyed and reset in a fork child, like the model class cells.
  static ModelClassCell* const cells = new_model_class_cells(std::size(kNames));
  // Each class is looked up in the datetime module once and then served from its cell.
  const auto index = static_cast<std::size_t>(cls);
  return get_class_from_module(cells[index], kDateTimeModule, kNames[index]);
}

// Builds the metadata object shared by user, assistant, system and attachment events; its
// timestamp becomes an aware datetime.
ObjectResult entry_meta_to_py(const EntryMeta& meta) {
  Ref uuid = arg_str(meta.uuid);
  Ref parent_uuid = arg_opt_str(meta.parentUuid);
  Ref session_id = arg_str(meta.sessionId);
  QUILLON_ASSIGN(Ref timestamp, datetime_to_py(meta.timestamp));
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::EntryMeta));
  return call_model_class(cls, std::move(uuid), std::move(parent_uuid), std::move(session_id), std::move(timestamp),
                          arg_opt_str(meta.cwd), arg_opt_str(meta.gitBranch), arg_opt_str(meta.version),
                          arg_bool(meta.isSidechain), arg_bool(meta.isMeta), arg_opt_str(meta.entrypoint),
                          arg_bool(meta.isCompactSummary), arg_bool(meta.isVisibleInTranscriptOnly),
                          arg_opt_str(meta.userType), arg_opt_str(meta.slug));
}

namespace {

// The fixed-offset tzinfo of `offset_seconds`. timezone objects are
// immutable and transcripts use few offsets, so one object per offset
// serves every timestamp of the process (kept for its lifetime).
ObjectResult tzinfo_for_offset(std::int32_t offset_seconds) {
  // The mutex and map are allocated once and never freed, so no static destructor runs for them at
  // exit.
  static std::mutex* const mutex = new std::mutex;
  static auto* const cache = new std::unordered_map<std::int32_t, PyObject*>;
  {
    std::lock_guard lock(*mutex);
    // A hit returns the cached object without creating any Python object.
    if (auto found = cache->find(offset_seconds); found != cache->end()) return Ref::borrow(found->second);
  }
  // The lock is not held while the timedelta and timezone are built. For example, offset 7200
  // gives timedelta(0, 7200, 0), and -18000 is normalized by timedelta to days=-1, seconds=68400,
  // both valid timezone offsets.
  QUILLON_ASSIGN(Ref timedelta, get_datetime_class(DateTimeClass::Timedelta));
  QUILLON_ASSIGN(Ref offset, call_model_class(timedelta, arg_int(0), arg_int(offset_seconds), arg_int(0)));
  QUILLON_ASSIGN(Ref timezone, get_datetime_class(DateTimeClass::Timezone));
  QUILLON_ASSIGN(Ref tzinfo, call_model_class(timezone, std::move(offset)));
  std::lock_guard lock(*mutex);
  // If another caller cached the same offset while the lock was released, emplace keeps that first
  // object and this one is dropped with its Ref, so every caller gets the one cached object.
  auto [slot, inserted] = cache->emplace(offset_seconds, tzinfo.get());
  if (inserted) Py_INCREF(tzinfo.get());  // the cache's own reference
  return Ref::borrow(slot->second);
}

}  // namespace

ObjectResult datetime_to_py(const DateTime& timestamp) {
  // Every timestamp with the same offset shares one tzinfo object.
  QUILLON_ASSIGN(Ref tzinfo, tzinfo_for_offset(timestamp.offset_seconds));

  // `datetime` has no second 60: a leap second keeps its written fraction
  // on second 59.
  const bool leap_second = timestamp.nanosecond >= kNanosPerSecond;
  // For example, a leap second written with fraction .25 arrives as nanosecond 1,250,000,000,
  // becomes 250,000,000, and then microsecond 250000.
  const std::uint32_t nanosecond = leap_second ? timestamp.nanosecond - kNanosPerSecond : timestamp.nanosecond;
  QUILLON_ASSIGN(Ref datetime, get_datetime_class(DateTimeClass::DateTime));
  // datetime holds microseconds, so nanoseconds are truncated: 999,999,999 becomes 999999.
  QUILLON_ASSIGN(Ref object,
                 call_model_class(datetime, arg_int(timestamp.year), arg_int(timestamp.month), arg_int(timestamp.day),
                                  arg_int(timestamp.hour), arg_int(timestamp.minute), arg_int(timestamp.second),
                                  arg_int(nanosecond / 1000), std::move(tzinfo)));
  // The warning is issued only after the datetime exists; PyErr_WriteUnraisable reports and clears
  // a raised warning error, so the object is still returned.
  if (leap_second &&
      PyErr_WarnEx(PyExc_UserWarning, "ignored leap-second, `datetime` does not support leap-seconds", 0) != 0) {
    // Warnings configured as errors must not cost the entry.
    PyErr_WriteUnraisable(object.get());
  }
  return object;
}

// Converts a block of any kind; used for assistant content, where every block is kept.
ObjectResult block_to_py(const ContentBlock& block) {
  return std::visit(Overloaded{
                        [](const TextBlock& b) { return text_block_to_py(b); },
                        [](const ThinkingBlock& b) { return thinking_block_to_py(b); },
                        [](const ToolUseBlock& b) { return tool_use_block_to_py(b); },
                        [](const ToolResultBlock& b) { return tool_result_block_to_py(b); },
                        [](const FallbackBlock& b) { return fallback_block_to_py(b); },
                        [](const OtherBlock& b) { return other_block_to_py(b); },
                    },
                    block);
}

ObjectResult user_content_to_py(const UserContent& content) {
  const auto* blocks = std::get_if<std::vector<ContentBlock>>(&content);
  // The user's own words reach Python only through the event's text.
  if (blocks == nullptr) return new_tuple(0);
  // Only text and tool-result blocks are kept; counting them first gives the tuple its exact size.
  std::size_t count = 0;
  for (const ContentBlock& block : *blocks)
    if (std::holds_alternative<TextBlock>(block) || std::holds_alternative<ToolResultBlock>(block)) ++count;
  Ref tuple = new_tuple(count);
  std::size_t index = 0;
  // All text blocks come first and all tool results after, whatever their order in the entry:
  // [result A, text B, text C] becomes (B, C, A).
  for (const ContentBlock& block : *blocks) {
    if (const auto* text = std::get_if<TextBlock>(&block)) {
      QUILLON_ASSIGN(Ref object, text_block_to_py(*text));
      set_tuple_item(tuple, index++, std::move(object));
    }
  }
  for (const ContentBlock& block : *blocks) {
    if (const auto* result = std::get_if<ToolResultBlock>(&block)) {
      QUILLON_ASSIGN(Ref object, tool_result_block_to_py(*result));
      set_tuple_item(tuple, index++, std::move(object));
    }
  }
  return tuple;
}

ObjectResult assistant_blocks_to_py(std::span<const ContentBlock> blocks) {
  // Blocks keep their order, and every kind is converted.
  Ref tuple = new_tuple(blocks.size());
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    QUILLON_ASSIGN(Ref object, block_to_py(blocks[i]));
    set_tuple_item(tuple, i, std::move(object));
  }
  return tuple;
}

ObjectResult opt_usage_to_py(const std::optional<Usage>& usage) {
  // A missing usage becomes None.
  if (!usage) return arg_none();
  return usage_to_py(*usage);
}

ObjectResult usage_to_py(const Usage& usage) {
  // Cache creation and server tool use are nested objects, None when absent.
  Ref cache_creation = arg_none();
  if (const auto& c = usage.cache_creation) {
    QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::CacheCreation));
    QUILLON_ASSIGN(cache_creation,
                   call_model_class(cls, arg_int(c->ephemeral_5m_input_tokens), arg_int(c->ephemeral_1h_input_tokens)));
  }
  Ref server_tool_use = arg_none();
  if (const auto& s = usage.server_tool_use) {
    QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::ServerToolUse));
    QUILLON_ASSIGN(server_tool_use,
                   call_model_class(cls, arg_int(s->web_search_requests), arg_int(s->web_fetch_requests)));
  }
  QUILLON_ASSIGN(Ref cls, get_model_class(ModelClass::Usage));
  return call_model_class(cls, arg_int(usage.input_tokens), arg_int(usage.output_tokens),
                          arg_int(usage.cache_read_input_tokens), arg_int(usage.cache_creation_input_tokens),
                          std::move(cache_creation), arg_opt_str(usage.service_tier), arg_opt_str(usage.inference_geo),
                          std::move(server_tool_use));
}

ObjectResult system_detail_to_py(const SystemDetail& detail) {
  // Dispatches on the system detail kind; unrecognized subtypes carry their raw JSON through
  // OtherSystemDetail.
  return std::visit(Overloaded{
                        [](const TurnDuration& d) { return turn_duration_to_py(d); },
                        [](const CompactBoundary& d) { return compact_boundary_to_py(d); },
                        [](const StopHookSummary& d) { return stop_hook_summary_to_py(d); },
                        [](const ModelRefusalFallback& d) { return model_refusal_fallback_to_py(d); },
                        [](const OtherSystemDetail& d) { return other_system_detail_to_py(d); },
                    },
                    detail);
}

ObjectResult attachment_detail_to_py(const AttachmentDetail& detail) {
  // Dispatches on the attachment detail kind, each alternative building its own model class.
  return std::visit(Overloaded{
                        [](const HookSuccess& d) { return hook_success_to_py(d); },
                        [](const HookBlockingError& d) { return hook_blocking_error_to_py(d); },
                        [](const HookNonBlockingError& d) { return hook_non_blocking_error_to_py(d); },
                        [](const HookCancelled& d) { return hook_cancelled_to_py(d); },
                        [](const HookAdditionalContext& d) { return hook_additional_context_to_py(d); },
                        [](const AsyncHookResponse& d) { return async_hook_response_to_py(d); },
                        [](const QueuedCommand& d) { return queued_command_to_py(d); },
                        [](const OtherAttachment& d) { return other_attachment_to_py(d); },
                    },
                    detail);
}

}  // namespace quillon::py
