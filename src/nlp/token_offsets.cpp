/*
 * Gives each parsed word a code-point range in one forward pass, keeping a code-point cursor and
 * its byte position in step.
 */
#include "nlp/token_offsets.h"

#include <cstddef>

#include "support/unicode.h"

namespace quillon::nlp {

std::vector<CharRange> token_ranges(std::string_view text, const std::vector<ParsedWord>& words) {
  std::vector<CharRange> ranges;
  ranges.reserve(words.size());
  std::uint64_t cursor = 0;  // in code points
  std::size_t byte = 0;      // where code point `cursor` starts (text.size() past the end)
  for (const ParsedWord& word : words) {
    std::size_t len = 0;
    const bool has_first = !word.form.empty();
    const char32_t first = has_first ? unicode::decode(word.form, 0, len) : 0;
    while (byte < text.size()) {
      const char32_t c = unicode::decode(text, byte, len);
      // Without the first-code-point test, a form that begins with white space would have its own
      // first character skipped as padding.
      if (!unicode::is_white_space(c) || (has_first && c == first)) break;
      byte += len;
      ++cursor;
    }
    const std::uint64_t length = unicode::code_point_count(word.form);
    ranges.push_back(CharRange{cursor, cursor + length});
    // At the text's end the byte position stops advancing, while the cursor still grows by the
    // form's length.
    for (std::uint64_t i = 0; i < length && byte < text.size(); ++i) {
      unicode::decode(text, byte, len);
      byte += len;
    }
    cursor += length;
  }
  return ranges;
}

}  // namespace quillon::nlp
