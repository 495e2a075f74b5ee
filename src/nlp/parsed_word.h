// ParsedWord: what one parse by the language model yields per syntactic
// word, in text order.
//
// Multiword tokens are not words of their own: "don't" yields the two words
// "do" and "n't". The artificial root word of each sentence is left out.
// Every text is owned and valid UTF-8 (ill-formed bytes became U+FFFD).
// A plain value: movable between threads.
#pragma once

#include <cstdint>
#include <string>

namespace quillon::nlp {

struct ParsedWord {
  std::string form;
  std::string lemma;
  std::string upostag;  // universal part-of-speech tag: "NOUN", "VERB", ...
  std::string xpostag;
  std::string feats;
  std::string deprel;
  std::string misc;
  std::int32_t id = 0;    // 1-based within the sentence
  std::int32_t head = 0;  // id of the head word, 0 for the root
  // 0-based number of the sentence, in the order the tokenizer yields them.
  std::int32_t sentence = 0;
};

}  // namespace quillon::nlp
