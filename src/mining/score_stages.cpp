#include "mining/score_stages.h"

#include <variant>

#include "lexicon/lexicon_hit.h"
#include "parse/pattern_builders.h"
#include "support/words.h"

namespace quillon::mining {

namespace {

using Texts = std::vector<std::string>;
using Score = Result<std::int64_t, std::string>;

Score apply_stage(const PositiveClampStage& stage, const Texts& texts, std::int64_t score) {
  if (score != stage.from_score) return score;
  // A negative bound, read as unsigned, admits every text.
  const auto max_words = static_cast<std::uint64_t>(stage.max_words);
  for (const std::string& text : texts) {
    if (words::word_count(text) > max_words) continue;
    QUILLON_ASSIGN(const bool positive, lexicon::lexicon_hit_in_text(text, /*want_negative=*/false));
    if (!positive) return stage.to_score;
  }
  return score;
}

Score apply_stage(const MildIrritationDemoteStage& stage, const Texts& texts, std::int64_t score) {
  if (score != stage.from_score) return score;
  for (const std::string& text : texts) {
    if (!stage.trigger.is_match(text) || stage.hostile.is_match(text)) continue;
    QUILLON_ASSIGN(const bool negative, lexicon::lexicon_hit_in_text(text, /*want_negative=*/true));
    if (!negative) return stage.to_score;
  }
  return score;
}

Score apply_stage(const ResumeClampStage& stage, const Texts& texts, std::int64_t score) {
  if (stage.phrases.empty()) return score;
  for (const std::string& text : texts) {
    if (stage.phrases.contains(parse::normalize_phrase(text, stage.strip_trailing))) return stage.to_score;
  }
  return score;
}

}  // namespace

std::optional<std::int64_t> short_circuit_score(const std::vector<ShortCircuitRule>& rules, const Texts& texts) {
  for (const ShortCircuitRule& rule : rules) {
    for (const std::string& text : texts) {
      if (rule.pattern.is_match(text)) return rule.score;
    }
  }
  return std::nullopt;
}

Score apply_score_stages(const std::vector<ScoreStage>& stages, const Texts& texts, std::int64_t score) {
  for (const ScoreStage& stage : stages) {
    QUILLON_ASSIGN(score, std::visit([&](const auto& s) { return apply_stage(s, texts, score); }, stage));
  }
  return score;
}

}  // namespace quillon::mining
