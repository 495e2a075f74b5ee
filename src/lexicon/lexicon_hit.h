// Whether a text holds a strong sentiment word, negation taken into
// account: the test behind the score stages' lexicon checks.
//
//   auto hit = lexicon::lexicon_hit_in_text("This is not great", /*want_negative=*/true);
//   if (!hit.ok()) return report(hit.error());   // the analysis error text
//   if (*hit) ...                                // "great" (3), negated: -3
//
// Each token of the language analysis (nlp/analyze.h) is scored with
// word_polarity of its lower-cased form, the sign flipped when the token
// is negated; a score of at most -kHitThreshold is a negative hit, at
// least kHitThreshold a positive one.
//
// Threads: any thread. It takes no interpreter lock; a caller that holds
// one waits with it for the model lock (which never waits for it in turn).
// Allocates the analysis.
#pragma once

#include <string>
#include <string_view>

#include "support/result.h"

namespace quillon::lexicon {

// True when some token of `text` is a hit in the asked direction (the
// scan stops at the first), false when none is; or the error text of the
// analysis. Throws std::runtime_error for the language model's internal
// failures.
Result<bool, std::string> lexicon_hit_in_text(std::string_view text, bool want_negative);

}  // namespace quillon::lexicon
