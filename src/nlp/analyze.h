// Analysis of English text with the embedded language model.
//
//   auto tokens = nlp::analyze_tokens("It's not good.");
//   if (!tokens.ok()) return report(tokens.error());  // "Invalid text (contains null byte)", ...
//   for (const AnalyzedToken& t : *tokens)
//     use(t.lower, t.lemma, t.upos, t.char_start, t.char_end, t.negated);
//
// One token per syntactic word of the parse ("don't" gives "do" and
// "n't"), in text order, with its full Unicode lower-case form, its lemma
// and universal part-of-speech tag, its code-point range in the text
// (token_offsets.h) and whether a negation scope covers it (negation.h).
//
// Threads: any thread, with or without the interpreter lock. Only the
// library parse runs under the process-wide model lock (embedded_model.h);
// offsets, negation and lower-casing run outside it, so analyses of
// different texts overlap everywhere else. Blocks while another thread
// parses, and for the model's load on the first call of the process.
// Allocates the tokens; the texts of the parse are moved into them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace quillon::nlp {

struct AnalyzedToken {
  std::string form;   // the word form as the model gives it
  std::string lower;  // full Unicode lower-case mapping of `form`
  std::string lemma;
  std::string upos;  // "NOUN", "VERB", ...
  // Code-point offsets into the analysed text; char_end - char_start is the
  // number of code points of `form`.
  std::uint64_t char_start = 0;
  std::uint64_t char_end = 0;
  bool negated = false;
};

// The analysed tokens of `text` (UTF-8; ill-formed bytes are read as
// U+FFFD), or the error text of the analysis: "Invalid text (contains null
// byte)", "Failed to create tokenizer" or the library's own. An empty text
// gives no tokens. Throws std::runtime_error for the model's internal
// failures (embedded_model.h).
Result<std::vector<AnalyzedToken>, std::string> analyze_tokens(std::string_view text);

}  // namespace quillon::nlp
