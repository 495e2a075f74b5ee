/*
 * Marks negated words in one left-to-right pass that carries an open-scope flag and the previous
 * word's sentence number.
 */
#include "nlp/negation.h"

#include <algorithm>
#include <optional>

namespace quillon::nlp {

namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view value) {
  return std::find(set.begin(), set.end(), value) != set.end();
}

}  // namespace

std::vector<bool> negation_flags(const std::vector<ParsedWord>& words) {
  std::vector<bool> flags(words.size(), false);
  bool in_scope = false;
  std::optional<std::int32_t> previous_sentence;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const ParsedWord& word = words[i];
    const bool cue = contains(kNegationCues, word.lemma);
    if (contains(kScopeClosingPos, word.upostag)) {
      in_scope = cue;
    } else if (in_scope && previous_sentence == word.sentence) {
      if (!cue) flags[i] = contains(kNegatablePos, word.upostag);
    } else {
      in_scope = cue;
    }
    previous_sentence = word.sentence;
  }
  return flags;
}

}  // namespace quillon::nlp
