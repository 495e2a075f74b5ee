// The four lexicon functions' work, as Python objects.
//
//   lexicon_tokenize_to_py("Not GOOD")        -> ["not", "good"]
//   lexicon_polarity_to_py("broken")          -> -3
//   lexicon_has_hit_to_py("not great", true)  -> True
//   lexicon_overrides_to_py()                 -> [("absurd", -2), ...] (table order)
//
// All run with the interpreter lock held from start to end (see
// lexicon/lexicon.h and nlp/analyze.h); the two that analyse a text wait
// with it for the model lock. An analysis error is a ValueError with its
// text.
#pragma once

#include <string_view>

#include "python/errors.h"

namespace quillon::py {

// The lower-cased form of every token of the analysis, in order.
ObjectResult lexicon_tokenize_to_py(std::string_view text);
// word_polarity of `token` as given (not trimmed, not lower-cased).
ObjectResult lexicon_polarity_to_py(std::string_view token);
// lexicon_hit_in_text as a bool.
ObjectResult lexicon_has_hit_to_py(std::string_view text, bool want_negative);
// One (word, score) tuple per entry of the override table.
ObjectResult lexicon_overrides_to_py();

}  // namespace quillon::py
