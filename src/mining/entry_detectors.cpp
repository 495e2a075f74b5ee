/*
 * Holds the five detectors that read single entries, with the helpers they share. Transcript
 * messages calibrate every user entry with real text; exit-plan rejections and denials look at
 * tool results the user rejected; plan re-entries pair each plan mode entry with the next answer
 * that follows a recent edit; interrupts react to tool results that open with an interrupt marker.
 * Denials and interrupts build a FollowUps table on first need, once per detector, which scans the
 * entries backwards to find for each entry the next user text to report.
 */
#include "mining/entry_detectors.h"

#include <string>
#include <utility>
#include <variant>

#include "mining/names.h"
#include "mining/tool_names.h"
#include "protocol/protocol.h"
#include "support/unicode.h"

namespace quillon::mining {

namespace {

using event::AssistantEntry;
using event::ContentBlock;
using event::ModeEntry;
using event::ToolResultBlock;
using event::ToolUseBlock;
using event::UserEntry;

// Marks "no such entry" in the index tables below.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The block list of an assistant entry or of a user entry with block
// content; null for every other entry.
const std::vector<ContentBlock>* blocks_at(const RunContext& run, std::size_t i) {
  if (const auto* assistant = std::get_if<AssistantEntry>(&run.entry(i))) return &assistant->blocks;
  if (const UserEntry* user = run.user(i)) return user_blocks(*user);
  return nullptr;
}

// Only a denial kind that is present and equal to the protocol's user-rejected value counts.
bool user_rejected(const ToolResultBlock& result) {
  return result.denial_kind && *result.denial_kind == protocol::DENIAL_KIND_USER_REJECTED;
}

// An edit tool is any tool use, in an assistant entry or a user entry with blocks, whose name is
// in `spec.edit_tools`.
bool has_edit_tool_use(const RunContext& run, std::size_t k) {
  const std::vector<ContentBlock>* blocks = blocks_at(run, k);
  if (blocks == nullptr) return false;
  for (const ContentBlock& block : *blocks) {
    const auto* use = std::get_if<ToolUseBlock>(&block);
    if (use != nullptr && tool_name_in_set(use->name, run.spec.edit_tools)) return true;
  }
  return false;
}

}  // namespace

bool has_real_text(std::string_view text) {
  const std::string_view trimmed = unicode::trim(text);
  if (trimmed.empty()) return false;
  // A blank text, or one that is only an interrupt marker with whitespace, has no real text;
  // anything left after the marker makes it real. The marker is trimmed before its length is cut
  // off the trimmed text.
  const std::optional<std::string_view> marker = protocol::leading_interrupt_marker(text);
  if (!marker) return true;
  // The marker opens the trimmed text, so the cut falls on a character
  // boundary.
  return !unicode::trim(trimmed.substr(unicode::trim(*marker).size())).empty();
}

FollowUps::FollowUps(const RunContext& run)
    : run_(run), next_real_(run.size(), run.size()), next_bare_(run.size(), run.size()) {
  std::size_t real = run.size();
  std::size_t bare = run.size();
  // Each slot is set before the current entry is considered, so both tables point strictly later,
  // with run.size() as "none". Example: if entry 2 is real text matching `structural` and entry 3
  // is real text that does not, then next_real_[0] is 2 and next_bare_[0] is 3.
  for (std::size_t i = run.size(); i-- > 0;) {
    next_real_[i] = real;
    next_bare_[i] = bare;
    if (run.user(i) == nullptr || !has_real_text(run.text(i))) continue;
    real = i;
    if (!run.structural.is_match(run.text(i))) bare = i;
  }
}

std::optional<FollowUp> FollowUps::follow_bare_marker(std::size_t i) const {
  // A follow-up that does not match `structural` wins with a LOW signal even when a matching one
  // comes sooner; failing that, the next real text is used with NONE. Neither lookup limits how
  // far ahead the follow-up may be.
  if (const std::size_t j = next_bare_[i]; j < run_.size()) return FollowUp{run_.text(j), low_signal("bare_marker")};
  if (const std::size_t j = next_real_[i]; j < run_.size()) {
    return FollowUp{run_.text(j), Signal{{"structural_only"}, NONE, true}};
  }
  return std::nullopt;
}

Status detect_transcript_messages(const RunContext& run) {
  for (std::size_t i = 0; i < run.size(); ++i) {
    const UserEntry* user = run.user(i);
    if (user == nullptr || !has_real_text(run.text(i))) continue;
    // Starts from NONE with no reasons and passes the entry's trigger, so proximate stages can
    // fire here.
    Signal signal = calibrate_signal(run.spec.user_message, run.text(i), i, run.triggers[i], Signal{{}, NONE, true});
    QUILLON_TRY(run.emit(TRANSCRIPT_MESSAGE, DETECTOR_TRANSCRIPT_MESSAGE, i, *user, run.text(i), std::move(signal)));
  }
  return ok_status();
}

Status detect_exit_plan_rejections(const RunContext& run) {
  return for_each_tool_result(run, [&](std::size_t i, const UserEntry& user, const ToolResultBlock& result) {
    if (!user_rejected(result)) return ok_status();
    const ToolUseBlock* use = run.tool_use_of(result);
    // A result whose tool use is not in the index is skipped, as is one whose tool is not a plan
    // tool.
    if (use == nullptr || !tool_name_in_set(use->name, run.spec.plan_tools)) return ok_status();
    const std::optional<std::string> feedback = protocol::extract_user_feedback(result.content);
    if (!feedback) return ok_status();
    return run.emit(PLAN_REVIEW, DETECTOR_EXIT_PLAN_REJECTION, i, user, *feedback,
                    calibrated_signal(run.spec.calibrated, *feedback, "embedded_text"));
  });
}

Status detect_plan_reentries(const RunContext& run) {
  const std::size_t n = run.size();
  const std::uint64_t lookback = run.spec.reentry_lookback;
  // A lookback of zero turns the detector off.
  if (lookback == 0) return ok_status();

  // For each i, the first later user entry with a non-blank text, and the
  // last entry at or before i with an edit tool use: the answer of a mode
  // entry and the nearest edit before it are then single lookups.
  std::vector<std::size_t> next_answer(n, kNone);
  for (std::size_t i = n, next = kNone; i-- > 0;) {
    next_answer[i] = next;
    if (run.user(i) != nullptr && !unicode::trim(run.text(i)).empty()) next = i;
  }
  std::vector<std::size_t> last_edit(n, kNone);
  // last_edit[k] includes entry k itself.
  for (std::size_t k = 0, last = kNone; k < n; ++k) {
    if (has_edit_tool_use(run, k)) last = k;
    last_edit[k] = last;
  }

  StringSet used_answers;
  for (std::size_t i = 0; i < n; ++i) {
    const auto* mode = std::get_if<ModeEntry>(&run.entry(i));
    // Only a mode entry whose value is exactly "plan" starts a search.
    if (mode == nullptr || mode->value != "plan") continue;
    const std::size_t j = next_answer[i];
    if (j == kNone) continue;
    const UserEntry& answer = *run.user(j);
    // Each answer is used at most once, keyed by its uuid, so two plan entries before the same
    // answer give one event; an answer skipped as marker-only below is not marked used.
    if (used_answers.contains(std::string_view(answer.meta.uuid))) continue;
    if (!has_real_text(run.text(j))) continue;
    // j > i >= 0, so the window holds at least one entry.
    const std::uint64_t window = std::min<std::uint64_t>(lookback, j);
    // Example: lookback 3 and answer at 6 give lo 3, so an edit at entry 3, 4 or 5 counts, even
    // one before the plan entry itself.
    const std::size_t lo = j - static_cast<std::size_t>(window);
    // j is greater than i, so j - 1 is a valid index; the edit found is passed on as the event's
    // lower bound.
    const std::size_t edit = last_edit[j - 1];
    if (edit == kNone || edit < lo) continue;
    used_answers.emplace(answer.meta.uuid);
    QUILLON_TRY(run.emit(PLAN_REVIEW, DETECTOR_PLAN_REENTRY, j, answer, run.text(j),
                         calibrated_signal(run.spec.calibrated, run.text(j), "reentry_after_edit"), edit));
  }
  return ok_status();
}

Status detect_denials(const RunContext& run) {
  std::optional<FollowUps> follow_ups;
  return for_each_tool_result(run, [&](std::size_t i, const UserEntry& user, const ToolResultBlock& result) {
    if (!user_rejected(result)) return ok_status();
    const ToolUseBlock* use = run.tool_use_of(result);
    // Only excluded tools are skipped; a result with no known tool use is still reported, with no
    // tool or file_path evidence.
    if (use != nullptr && tool_name_in_set(use->name, run.spec.denial_excluded_tools)) return ok_status();
    Evidence evidence;
    if (use != nullptr) {
      evidence.push_back({"tool", use->name});
      evidence.push_back({"file_path", optional_value(use->file_path)});
    }
    const std::optional<std::string> feedback = protocol::extract_user_feedback(result.content);
    // Non-empty feedback in the result is reported directly; otherwise the text comes from the
    // next follow-up user entry.
    if (feedback && !feedback->empty()) {
      return run.emit(INTERRUPT_REJECTION, DETECTOR_DENIAL, i, user, *feedback,
                      calibrated_signal(run.spec.calibrated, *feedback, "embedded_text"), std::nullopt,
                      std::move(evidence));
    }
    if (!follow_ups) follow_ups.emplace(run);
    std::optional<FollowUp> follow = follow_ups->follow_bare_marker(i);
    if (!follow) return ok_status();
    return run.emit(INTERRUPT_REJECTION, DETECTOR_DENIAL, i, user, follow->text, std::move(follow->signal),
                    std::nullopt, std::move(evidence));
  });
}

Status detect_interrupts(const RunContext& run) {
  std::optional<FollowUps> follow_ups;
  return for_each_tool_result(run, [&](std::size_t i, const UserEntry& user, const ToolResultBlock& result) {
    // The event text is always the follow-up's text, never the tool result's own content, and it
    // carries no evidence.
    if (!protocol::leading_interrupt_marker(result.content)) return ok_status();
    if (!follow_ups) follow_ups.emplace(run);
    std::optional<FollowUp> follow = follow_ups->follow_bare_marker(i);
    if (!follow) return ok_status();
    return run.emit(INTERRUPT_REJECTION, DETECTOR_INTERRUPT, i, user, follow->text, std::move(follow->signal));
  });
}

}  // namespace quillon::mining
