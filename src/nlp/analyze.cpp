#include "nlp/analyze.h"

#include <cstddef>
#include <optional>
#include <utility>

#include "nlp/embedded_model.h"
#include "nlp/negation.h"
#include "nlp/parsed_word.h"
#include "nlp/token_offsets.h"
#include "support/case_fold.h"
#include "support/unicode.h"

namespace quillon::nlp {

Result<std::vector<AnalyzedToken>, std::string> analyze_tokens(std::string_view text) {
  // Text from Python is always well-formed; other callers get their
  // ill-formed bytes replaced first, so that the library, the offsets and
  // the forms all see the same code points.
  std::optional<std::string> repaired;
  if (!unicode::is_valid_utf8(text)) text = repaired.emplace(unicode::to_valid_utf8(text));

  QUILLON_ASSIGN(std::vector<ParsedWord> words, parse_with_embedded_model(text));
  const std::vector<CharRange> ranges = token_ranges(text, words);
  const std::vector<bool> negated = negation_flags(words);

  std::vector<AnalyzedToken> tokens;
  tokens.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    ParsedWord& word = words[i];
    std::string lower = case_fold::to_lower_full(word.form);
    tokens.push_back(AnalyzedToken{std::move(word.form), std::move(lower), std::move(word.lemma),
                                   std::move(word.upostag), ranges[i].start, ranges[i].end, negated[i]});
  }
  return tokens;
}

}  // namespace quillon::nlp
