/*
 * Counts words in one pass: ASCII is classified inline, other bytes are decoded, and each change
 * from space to non-space starts a word.
 */
#include "support/words.h"

#include <cstddef>

#include "support/unicode.h"

namespace quillon::words {

std::uint64_t word_count(std::string_view text) {
  std::uint64_t count = 0;
  bool in_word = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    bool space;
    if (byte < 0x80) {
      space = byte == ' ' || (byte >= 0x09 && byte <= 0x0D);
      ++pos;
    } else {
      std::size_t len;
      // An invalid byte decodes as U+FFFD with length 1, so it counts as a non-space.
      space = unicode::is_white_space(unicode::decode(text, pos, len));
      pos += len;
    }
    if (!space && !in_word) ++count;
    in_word = !space;
  }
  return count;
}

}  // namespace quillon::words
