/*
 * Turns lexicon and text-analysis results into Python objects. For tokenize and has-hit, an
 * analysis error becomes a ValueError with its text. Polarity becomes an int, and the override
 * table becomes a list of (word, score) tuples in the table's iteration order.
 */
#include "python/lexicon_py.h"

#include <string>
#include <utility>
#include <vector>

#include "lexicon/lexicon.h"
#include "lexicon/lexicon_hit.h"
#include "nlp/analyze.h"
#include "python/model_classes.h"

namespace quillon::py {

ObjectResult lexicon_tokenize_to_py(std::string_view text) {
  auto tokens = nlp::analyze_tokens(text);
  if (!tokens.ok()) return Err{PyError::value_error(std::move(tokens).error())};
  // The list is sized to the token count and filled by index, so it never grows.
  Ref list = new_list(tokens->size());
  for (std::size_t i = 0; i < tokens->size(); ++i) set_list_item(list, i, arg_str((*tokens)[i].lower));
  return list;
}

ObjectResult lexicon_polarity_to_py(std::string_view token) { return arg_int(lexicon::word_polarity(token)); }

ObjectResult lexicon_has_hit_to_py(std::string_view text, bool want_negative) {
  auto hit = lexicon::lexicon_hit_in_text(text, want_negative);
  if (!hit.ok()) return Err{PyError::value_error(std::move(hit).error())};
  return arg_bool(*hit);
}

ObjectResult lexicon_overrides_to_py() {
  const lexicon::Lexicon& table = lexicon::overrides_lexicon();
  Ref list = new_list(table.size());
  std::size_t i = 0;
  // i advances once per table entry, so the list's length of table.size() is filled exactly.
  for (const auto& [word, score] : table) set_list_item(list, i++, arg_tuple({arg_str(word), arg_int(score)}));
  return list;
}

}  // namespace quillon::py
