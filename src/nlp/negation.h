// Negation scopes over the words of a parse.
//
//   std::vector<bool> flags = negation_flags(words);
//   // not/PART very/ADV good/ADJ ,/PUNCT bad/ADJ  ->  false true true false false
//
// A cue (a word whose lemma is in kNegationCues) opens a scope over the
// following words of the same sentence, up to (not including) the next
// word tagged PUNCT, CCONJ or SCONJ. Inside it, words tagged ADJ, ADV,
// INTJ, NOUN, VERB or PROPN are negated; words of other tags are neither
// negated nor end the scope; a second cue is not negated and keeps the
// scope open. A closing word or a change of sentence ends the scope, and a
// closing word that is itself a cue opens a new one. Lemmas and tags are
// compared exactly (case-sensitive).
//
// Pure function, any thread.
#pragma once

#include <array>
#include <string_view>
#include <vector>

#include "nlp/parsed_word.h"

namespace quillon::nlp {

inline constexpr std::array<std::string_view, 6> kNegationCues = {"no", "not", "none", "never", "nothing", "without"};
inline constexpr std::array<std::string_view, 3> kScopeClosingPos = {"PUNCT", "CCONJ", "SCONJ"};
inline constexpr std::array<std::string_view, 6> kNegatablePos = {"ADJ", "ADV", "INTJ", "NOUN", "VERB", "PROPN"};

// One flag per word, in word order.
std::vector<bool> negation_flags(const std::vector<ParsedWord>& words);

}  // namespace quillon::nlp
