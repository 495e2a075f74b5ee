/*
 * Builds one regular expression from a JSON group list and gives phrases their normal form for
 * comparison. wrap_group_pattern works on a caller's iterator and skips unusable entries itself,
 * so join_group_patterns can call it until it gives nothing; build_group_regex then adds the case
 * flag and compiles the result. strip_phrase removes trailing characters one whole UTF-8 character
 * at a time, and normalize_phrase lower-cases that view.
 */
#include "parse/pattern_builders.h"

#include <utility>

#include "support/case_fold.h"
#include "support/unicode.h"

namespace quillon::parse {

namespace {

// Byte length of the last character of the non-empty `text`: a complete
// UTF-8 sequence, or a single byte when the text does not end with one.
std::size_t last_char_length(std::string_view text) {
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t len;
  unicode::decode(text, start, len);
  // A sequence that is truncated or does not reach exactly to the end counts as one byte, so
  // stripping still moves forward byte by byte.
  return start + len == text.size() ? len : 1;
}

}  // namespace

std::optional<std::string> wrap_group_pattern(json::JsonView::ElementIterator& it,
                                              json::JsonView::ElementIterator end) {
  while (it != end) {
    const json::JsonView entry = *it;
    ++it;
    // Only an array with at least two elements can carry a pattern, which is its second element.
    if (!entry.is_array() || entry.size() < 2) continue;
    auto element = entry.elements().begin();
    ++element;
    const json::JsonView pattern = *element;
    if (!pattern.is_string()) continue;
    std::string piece;
    piece.reserve(pattern.string().size() + 4);
    // The non-capturing group keeps a pattern's own "|" from merging with the alternation that
    // joins the groups.
    piece.append("(?:").append(pattern.string()).append(")");
    return piece;
  }
  return std::nullopt;
}

std::string join_group_patterns(json::JsonView groups) {
  std::string joined;
  const json::JsonView::Elements elements = groups.elements();
  auto it = elements.begin();
  bool first = true;
  // Nothing comes back only once the iterator is at the end, because unusable entries are skipped
  // inside the call.
  while (std::optional<std::string> piece = wrap_group_pattern(it, elements.end())) {
    if (!first) joined += '|';
    joined += *piece;
    first = false;
  }
  return joined;
}

Result<Regex, std::string> build_group_regex(json::JsonView groups, bool ignore_case) {
  std::string pattern = ignore_case ? "(?i)" : "";
  pattern += join_group_patterns(groups);
  Result<Regex, std::string> compiled = Regex::compile(pattern);
  if (!compiled.ok()) return Err{"invalid regex " + pattern + ": " + compiled.error()};
  return compiled;
}

std::string_view strip_phrase(std::string_view text, std::string_view strip_trailing) {
  std::string_view rest = unicode::trim(text);
  while (!rest.empty()) {
    const std::size_t len = last_char_length(rest);
    // A character is removed while its full byte sequence occurs in strip_trailing; with ".!",
    // "hi!!." becomes "hi".
    if (strip_trailing.find(rest.substr(rest.size() - len)) == std::string_view::npos) break;
    rest.remove_suffix(len);
  }
  return unicode::trim(rest);
}

std::string normalize_phrase(std::string_view text, std::string_view strip_trailing) {
  return case_fold::to_lower_full(strip_phrase(text, strip_trailing));
}

StringSet string_set_by_key(json::JsonView object, std::string_view key) {
  StringSet set;
  const std::optional<json::JsonView> value = object.get(key);
  if (!value || !value->is_array()) return set;
  for (const json::JsonView element : value->elements()) {
    if (element.is_string()) set.emplace(element.string());
  }
  return set;
}

}  // namespace quillon::parse
