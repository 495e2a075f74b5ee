// nlp_analyze: the language analysis of a text as Python tuples.
//
//   ObjectResult rows = nlp_analyze_to_py("It's not good.");
//   // [("It", "it", "it", "PRON", 0, 2, 0, False), ..., ("good", "good", "good", "ADJ", 9, 13, 3, True), ...]
//
// Each token of nlp::analyze_tokens becomes (form, lower, lemma, upos,
// char_start, char_end, polarity, negated), polarity being the lexicon
// score of `lower` (lexicon::word_polarity), unchanged by `negated`.
//
// Called with the interpreter lock held; releases it for the analysis and
// the scores (waiting meanwhile for the model lock and, on the first call,
// the model's load) and takes it back to build the list. `text` must stay
// valid for the call (the argument object's UTF-8 buffer).
#pragma once

#include <string_view>

#include "python/errors.h"

namespace quillon::py {

// The list of 8-tuples; an analysis error is a ValueError with its text.
ObjectResult nlp_analyze_to_py(std::string_view text);

}  // namespace quillon::py
