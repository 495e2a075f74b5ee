// The score spec applied to buckets of user texts: the short-circuit rules
// that give a bucket a fixed score outright, and the stages that revise a
// bucket's raw score.
//
//   LexiconMemo memo;                                   // one per call
//   std::optional<std::int64_t> fixed = short_circuit_score(spec.short_circuits, bucket);
//   auto revised = apply_score_stages(spec.stages, bucket, raw, memo);   // or the analysis error
//
// Pattern tests are unanchored searches; scores are compared for equality.
// The lexicon test (lexicon/lexicon_hit.h), the costly one, runs only for
// texts that pass a stage's cheaper tests, and once per text and direction
// in a call however many buckets and stages ask. Any thread; no
// interpreter lock is involved. The lexicon test waits for the language
// model's lock while it analyses a text, and its first use in the process
// loads the model.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "mining/score_spec.h"
#include "support/result.h"
#include "support/string_set.h"

namespace quillon::mining {

// The texts of one bucket, borrowed.
using BucketTexts = std::span<const std::string_view>;

// lexicon_hit_in_text with its answers kept: the same text (by content)
// is analysed at most once per direction. Borrows the texts it is asked
// about, which must outlive it; one call's scratch, one thread.
class LexiconMemo {
 public:
  // lexicon_hit_in_text(text, want_negative), or its error (not kept).
  Result<bool, std::string> hit(std::string_view text, bool want_negative);

 private:
  std::unordered_map<std::string_view, bool, StringHash, std::equal_to<>> known_[2];
};

// The score of the first rule, in spec order, that matches some text of
// `texts`; nothing when none does (or there are no rules or no texts).
std::optional<std::int64_t> short_circuit_score(const std::vector<ShortCircuitRule>& rules, BucketTexts texts);

// `score` revised by each stage in spec order, each seeing the score the
// stages before it left and changing it at most once (at its first
// qualifying text). The error is the text of a failed language analysis.
// Throws std::runtime_error for the language model's internal failures.
Result<std::int64_t, std::string> apply_score_stages(const std::vector<ScoreStage>& stages, BucketTexts texts,
                                                     std::int64_t score, LexiconMemo& memo);

}  // namespace quillon::mining
