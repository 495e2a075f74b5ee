/*
 * Runs the spec's review formats over each user entry's typed text and its tool results, and emits
 * one event per finding through the run's sink. detect_review_comments walks the entries, picks
 * which texts to search by surface, and hands each to a single ReviewScan. That scan keeps a
 * reused finding buffer and a lazily made JSON parser across candidates. For each candidate it
 * collects regex, then callable, then structured findings and emits them in that order; the first
 * failing format or emit ends the run with its error.
 */
#include "mining/review_comments.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "mining/names.h"
#include "mining/review_findings.h"
#include "mining/tool_names.h"
#include "support/unicode.h"

namespace quillon::mining {

namespace {

// Surface names: matched against the spec's surfaces and recorded as each finding's provenance.
constexpr std::string_view kTyped = "typed";
constexpr std::string_view kVantor = "vantor";
constexpr std::string_view kSurfaced = "surfaced";

// One text to search, borrowed from the run's input.
struct ReviewCandidate {
  // The entry's trigger for typed text; tool-result candidates carry none.
  std::optional<std::uint64_t> trigger;
  std::string_view text;
  std::string_view provenance;
};

// What the detector keeps from one candidate to the next.
class ReviewScan {
 public:
  explicit ReviewScan(const RunContext& run) : run_(run), review_(run.spec.review) {}

  // The events of one candidate of entry `i`.
  Status scan(std::size_t i, const event::UserEntry& user, const ReviewCandidate& candidate) {
    // The buffer is shared across candidates, so it is emptied first; otherwise findings of the
    // previous text would be emitted again.
    findings_.clear();
    match_review_rules(review_.regex_formats, candidate.text, findings_);
    for (const auto& format : review_.callable_formats) QUILLON_TRY(format->append_findings(candidate.text, findings_));
    if (!review_.structured_formats.empty()) QUILLON_TRY(structured(candidate.text));
    // Each finding is moved out of the buffer into its event's evidence and comment; the buffer is
    // cleared again at the next scan.
    for (ReviewFinding& finding : findings_) {
      Evidence evidence{
          {"format", std::move(finding.format)},
          {"file", optional_value(std::move(finding.file))},
          {"line_start", optional_value(finding.line_start)},
          {"line_end", optional_value(finding.line_end)},
          {"provenance", std::string(candidate.provenance)},
      };
      Signal signal = calibrated_signal(run_.spec.calibrated, finding.comment, "format_match");
      QUILLON_TRY(run_.sink.emit(MinedEvent{REVIEW_COMMENT, DETECTOR_REVIEW_COMMENT, &user.meta, i, finding.comment,
                                            candidate.trigger, std::move(signal), std::nullopt, std::move(evidence)}));
    }
    return ok_status();
  }

 private:
  // The structured findings of a text that is one JSON document; a text
  // that is not gives none.
  Status structured(std::string_view text) {
    // A text whose ends cannot form JSON gives no structured findings and skips the parse; so does
    // a text that fails to parse.
    if (!may_be_json_document(text)) return ok_status();
    if (!parser_) parser_.emplace();
    const Result<json::JsonValue, json::ParseError> document = parser_->parse(text);
    if (!document.ok()) return ok_status();
    for (const StructuredFormat& format : review_.structured_formats) {
      Result<std::monostate, std::string> found = append_structured_findings(document->view(), format, findings_);
      // A format's text error becomes the run's error and stops the remaining structured formats.
      if (!found.ok()) return Err{std::move(found).error()};
    }
    return ok_status();
  }

  const RunContext& run_;
  const ReviewSpec& review_;
  std::vector<ReviewFinding> findings_;
  std::optional<json::Parser> parser_;  // made for the first text that may be JSON
};

}  // namespace

Status detect_review_comments(const RunContext& run) {
  const StringSet& surfaces = run.spec.review.surfaces;
  // With no surface enabled nothing can be searched, so the walk over entries is skipped.
  if (surfaces.empty()) return ok_status();
  const bool typed = surfaces.contains(kTyped);
  ReviewScan scan(run);
  for (std::size_t i = 0; i < run.size(); ++i) {
    const event::UserEntry* user = run.user(i);
    if (user == nullptr) continue;
    // Blank typed text is never scanned; non-blank text is scanned with the trigger recorded for
    // entry i.
    if (typed && !unicode::trim(run.text(i)).empty()) {
      QUILLON_TRY(scan.scan(i, *user, {run.triggers[i], run.text(i), kTyped}));
    }
    const std::vector<event::ContentBlock>* blocks = user_blocks(*user);
    // Without any tool uses in the run no result can be matched to its use, so the entry's blocks
    // are not walked.
    if (blocks == nullptr || run.tool_uses.empty()) continue;
    for (const event::ContentBlock& block : *blocks) {
      const auto* result = std::get_if<event::ToolResultBlock>(&block);
      if (result == nullptr) continue;
      const event::ToolUseBlock* use = run.tool_use_of(*result);
      if (use == nullptr) continue;
      // A result counts as vantor when its entry is a side chain or its tool is one of the spec's
      // sub-agent tools. For example, a non-side-chain entry whose tool is not listed goes to
      // surfaced, and is scanned only if that surface is enabled.
      const bool vantor = user->meta.isSidechain || tool_name_in_set(use->name, run.spec.subagent_tools);
      const std::string_view surface = vantor ? kVantor : kSurfaced;
      if (surfaces.contains(surface)) QUILLON_TRY(scan.scan(i, *user, {std::nullopt, result->content, surface}));
    }
  }
  return ok_status();
}

}  // namespace quillon::mining
