/*
 * Turns the token analysis of a text into a Python list of 8-tuples. analyze_rows runs the
 * analysis and the lexicon lookups with the interpreter lock released and collects plain C++ rows.
 * Only after the lock is taken back is each row converted into a tuple and placed in a new list.
 */
#include "python/analysis_py.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lexicon/lexicon.h"
#include "nlp/analyze.h"
#include "python/gil.h"
#include "python/model_classes.h"

namespace quillon::py {

namespace {

// One row of the result: a token and its lexicon score.
struct TokenRow {
  nlp::AnalyzedToken token;
  std::int32_t polarity;
};

// These indices are the tuple layout that Python callers index by, so changing them changes what
// callers read.
Ref token_row_to_tuple(const TokenRow& row) {
  Ref tuple = new_tuple(8);
  set_tuple_item(tuple, 0, arg_str(row.token.form));
  set_tuple_item(tuple, 1, arg_str(row.token.lower));
  set_tuple_item(tuple, 2, arg_str(row.token.lemma));
  set_tuple_item(tuple, 3, arg_str(row.token.upos));
  set_tuple_item(tuple, 4, arg_uint(row.token.char_start));
  set_tuple_item(tuple, 5, arg_uint(row.token.char_end));
  set_tuple_item(tuple, 6, arg_int(row.polarity));
  set_tuple_item(tuple, 7, arg_bool(row.token.negated));
  return tuple;
}

// Runs without the interpreter lock: touches no Python object.
Result<std::vector<TokenRow>, std::string> analyze_rows(std::string_view text) {
  QUILLON_ASSIGN(std::vector<nlp::AnalyzedToken> tokens, nlp::analyze_tokens(text));
  std::vector<TokenRow> rows;
  rows.reserve(tokens.size());
  for (nlp::AnalyzedToken& token : tokens) {
    // The score is looked up by the lower-cased form, so "Good" and "good" score alike; the token
    // is moved into the row only after this read.
    const std::int32_t polarity = lexicon::word_polarity(token.lower);
    rows.push_back(TokenRow{std::move(token), polarity});
  }
  return rows;
}

}  // namespace

ObjectResult nlp_analyze_to_py(std::string_view text) {
  auto rows = without_gil([&] { return analyze_rows(text); });
  if (!rows.ok()) return Err{PyError::value_error(std::move(rows).error())};
  Ref list = new_list(rows->size());
  for (std::size_t i = 0; i < rows->size(); ++i) set_list_item(list, i, token_row_to_tuple((*rows)[i]));
  return list;
}

}  // namespace quillon::py
