// Code-point offsets of the words of a parse in the text they came from.
//
//   std::vector<CharRange> ranges = token_ranges("a  b", words);   // {0,1}, {3,4}
//
// A cursor walks the text: before each word it skips White_Space code
// points (but stops at one that is the word's own first code point), then
// the word takes as many code points as its form has. The form is never
// compared with the text, so a form that is not there (the library may
// normalise spaces inside a token) still moves the cursor by its own
// length, and later offsets may run past the end of the text. Offsets
// count code points: not bytes, not UTF-16 units.
//
// Pure function, any thread; allocates the result only.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "nlp/parsed_word.h"

namespace quillon::nlp {

struct CharRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // start + number of code points of the form
  bool operator==(const CharRange&) const = default;
};

// One range per word, in word order. `text` must be valid UTF-8.
std::vector<CharRange> token_ranges(std::string_view text, const std::vector<ParsedWord>& words);

}  // namespace quillon::nlp
