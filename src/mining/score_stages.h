// The score spec applied to buckets of user texts: the short-circuit rules
// that give a bucket a fixed score outright, and the stages that revise a
// bucket's raw score.
//
//   std::optional<std::int64_t> fixed = short_circuit_score(spec.short_circuits, bucket);
//   auto revised = apply_score_stages(spec.stages, bucket, raw);   // or the analysis error
//
// Pattern tests are unanchored searches; scores are compared for equality.
// The lexicon test (lexicon/lexicon_hit.h), the costly one, runs only for
// texts that pass a stage's cheaper tests. Any thread; no interpreter lock
// is involved. The lexicon test waits for the language model's lock while
// it analyses a text, and its first use in the process loads the model.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mining/score_spec.h"
#include "support/result.h"

namespace quillon::mining {

// The score of the first rule, in spec order, that matches some text of
// `texts`; nothing when none does (or there are no rules or no texts).
std::optional<std::int64_t> short_circuit_score(const std::vector<ShortCircuitRule>& rules,
                                                const std::vector<std::string>& texts);

// `score` revised by each stage in spec order, each seeing the score the
// stages before it left and changing it at most once (at its first
// qualifying text). The error is the text of a failed language analysis.
// Throws std::runtime_error for the language model's internal failures.
Result<std::int64_t, std::string> apply_score_stages(const std::vector<ScoreStage>& stages,
                                                     const std::vector<std::string>& texts, std::int64_t score);

}  // namespace quillon::mining
