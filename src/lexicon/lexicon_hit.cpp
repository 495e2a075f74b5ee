/*
 * Scans a text's analysed tokens in order and reports whether any of them is a strong hit in the
 * requested direction.
 */
#include "lexicon/lexicon_hit.h"

#include <cstdint>
#include <vector>

#include "lexicon/lexicon.h"
#include "nlp/analyze.h"

namespace quillon::lexicon {

Result<bool, std::string> lexicon_hit_in_text(std::string_view text, bool want_negative) {
  QUILLON_ASSIGN(std::vector<nlp::AnalyzedToken> tokens, nlp::analyze_tokens(text));
  for (const nlp::AnalyzedToken& token : tokens) {
    // Wide enough to flip any 32-bit score.
    std::int64_t score = word_polarity(token.lower);
    if (token.negated) score = -score;
    // A negated "great" scores -3, which is a negative hit; without the negation it would be a
    // positive one.
    if (want_negative ? score <= -kHitThreshold : score >= kHitThreshold) return true;
  }
  return false;
}

}  // namespace quillon::lexicon
