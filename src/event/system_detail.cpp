/*
 * Turns one system transcript entry into a typed detail. read_system_detail takes the entry's
 * `subtype` string, classify maps it to one of four known subtypes or Other, and the matching
 * reader copies that subtype's keys into its record. Every key goes through the optional getters,
 * so an absent or mistyped key leaves its field empty instead of failing. Compact boundaries read
 * most keys from a nested `compactMetadata` object, and stop-hook summaries parse each `hookInfos`
 * element with parse_hook_info. An unrecognised or missing subtype falls back to an owned copy of
 * the whole entry.
 */
#include "event/system_detail.h"

#include <cstring>
#include <string_view>

#include "event/getters.h"

namespace quillon::event {

namespace {

enum class Subtype { TurnDuration, CompactBoundary, StopHookSummary, ModelRefusalFallback, Other };

// One system entry per line of every transcript goes through here, so the
// subtype is found by its length first and then a few fixed-size byte
// comparisons.
Subtype classify(std::string_view subtype) {
  const char* s = subtype.data();
  switch (subtype.size()) {
    case 13:
      if (std::memcmp(s, "turn_duration", 13) == 0) return Subtype::TurnDuration;
      break;
    case 16:
      if (std::memcmp(s, "compact_boundary", 16) == 0) return Subtype::CompactBoundary;
      break;
    case 17:
      // The 16-byte compare plus the single byte at index 16 together check all 17 characters of
      // "stop_hook_summary".
      if (std::memcmp(s, "stop_hook_summar", 16) == 0 && s[16] == 'y') return Subtype::StopHookSummary;
      break;
    case 22:
      // Two overlapping 16-byte windows, bytes 0 to 15 and 6 to 21, together cover all 22
      // characters of "model_refusal_fallback".
      if (std::memcmp(s, "model_refusal_fa", 16) == 0 && std::memcmp(s + 6, "refusal_fallback", 16) == 0)
        return Subtype::ModelRefusalFallback;
      break;
    default:
      break;
  }
  return Subtype::Other;
}

TurnDuration read_turn_duration(json::JsonView entry) {
  TurnDuration d;
  d.durationMs = get_opt_i64(entry, "durationMs");
  d.messageCount = get_opt_i64(entry, "messageCount");
  d.pendingWorkflowCount = get_opt_i64(entry, "pendingWorkflowCount");
  d.pendingBackgroundAgentCount = get_opt_i64(entry, "pendingBackgroundAgentCount");
  return d;
}

std::optional<PreservedSegment> read_preserved_segment(json::JsonView metadata) {
  const std::optional<json::JsonView> member = metadata.get("preservedSegment");
  // A missing or non-object `preservedSegment` yields no segment at all, rather than one with
  // three empty ids.
  if (!member || !member->is_object()) return std::nullopt;
  PreservedSegment s;
  s.headUuid = get_opt_string_nonempty(*member, "headUuid");
  s.anchorUuid = get_opt_string_nonempty(*member, "anchorUuid");
  s.tailUuid = get_opt_string_nonempty(*member, "tailUuid");
  return s;
}

std::optional<PreservedMessages> read_preserved_messages(json::JsonView metadata) {
  const std::optional<json::JsonView> member = metadata.get("preservedMessages");
  if (!member || !member->is_object()) return std::nullopt;
  PreservedMessages m;
  m.anchorUuid = get_opt_string_nonempty(*member, "anchorUuid");
  m.uuids = get_string_list(*member, "uuids");
  m.allUuids = get_string_list(*member, "allUuids");
  return m;
}

CompactBoundary read_compact_boundary(json::JsonView entry) {
  CompactBoundary d;
  std::optional<json::JsonView> metadata = entry.get("compactMetadata");
  // A `compactMetadata` that is present but not an object is treated as absent, so every metadata
  // field stays empty.
  if (metadata && !metadata->is_object()) metadata.reset();
  if (metadata) {
    d.trigger = get_opt_string(*metadata, "trigger");
    d.preTokens = get_opt_i64(*metadata, "preTokens");
    d.postTokens = get_opt_i64(*metadata, "postTokens");
    d.durationMs = get_opt_i64(*metadata, "durationMs");
    d.cumulativeDroppedTokens = get_opt_i64(*metadata, "cumulativeDroppedTokens");
    d.preCompactDiscoveredTools = get_string_list(*metadata, "preCompactDiscoveredTools");
    d.preservedSegment = read_preserved_segment(*metadata);
    d.preservedMessages = read_preserved_messages(*metadata);
  }
  // The parent link lives on the entry itself, never in the metadata.
  d.logicalParentUuid = get_opt_string_nonempty(entry, "logicalParentUuid");
  // With no metadata object, `precomputed` keeps its default, while the parent link above is still
  // read.
  if (metadata) d.precomputed = get_tri_flag(*metadata, "precomputed");
  return d;
}

StopHookSummary read_stop_hook_summary(json::JsonView entry) {
  StopHookSummary d;
  d.hookCount = get_opt_i64(entry, "hookCount");
  if (const std::optional<json::JsonView> infos = entry.get("hookInfos")) {
    // Elements without a string `command` are dropped, so hookInfos can be shorter than the array
    // and need not match hookCount.
    for (json::JsonView element : infos->elements()) {
      if (std::optional<HookInfo> info = parse_hook_info(element)) d.hookInfos.push_back(std::move(*info));
    }
  }
  d.hookErrors = get_string_list(entry, "hookErrors");
  d.hookAdditionalContext = get_string_list(entry, "hookAdditionalContext");
  d.preventedContinuation = get_flag(entry, "preventedContinuation");
  d.stopReason = get_opt_string(entry, "stopReason");
  d.hasOutput = get_flag(entry, "hasOutput");
  d.toolUseID = get_opt_string_nonempty(entry, "toolUseID");
  return d;
}

ModelRefusalFallback read_model_refusal_fallback(json::JsonView entry) {
  ModelRefusalFallback d;
  d.apiRefusalCategory = get_opt_string(entry, "apiRefusalCategory");
  d.apiRefusalExplanation = get_opt_string(entry, "apiRefusalExplanation");
  d.trigger = get_opt_string(entry, "trigger");
  d.direction = get_opt_string(entry, "direction");
  d.originalModel = get_opt_string(entry, "originalModel");
  d.fallbackModel = get_opt_string(entry, "fallbackModel");
  d.retractedMessageUuids = get_string_list(entry, "retractedMessageUuids");
  d.refusedUserMessageUuid = get_opt_string_nonempty(entry, "refusedUserMessageUuid");
  return d;
}

}  // namespace

std::optional<HookInfo> parse_hook_info(json::JsonView element) {
  const std::optional<std::string_view> command = get_str(element, "command");
  if (!command) return std::nullopt;
  // `durationMs` is optional, so a hook with only a command still yields a HookInfo.
  return HookInfo{std::string(*command), get_opt_i64(element, "durationMs")};
}

SystemDetail read_system_detail(json::JsonView entry) {
  // A missing `subtype` becomes an empty view, which classify reports as Other.
  switch (classify(get_str(entry, "subtype").value_or(std::string_view()))) {
    case Subtype::TurnDuration:
      return read_turn_duration(entry);
    case Subtype::CompactBoundary:
      return read_compact_boundary(entry);
    case Subtype::StopHookSummary:
      return read_stop_hook_summary(entry);
    case Subtype::ModelRefusalFallback:
      return read_model_refusal_fallback(entry);
    case Subtype::Other:
      break;
  }
  // Only Other copies the entry; each typed detail keeps just the fields its reader took.
  return OtherSystemDetail{entry.to_owned()};
}

}  // namespace quillon::event
