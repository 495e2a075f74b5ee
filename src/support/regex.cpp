#include "support/regex.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "support/unicode.h"

namespace quillon {

namespace {

// The Unicode White_Space characters as character-class ranges, written
// without the surrounding brackets so they can be spliced into a class.
constexpr std::string_view kWhiteSpaceRanges =
    "\\t-\\r \\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}";

// Every White_Space code point, for deciding which of them a class keeps.
constexpr std::array<char32_t, 25> kWhiteSpaceCodePoints = {
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
    0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000,
};

// A class that matches nothing: what "[^\S]"-style sets reduce to when
// every white-space character is excluded as well.
constexpr std::string_view kEmptyClass = "[^\\x00-\\x{10FFFF}]";

RE2::Options engine_options() {
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_log_errors(false);
  options.set_case_sensitive(true);
  options.set_longest_match(false);
  // Patterns built from long keyword lists compile to large programs; the
  // default budget (8 MiB) rejects some of them.
  options.set_max_mem(int64_t{64} << 20);
  return options;
}


std::string hex_escape(char32_t c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[c & 0xF]);
    c >>= 4;
  } while (c != 0);
  return "\\x{" + digits + "}";
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_octal(char c) { return c >= '0' && c <= '7'; }

// Byte length of the escape sequence starting at p[pos] == '\\', following
// the engine's rules for how far an escape reaches. A backslash at the very
// end has length 1 (the engine reports it).
std::size_t escape_length(std::string_view p, std::size_t pos) {
  const std::size_t n = p.size();
  if (pos + 1 >= n) return 1;
  const char c = p[pos + 1];
  auto through_brace = [&](std::size_t from) {
    const std::size_t close = p.find('}', from);
    return close == std::string_view::npos ? n - pos : close + 1 - pos;
  };
  if (c == 'x') {
    if (pos + 2 < n && p[pos + 2] == '{') return through_brace(pos + 3);
    std::size_t len = 2;
    while (len < 4 && pos + len < n && is_hex(p[pos + len])) ++len;
    return len;
  }
  if (c == 'p' || c == 'P') {
    if (pos + 2 < n && p[pos + 2] == '{') return through_brace(pos + 3);
    if (pos + 2 >= n) return 2;
    std::size_t len;
    unicode::decode(p, pos + 2, len);
    return 2 + len;
  }
  if (is_octal(c)) {
    std::size_t len = 2;
    while (len < 4 && pos + len < n && is_octal(p[pos + len])) ++len;
    return len;
  }
  std::size_t len;
  unicode::decode(p, pos + 1, len);
  return 1 + len;
}

// One item of a character class, as written in the pattern.
struct ClassItem {
  enum class Type {
    Char,           // one character (literal or escaped)
    Range,          // lo-hi
    Set,            // \d, \w, \p{..}, [:alpha:], ... kept as written
    WhiteSpace,     // \s
    NotWhiteSpace,  // \S
  };
  Type type;
  std::string_view text;  // Char, Set: the item; Range: lo
  std::string_view hi;    // Range: hi
};

// A character class split into items, the way the engine reads it.
struct ParsedClass {
  bool negated = false;
  std::vector<ClassItem> items;
  std::size_t end = 0;  // one past the closing ']'
};

// Reads a single-character item at `pos` (inside a class); returns its text.
std::string_view class_char(std::string_view p, std::size_t pos) {
  if (p[pos] == '\\') return p.substr(pos, escape_length(p, pos));
  std::size_t len;
  unicode::decode(p, pos, len);
  return p.substr(pos, len);
}

bool is_class_escape(std::string_view p, std::size_t pos) {
  if (p[pos] != '\\' || pos + 1 >= p.size()) return false;
  switch (p[pos + 1]) {
    case 'd': case 'D': case 'w': case 'W': case 's': case 'S': case 'p': case 'P':
      return true;
    default:
      return false;
  }
}

// Parses the class whose '[' is at p[open]. Returns nothing when the class
// is malformed (unterminated, or a class escape used as a range end); the
// caller then leaves it for the engine to report.
std::optional<ParsedClass> parse_class(std::string_view p, std::size_t open) {
  ParsedClass cls;
  std::size_t pos = open + 1;
  if (pos < p.size() && p[pos] == '^') {
    cls.negated = true;
    ++pos;
  }
  bool first = true;
  while (pos < p.size() && (p[pos] != ']' || first)) {
    first = false;
    if (p[pos] == '[' && pos + 1 < p.size() && p[pos + 1] == ':') {
      const std::size_t close = p.find(":]", pos + 2);
      if (close != std::string_view::npos) {
        cls.items.push_back({ClassItem::Type::Set, p.substr(pos, close + 2 - pos), {}});
        pos = close + 2;
        continue;
      }
    }
    if (is_class_escape(p, pos)) {
      const std::size_t len = escape_length(p, pos);
      const char c = p[pos + 1];
      const auto type = c == 's' ? ClassItem::Type::WhiteSpace
                        : c == 'S' ? ClassItem::Type::NotWhiteSpace
                                   : ClassItem::Type::Set;
      cls.items.push_back({type, p.substr(pos, len), {}});
      pos += len;
      continue;
    }
    const std::string_view lo = class_char(p, pos);
    pos += lo.size();
    if (pos + 1 < p.size() && p[pos] == '-' && p[pos + 1] != ']') {
      if (is_class_escape(p, pos + 1)) return std::nullopt;
      const std::string_view hi = class_char(p, pos + 1);
      pos += 1 + hi.size();
      cls.items.push_back({ClassItem::Type::Range, lo, hi});
      continue;
    }
    cls.items.push_back({ClassItem::Type::Char, lo, {}});
  }
  if (pos >= p.size()) return std::nullopt;
  cls.end = pos + 1;
  return cls;
}

// Writes one class character so that it keeps its meaning wherever it
// lands in the rebuilt class: characters that are special by position
// ('^' first, ']' first, '-' between two characters, '[' before ':') are
// escaped.
void append_class_char(std::string& out, std::string_view c) {
  if (c == "-" || c == "^" || c == "]" || c == "[") out += '\\';
  out += c;
}

// The class body (no brackets) of every item except \S, with \s spliced
// in as ranges.
std::string class_body(const ParsedClass& cls) {
  std::string body;
  for (const ClassItem& item : cls.items) {
    switch (item.type) {
      case ClassItem::Type::Char:
        append_class_char(body, item.text);
        break;
      case ClassItem::Type::Range:
        append_class_char(body, item.text);
        body += '-';
        append_class_char(body, item.hi);
        break;
      case ClassItem::Type::Set:
        body += item.text;
        break;
      case ClassItem::Type::WhiteSpace:
        body += kWhiteSpaceRanges;
        break;
      case ClassItem::Type::NotWhiteSpace:
        break;
    }
  }
  return body;
}

// Rewrites one parsed class. \s is spliced in as ranges. \S cannot be: a
// class is a union of sets, and "not white space" is only expressible as a
// whole negated class. So
//   [A\SB]   becomes  (?:[AB]|[^ws])        (a union of two classes), and
//   [^A\SB]  becomes  the white-space characters not in [AB]
// (the complement of "A or B or non-space" is "space and not A or B");
// which ones those are is decided by asking the engine about each of the
// 25 White_Space characters. White-space characters have no case variants,
// so the answer does not depend on case-insensitive matching.
std::string rewrite_class(const ParsedClass& cls, std::string_view original) {
  bool has_space = false;
  bool has_not_space = false;
  for (const ClassItem& item : cls.items) {
    has_space |= item.type == ClassItem::Type::WhiteSpace;
    has_not_space |= item.type == ClassItem::Type::NotWhiteSpace;
  }
  if (!has_space && !has_not_space) return std::string(original);
  const std::string body = class_body(cls);

  if (!has_not_space) return std::string(cls.negated ? "[^" : "[") + body + "]";

  const std::string not_space = "[^" + std::string(kWhiteSpaceRanges) + "]";
  if (!cls.negated) {
    if (body.empty()) return not_space;
    return "(?:[" + body + "]|" + not_space + ")";
  }

  std::string kept;
  if (body.empty()) {
    kept = kWhiteSpaceRanges;
  } else {
    const RE2 others("[" + body + "]", engine_options());
    // A malformed remainder means the class itself is malformed; leaving it
    // as written lets the engine report it in the user's terms.
    if (!others.ok()) return std::string(original);
    for (char32_t c : kWhiteSpaceCodePoints) {
      std::string encoded;
      unicode::append_utf8(encoded, c);
      if (!RE2::FullMatch(encoded, others)) kept += hex_escape(c);
    }
  }
  if (kept.empty()) return std::string(kEmptyClass);
  return "[" + kept + "]";
}

// Rewrites \s and \S (outside and inside classes) to their Unicode meaning.
// Everything else, including "\\s" (an escaped backslash, then "s") and
// the literal text of \Q...\E, is copied unchanged. Stops with nothing as
// soon as the rewritten pattern grows beyond `limit` bytes, or at a \C,
// which sets `any_byte`.
std::optional<std::string> rewrite_pattern(std::string_view p, std::size_t limit, bool& any_byte) {
  std::string out;
  out.reserve(std::min(p.size(), limit) + 32);
  std::size_t pos = 0;
  while (pos < p.size()) {
    if (out.size() > limit) return std::nullopt;
    const char c = p[pos];
    if (c == '\\') {
      if (pos + 1 < p.size() && p[pos + 1] == 'Q') {
        const std::size_t close = p.find("\\E", pos + 2);
        const std::size_t end = close == std::string_view::npos ? p.size() : close + 2;
        out += p.substr(pos, end - pos);
        pos = end;
        continue;
      }
      const std::size_t len = escape_length(p, pos);
      if (len == 2 && p[pos + 1] == 'C') {
        any_byte = true;
        return std::nullopt;
      }
      if (len == 2 && p[pos + 1] == 's') {
        out += '[';
        out += kWhiteSpaceRanges;
        out += ']';
      } else if (len == 2 && p[pos + 1] == 'S') {
        out += "[^";
        out += kWhiteSpaceRanges;
        out += ']';
      } else {
        out += p.substr(pos, len);
      }
      pos += len;
      continue;
    }
    if (c == '[') {
      if (auto cls = parse_class(p, pos)) {
        out += rewrite_class(*cls, p.substr(pos, cls->end - pos));
        pos = cls->end;
        continue;
      }
      // Malformed class: copy the rest unchanged so the engine's error
      // message describes the pattern as written.
      out += p.substr(pos);
      break;
    }
    out += c;
    ++pos;
  }
  return out;
}

// RE2 marks a group that did not take part with a null data pointer, so
// the text searched must never have a null data pointer itself.
re2::StringPiece subject(std::string_view text) {
  static constexpr char kEmpty[] = "";
  return text.data() ? re2::StringPiece(text.data(), text.size()) : re2::StringPiece(kEmpty, 0);
}

std::vector<Regex::Span> to_spans(const std::vector<re2::StringPiece>& groups, const re2::StringPiece& text) {
  std::vector<Regex::Span> spans(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].data() == nullptr) continue;
    const auto start = static_cast<std::size_t>(groups[i].data() - text.data());
    spans[i] = {start, start + groups[i].size()};
  }
  return spans;
}

}  // namespace

