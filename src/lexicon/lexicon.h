// Sentiment scores of English words, from two word lists built into the
// binary: a general base list (the single-word rows of AFINN-165) and a
// short list of overrides for coding conversations, which take precedence.
//
//   std::int32_t p = lexicon::word_polarity("broken");   // -3: the override
//   lexicon::word_polarity("cool");                      // 0: base score 1 is below 2
//   lexicon::word_polarity("Good");                      // 0: lookups are exact
//
// Each table is built once per process on first use (the overrides on the
// first lookup of any kind, the base list on the first lookup the
// overrides miss), never at import, and stays read-only and alive for the
// rest of the process, also while it exits. Any thread may read them
// without locking; concurrent first users wait for the one builder. A
// lookup allocates nothing. No interpreter lock is involved.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "support/string_set.h"

namespace quillon::lexicon {

// Word (exact bytes) to score.
using Lexicon = std::unordered_map<std::string, std::int32_t, StringHash, std::equal_to<>>;

// Base scores whose absolute value is below this count as 0.
inline constexpr std::int32_t kBaseMinAbsScore = 2;
// The magnitude at which a token's score is a hit (lexicon_hit.h).
inline constexpr std::int32_t kHitThreshold = 3;

// Reads "word<TAB>score" lines (LF-separated; a CR just before the LF is
// dropped). Lines whose first character is '#', lines without a TAB and
// lines whose score part, trimmed of White_Space, is not a signed 32-bit
// decimal ("+"/"-" then ASCII digits) are skipped. The word is taken
// exactly; a word given twice keeps the later score. Never fails.
Lexicon load_lexicon_text(std::string_view text);

// The two embedded tables (3,352 and 61 entries).
const Lexicon& base_lexicon();
const Lexicon& overrides_lexicon();

// The score of `word`: the override's score unchanged; else the base
// score when its absolute value is at least kBaseMinAbsScore; else 0.
std::int32_t word_polarity(std::string_view word);

}  // namespace quillon::lexicon
