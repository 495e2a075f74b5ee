/*
 * Turns matches of regex formats and items of parsed JSON documents into ReviewFinding values,
 * plus the text and sniffing helpers those paths need. match_review_rules walks every match of
 * every format and builds a finding from its capture spans via capture_text, line_of and
 * next_comment_capture. append_structured_findings picks the item list with structured_items, then
 * turns each object item into a finding, rendering JSON values through json_value_text and
 * float_text. may_be_json_document is a cheap check of a text's first and last non-space bytes,
 * used before a full parse.
 */
#include "mining/review_findings.h"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <utility>

#include "mining/line_numbers.h"
#include "support/unicode.h"

namespace quillon::mining {

namespace {

// The text of capture group `group` of a match; nothing when the group is
// not set, the expression has no such group, or it took no part.
std::optional<std::string_view> capture_text(std::string_view text, const std::vector<Regex::Span>& spans,
                                             std::optional<std::uint64_t> group) {
  // Group numbers come unchecked from the spec, so a number at or past the match's span count
  // reads as absent rather than indexing out of range.
  if (!group || *group >= spans.size()) return std::nullopt;
  const Regex::Span& span = spans[static_cast<std::size_t>(*group)];
  if (!span.matched()) return std::nullopt;
  return text.substr(span.start, span.end - span.start);
}

std::optional<std::int64_t> line_of(std::string_view text, const std::vector<Regex::Span>& spans,
                                    std::optional<std::uint64_t> group) {
  const std::optional<std::string_view> captured = capture_text(text, spans, group);
  // A captured text that parse_line_number rejects gives no line, the same as a missing group.
  return captured ? parse_line_number(*captured) : std::nullopt;
}

// The comment of a match: the non-blank trimmed texts of the comment
// groups, in list order, joined with the format's join text.
std::string next_comment_capture(const ReviewRegexFormat& format, std::string_view text,
                                 const std::vector<Regex::Span>& spans) {
  std::string comment;
  bool first = true;
  // Example: groups [3, 1] with texts ' fix ' and '' and join ', ' give 'fix'. The empty piece
  // adds no separator because `first` only flips after a piece is written.
  for (const std::uint64_t group : format.comment_groups) {
    const std::optional<std::string_view> captured = capture_text(text, spans, group);
    if (!captured) continue;
    const std::string_view piece = unicode::trim(*captured);
    if (piece.empty()) continue;
    if (!first) comment += format.join;
    comment += piece;
    first = false;
  }
  return comment;
}

ReviewFinding next_regex_finding(const ReviewRegexFormat& format, std::string_view text,
                                 const std::vector<Regex::Span>& spans) {
  std::optional<std::string> file;
  if (const std::optional<std::string_view> captured = capture_text(text, spans, format.file_group)) {
    // The file keeps the matched text untrimmed, unlike the comment pieces.
    file.emplace(*captured);
  }
  return ReviewFinding{format.name, std::move(file), line_of(text, spans, format.line_start_group),
                       line_of(text, spans, format.line_end_group), next_comment_capture(format, text, spans)};
}

// The items of a structured format in a document (see the header).
std::vector<json::JsonView> structured_items(json::JsonView root, const StructuredFormat& format) {
  std::vector<json::JsonView> items;
  auto take = [&](json::JsonView array) {
    for (const json::JsonView element : array.elements()) items.push_back(element);
  };
  json::JsonView value = root;
  // Each pass looks at one object level. Descending through nested `result` objects lets a wrapped
  // payload such as {"result": {"findings": [...]}} be found when `findings` is a finding key.
  while (true) {
    if (value.is_array()) {
      take(value);
      return items;
    }
    if (!value.is_object()) return items;
    // A finding key whose value is not an array does not stop the search; it falls through to
    // `result` and then to the confirmed arrays.
    if (const std::optional<json::JsonView> found = first_present_key(value, format.finding_keys);
        found && found->is_array()) {
      take(*found);
      return items;
    }
    if (const std::optional<json::JsonView> inner = value.get("result"); inner && inner->is_object()) {
      value = *inner;
      continue;
    }
    // Reached only when this level has no finding-key array and no `result` object; every array
    // under a key starting with 'confirmed' contributes, in member order.
    for (const auto [key, member] : value.members()) {
      if (key.starts_with("confirmed") && member.is_array()) take(member);
    }
    return items;
  }
}

// The finding of one item; nothing for an item without a comment.
Result<std::optional<ReviewFinding>, std::string> next_structured_finding(json::JsonView item,
                                                                          const StructuredFormat& format) {
  // Non-object items and items with no non-null comment key are skipped, not errors.
  if (!item.is_object()) return std::optional<ReviewFinding>();
  const std::optional<json::JsonView> comment = first_present_key(item, format.comment_keys);
  if (!comment) return std::optional<ReviewFinding>();
  // A line value that structured_line_value rejects is returned as this format's error instead of
  // skipping the item.
  QUILLON_ASSIGN(const LineRange lines, structured_line_value(first_present_key(item, format.line_keys)));
  std::optional<std::string> file;
  if (const std::optional<json::JsonView> path = first_present_key(item, format.file_keys)) {
    file = json_value_text(*path);
  }
  std::string text = json_value_text(*comment);
  // A fix text is appended after one space; for example, comment 'Leaks' and fix 'close it' give
  // 'Leaks close it'.
  if (const std::optional<json::JsonView> fix = first_present_key(item, format.fix_keys)) {
    text += ' ';
    text += json_value_text(*fix);
  }
  return std::optional<ReviewFinding>(
      ReviewFinding{format.name, std::move(file), lines.start, lines.end, std::move(text)});
}

// The shortest digits that read back as the same double, written in
// positional notation: the digits of the shortest scientific form, with
// the point moved and zeros added (1.2345678901234568e29 gives
// 123456789012345680000000000000, not the exact value's digits).
std::string float_text(double value) {
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::array<char, 32> buffer;
  // With scientific format and no precision, to_chars writes the shortest digits that read back as
  // the same double, which is why the digits are taken from here.
  const auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  if (ec != std::errc()) return std::string();
  const std::string_view scientific(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
  const std::size_t e = scientific.find('e');
  std::string out;
  std::string digits;
  // The sign is kept and the point dropped, leaving only the significant digits.
  for (char c : scientific.substr(0, e)) {
    if (c == '-') {
      out += c;
    } else if (c != '.') {
      digits += c;
    }
  }
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(e + 1);
  // from_chars does not accept a leading '+', so it is skipped; a '-' is read as part of the
  // exponent.
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);
  // The point goes after `point` digits of `digits`.
  const long point = static_cast<long>(exponent) + 1;
  const long count = static_cast<long>(digits.size());
  // Example: 1.5e-03 gives digits '15' and point -2, so the second branch writes '0.0015'. 3e+00
  // gives point 1 with one digit, so the first branch writes '3' with no fraction. 1.25e+00 gives
  // point 1 with three digits, so the last branch writes '1.25'.
  if (point >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  } else if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += std::string_view(digits).substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += std::string_view(digits).substr(static_cast<std::size_t>(point));
  }
  return out;
}

// Only JSON's four whitespace characters; other spaces count as content.
bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void match_review_rules(const std::vector<ReviewRegexFormat>& formats, std::string_view text,
                        std::vector<ReviewFinding>& out) {
  for (const ReviewRegexFormat& format : formats) {
    // All findings of one format precede those of the next, since each format's matches are
    // collected before the next format runs.
    for (const std::vector<Regex::Span>& spans : format.regex.captures_all(text)) {
      out.push_back(next_regex_finding(format, text, spans));
    }
  }
}

Result<std::monostate, std::string> append_structured_findings(json::JsonView root, const StructuredFormat& format,
                                                               std::vector<ReviewFinding>& out) {
  for (const json::JsonView item : structured_items(root, format)) {
    // The first item error stops the walk; findings appended before it stay in `out`.
    QUILLON_ASSIGN(std::optional<ReviewFinding> finding, next_structured_finding(item, format));
    if (finding) out.push_back(std::move(*finding));
  }
  return std::monostate{};
}

std::string json_value_text(json::JsonView value) {
  switch (value.kind()) {
    case json::Kind::String:
      return std::string(value.string());
    case json::Kind::True:
      // Booleans render as 'True' and 'False', not JSON's lowercase spelling.
      return "True";
    case json::Kind::False:
      return "False";
    case json::Kind::Number: {
      const json::Number number = value.number();
      switch (number.type) {
        case json::Number::Type::NonNegative:
          // Integers held as 64-bit values print exactly from their stored form; only Float
          // numbers go through float_text.
          return std::to_string(number.u);
        case json::Number::Type::Negative:
          return std::to_string(number.i);
        case json::Number::Type::Float:
          return float_text(number.f);
      }
      return std::string();
    }
    case json::Kind::Null:
    case json::Kind::Array:
    case json::Kind::Object:
      break;
  }
  // Null, arrays and objects fall through to compact JSON text.
  return json::to_compact_text(value);
}

bool may_be_json_document(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && is_json_space(text[first])) ++first;
  // Empty or all-space text cannot be a document.
  if (first == text.size()) return false;
  std::size_t last = text.size() - 1;
  while (is_json_space(text[last])) --last;
  const char open = text[first];
  const char close = text[last];
  switch (open) {
    case '{':
      return close == '}';
    case '[':
      return close == ']';
    case '"':
      // A lone quote is both the first and the last byte, so it needs last > first to count as a
      // string.
      return close == '"' && last > first;
    case 't':
    case 'f':
      // true and false both end in 'e' and null in 'l'; the rest of the word is left to the
      // parser.
      return close == 'e';
    case 'n':
      return close == 'l';
    default:
      // A number starts with '-' or a digit and ends with a digit; for example, '-12.5' passes and
      // '1.' does not.
      return (open == '-' || (open >= '0' && open <= '9')) && close >= '0' && close <= '9';
  }
}

}  // namespace quillon::mining