Result<Regex, std::string> Regex::compile(std::string_view pattern) {
  // A rewritten \s is a class of 85 bytes; the engine's memory grows with
  // the text of the classes too.
  constexpr std::size_t kMaxRewrittenBytes = 8 * kMaxPatternBytes;
  const std::string kTooLarge = "pattern too large - compile failed";
  if (pattern.size() > kMaxPatternBytes) return Err{kTooLarge};
  bool any_byte = false;
  const std::optional<std::string> rewritten = rewrite_pattern(pattern, kMaxRewrittenBytes, any_byte);
  // \C matches one byte even inside a UTF-8 sequence, so the texts of its
  // matches need not be UTF-8, which every user of a match assumes. The
  // engine already refuses it inside a class, with this message.
  if (any_byte) return Err{std::string("invalid escape sequence: \\C")};
  if (!rewritten || rewritten->size() > kMaxRewrittenBytes) return Err{kTooLarge};
  auto re = std::make_shared<const RE2>(*rewritten, engine_options());
  if (!re->ok()) return Err{re->error()};
  return Regex(std::string(pattern), std::move(re));
}

bool Regex::is_match(std::string_view text) const {
  const re2::StringPiece s = subject(text);
  return re_->Match(s, 0, s.size(), RE2::UNANCHORED, nullptr, 0);
}

