/*
 * Applies the spec's short-circuit rules and rescoring stages to one bucket's texts.
 * apply_score_stages passes the score through each stage in order via std::visit and stops at the
 * first analysis error. The two stages that need the lexicon ask it through the shared
 * LexiconMemo, and only after their cheaper tests pass.
 */
#include "mining/score_stages.h"

#include <variant>

#include "lexicon/lexicon_hit.h"
#include "parse/pattern_builders.h"
#include "support/case_fold.h"
#include "support/words.h"

namespace quillon::mining {

namespace {

using Score = Result<std::int64_t, std::string>;

// Only a bucket already at from_score is touched; the first short text without a positive hit
// decides, and a lexicon error ends the whole call.
Score apply_stage(const PositiveClampStage& stage, BucketTexts texts, std::int64_t score, LexiconMemo& memo) {
  if (score != stage.from_score) return score;
  // A negative bound, read as unsigned, admits every text.
  const auto max_words = static_cast<std::uint64_t>(stage.max_words);
  for (const std::string_view text : texts) {
    if (words::word_count(text) > max_words) continue;
    QUILLON_ASSIGN(const bool positive, memo.hit(text, /*want_negative=*/false));
    if (!positive) return stage.to_score;
  }
  return score;
}

// A text qualifies by trigger match, then no hostile match, then no negative lexicon hit, so the
// lexicon runs last.
Score apply_stage(const MildIrritationDemoteStage& stage, BucketTexts texts, std::int64_t score, LexiconMemo& memo) {
  if (score != stage.from_score) return score;
  for (const std::string_view text : texts) {
    if (!stage.trigger.is_match(text) || stage.hostile.is_match(text)) continue;
    QUILLON_ASSIGN(const bool negative, memo.hit(text, /*want_negative=*/true));
    if (!negative) return stage.to_score;
  }
  return score;
}

// Applies at any score; an empty phrase set returns before stripping any text.
Score apply_stage(const ResumeClampStage& stage, BucketTexts texts, std::int64_t score, LexiconMemo&) {
  if (stage.phrases.empty()) return score;
  for (const std::string_view text : texts) {
    const std::string_view stripped = parse::strip_phrase(text, stage.strip_trailing);
    // Its normal form, at least a quarter as long, is longer than any phrase.
    if (stripped.size() / 4 > stage.longest_phrase) continue;
    if (stage.phrases.contains(case_fold::to_lower_full(stripped))) return stage.to_score;
  }
  return score;
}

}  // namespace

// known_[1] keeps negative answers and known_[0] positive ones; an error returns before emplace,
// so it is never kept and a later call retries.
Result<bool, std::string> LexiconMemo::hit(std::string_view text, bool want_negative) {
  auto& known = known_[want_negative ? 1 : 0];
  if (const auto found = known.find(text); found != known.end()) return found->second;
  QUILLON_ASSIGN(const bool hit, lexicon::lexicon_hit_in_text(text, want_negative));
  known.emplace(text, hit);
  return hit;
}

// Rules form the outer loop: if rule A (score 0) matches only text 3 and rule B (score 5) matches
// text 1, the result is 0.
std::optional<std::int64_t> short_circuit_score(const std::vector<ShortCircuitRule>& rules, BucketTexts texts) {
  for (const ShortCircuitRule& rule : rules) {
    for (const std::string_view text : texts) {
      if (rule.pattern.is_match(text)) return rule.score;
    }
  }
  return std::nullopt;
}

Score apply_score_stages(const std::vector<ScoreStage>& stages, BucketTexts texts, std::int64_t score,
                         LexiconMemo& memo) {
  for (const ScoreStage& stage : stages) {
    QUILLON_ASSIGN(score, std::visit([&](const auto& s) { return apply_stage(s, texts, score, memo); }, stage));
  }
  return score;
}

}  // namespace quillon::mining
