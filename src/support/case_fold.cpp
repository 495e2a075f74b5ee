#include "support/case_fold.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "lowercase_table.h"
#include "support/unicode.h"

namespace quillon::case_fold {

namespace {

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;
constexpr char32_t kReplacement = 0xFFFD;

bool in_ranges(const case_data::CodeRange* begin, const case_data::CodeRange* end, char32_t c) {
  // The last range that starts at or before c is the only one that can hold it.
  const auto* it =
      std::upper_bound(begin, end, c, [](char32_t v, const case_data::CodeRange& r) { return v < r.first; });
  return it != begin && c <= std::prev(it)->last;
}


// The code point that ends just before byte `end` and where it starts.
// A byte that does not end a valid sequence is a unit of its own and reads
// as U+FFFD, as it does when decoding forwards.
char32_t decode_before(std::string_view text, std::size_t end, std::size_t& start) {
  std::size_t s = end - 1;
  while (s > 0 && end - s < 4 && (static_cast<unsigned char>(text[s]) & 0xC0) == 0x80) --s;
  std::size_t len;
  const char32_t c = unicode::decode(text, s, len);
  if (s + len == end) {
    start = s;
    return c;
  }
  start = end - 1;
  return kReplacement;
}

// Whether the capital sigma at text[pos, pos + 2) ends a word: a cased
// character comes before it and no cased one after it, case-ignorable
// characters skipped on both sides.
bool sigma_is_final(std::string_view text, std::size_t pos) {
  bool cased_before = false;
  for (std::size_t end = pos; end > 0;) {
    std::size_t start;
    const char32_t c = decode_before(text, end, start);
    if (!is_case_ignorable(c)) {
      cased_before = is_cased(c);
      break;
    }
    end = start;
  }
  if (!cased_before) return false;
  for (std::size_t at = pos + 2; at < text.size();) {
    std::size_t len;
    const char32_t c = unicode::decode(text, at, len);
    if (!is_case_ignorable(c)) return !is_cased(c);
    at += len;
  }
  return true;
}

// Appends the lower-case form of one non-ASCII code point other than the
// capital sigma.
void append_lower(std::string& out, char32_t c) {
  const auto* multi = std::find_if(std::begin(case_data::kLowerMulti), std::end(case_data::kLowerMulti),
                                   [c](const case_data::LowerMulti& m) { return m.from == c; });
  if (multi != std::end(case_data::kLowerMulti)) {
    for (std::uint8_t i = 0; i < multi->count; ++i) unicode::append_utf8(out, multi->to[i]);
    return;
  }
  const auto* it = std::upper_bound(std::begin(case_data::kLowerRuns), std::end(case_data::kLowerRuns), c,
                                    [](char32_t v, const case_data::LowerRun& r) { return v < r.first; });
  if (it != std::begin(case_data::kLowerRuns)) {
    const case_data::LowerRun& run = *std::prev(it);
    if (c <= run.last && (c - run.first) % run.stride == 0) {
      unicode::append_utf8(out, static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta));
      return;
    }
  }
  unicode::append_utf8(out, c);
}

}  // namespace

bool is_cased(char32_t c) { return in_ranges(std::begin(case_data::kCased), std::end(case_data::kCased), c); }

bool is_case_ignorable(char32_t c) {
  return in_ranges(std::begin(case_data::kCaseIgnorable), std::end(case_data::kCaseIgnorable), c);
}

std::string to_lower_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte);
      ++pos;
      continue;
    }
    std::size_t len;
    const char32_t c = unicode::decode(text, pos, len);
    if (c == kReplacement && len == 1) {  // an invalid byte
      out.append(text.substr(pos, len));
    } else if (c == kCapitalSigma) {
      unicode::append_utf8(out, sigma_is_final(text, pos) ? kFinalSigma : kSmallSigma);
    } else {
      append_lower(out, c);
    }
    pos += len;
  }
  return out;
}

}  // namespace quillon::case_fold