std::optional<Regex::Span> Regex::find(std::string_view text) const {
  const re2::StringPiece s = subject(text);
  re2::StringPiece whole;
  if (!re_->Match(s, 0, s.size(), RE2::UNANCHORED, &whole, 1)) return std::nullopt;
  const auto start = static_cast<std::size_t>(whole.data() - s.data());
  return Span{start, start + whole.size()};
}

std::optional<std::vector<Regex::Span>> Regex::captures(std::string_view text) const {
  const re2::StringPiece s = subject(text);
  std::vector<re2::StringPiece> groups(group_count() + 1);
  if (!re_->Match(s, 0, s.size(), RE2::UNANCHORED, groups.data(), static_cast<int>(groups.size()))) {
    return std::nullopt;
  }
  return to_spans(groups, s);
}

std::vector<std::vector<Regex::Span>> Regex::captures_all(std::string_view text) const {
  const re2::StringPiece s = subject(text);
  std::vector<std::vector<Span>> all;
  std::vector<re2::StringPiece> groups(group_count() + 1);
  std::size_t pos = 0;
  std::optional<std::size_t> last_end;
  while (pos <= s.size()) {
    if (!re_->Match(s, pos, s.size(), RE2::UNANCHORED, groups.data(), static_cast<int>(groups.size()))) break;
    const auto start = static_cast<std::size_t>(groups[0].data() - s.data());
    const std::size_t end = start + groups[0].size();
    if (start == end) {
      // An empty match right where the previous match ended would overlap
      // it in effect ("a*" on "ab" finds "a", not "a" and ""); either way
      // the search resumes one whole code point later, so a match never
      // starts inside a UTF-8 sequence.
      if (last_end != end) all.push_back(to_spans(groups, s));
      if (end >= s.size()) break;
      std::size_t len;
      unicode::decode(text, end, len);
      pos = end + len;
    } else {
      all.push_back(to_spans(groups, s));
      pos = end;
    }
    last_end = end;
  }
  return all;
}

std::size_t Regex::group_count() const { return static_cast<std::size_t>(re_->NumberOfCapturingGroups()); }

std::size_t Regex::program_size() const { return static_cast<std::size_t>(re_->ProgramSize()); }

}  // namespace quillon
