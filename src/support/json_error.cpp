// The reference JSON parser: a plain recursive-descent reader that accepts
// exactly RFC 8259 JSON in UTF-8 and, on failure, says what it expected and
// where. It runs only where the fast path declines, so it favours clear
// messages over speed.
#include <cstdint>
#include <string>

#include "support/json_parse_internal.h"
#include "support/unicode.h"

namespace quillon::json {

// Checks that the whole of `t` is one JSON number: an optional minus, then either a single 0 or a
// run of digits starting 1-9, an optional fraction with at least one digit, and an optional
// exponent with an optional sign and at least one digit. For example "-", "1." and "1e+" fail, and
// "01" fails because the 0 branch takes one digit and the final check then finds the 1 unread.
bool is_number_text(std::string_view t) {
  std::size_t i = 0, n = t.size();
  if (i < n && t[i] == '-') ++i;
  if (i >= n) return false;
  if (t[i] == '0') {
    ++i;
  } else if (t[i] >= '1' && t[i] <= '9') {
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
  } else {
    return false;
  }
  if (i < n && t[i] == '.') {
    ++i;
    std::size_t start = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == start) return false;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t start = i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    if (i == start) return false;
  }
  // Returning true only when every byte was used rejects trailing bytes such as "12x" or "1.5.2".
  return i == n;
}

// Builds "message at line L column C", adding "near `excerpt`" only when an excerpt was made.
std::string ParseError::text() const {
  std::string out = message;
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  if (!excerpt.empty()) {
    out += " near `";
    out += excerpt;
    out += "`";
  }
  return out;
}

namespace {

// Where the first failure happened: a message that is always a string literal, and the byte offset
// it points at.
struct Failure {
  const char* message;
  std::size_t pos;
};

// Reads t_ with one cursor, i_, and sends each value to the builder as soon as it is complete. The
// first failure is stored in failure_ and false is passed back up through every recursive call.
// Events already sent to the builder are not taken back.
class ReferenceParser {
 public:
  ReferenceParser(std::string_view text, DocumentBuilder& b) : t_(text), b_(b) {}

  // Returns true on success; otherwise failure_ holds the error.
  bool run() {
    // Whitespace may come before and after the single top-level value; any other byte after that
    // value fails at its offset.
    skip_space();
    if (!value(1)) return false;
    skip_space();
    if (i_ != t_.size()) return fail("trailing characters", i_);
    return true;
  }

  Failure failure() const { return failure_; }

 private:
  bool fail(const char* message, std::size_t pos) {
    failure_ = {message, pos};
    return false;
  }
  bool eof() const { return i_ >= t_.size(); }
  void skip_space() {
    while (i_ < t_.size() && is_json_space(t_[i_])) ++i_;
  }

  // Chooses the rule by the first byte. depth is 1 for the top-level value and grows by one for
  // each container it is inside.
  bool value(int depth) {
    if (eof()) return fail("EOF while parsing a value", i_);
    switch (t_[i_]) {
      case '{':
        return object(depth);
      case '[':
        return array(depth);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        b_.string(s);
        return true;
      }
      case 't':
        // The word is matched byte by byte. "tru" at the end of the text fails as EOF at the
        // missing byte, and "trux" fails as "expected ident" at the x.
        return literal("true", [this] { b_.boolean(true); });
      case 'f':
        return literal("false", [this] { b_.boolean(false); });
      case 'n':
        return literal("null", [this] { b_.null(); });
      default:
        if (t_[i_] == '-' || (t_[i_] >= '0' && t_[i_] <= '9')) return number();
        return fail("expected value", i_);
    }
  }

  template <class Emit>
  bool literal(std::string_view word, Emit emit) {
    for (std::size_t k = 0; k < word.size(); ++k) {
      if (i_ + k >= t_.size()) return fail("EOF while parsing a value", i_ + k);
      if (t_[i_ + k] != word[k]) return fail("expected ident", i_ + k);
    }
    i_ += word.size();
    emit();
    return true;
  }

  // Takes every byte that may appear in a number and only then checks the whole run. So "1-2" is
  // one token, rejected as an invalid number at its first byte, and is not read as 1 followed by
  // trailing characters.
  bool number() {
    std::size_t start = i_;
    while (i_ < t_.size()) {
      char c = t_[i_];
      if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
        ++i_;
      } else {
        break;
      }
    }
    std::string_view text = t_.substr(start, i_ - start);
    if (!is_number_text(text)) return fail("invalid number", start);
    b_.number_text(text);
    return true;
  }

  static int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(std::uint32_t& out) {
    out = 0;
    for (int k = 0; k < 4; ++k) {
      if (eof()) return fail("EOF while parsing a string", i_);
      int d = hex_digit(t_[i_]);
      if (d < 0) return fail("invalid escape", i_);
      // Reads four hex digits with the first one highest, so "00e9" gives 0xE9.
      out = out * 16 + static_cast<std::uint32_t>(d);
      ++i_;
    }
    return true;
  }

  // Length of the valid UTF-8 sequence at i_, or 0.
  std::size_t utf8_sequence() const {
    // A byte past the end reads as 0x100, which fails the continuation test, so a sequence cut
    // short by the end of the text gives 0.
    auto at = [this](std::size_t k) -> unsigned {
      return i_ + k < t_.size() ? static_cast<unsigned char>(t_[i_ + k]) : 0x100u;
    };
    unsigned c = at(0);
    auto cont = [&](std::size_t k) { return (at(k) & 0xC0u) == 0x80u; };
    // The lead-byte ranges leave out C0, C1 and F5 and above. The second-byte checks reject
    // overlong forms after E0 and F0, surrogates after ED, and code points above U+10FFFF after
    // F4.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      unsigned c1 = at(1);
      if (c == 0xE0 && (c1 < 0xA0 || c1 > 0xBF)) return 0;
      if (c == 0xED && (c1 < 0x80 || c1 > 0x9F)) return 0;  // surrogates
      return cont(1) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      unsigned c1 = at(1);
      if (c == 0xF0 && (c1 < 0x90 || c1 > 0xBF)) return 0;
      if (c == 0xF4 && (c1 < 0x80 || c1 > 0x8F)) return 0;
      return cont(1) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
  }

  bool string(std::string& out) {
    ++i_;  // opening quote
    while (true) {
      if (eof()) return fail("EOF while parsing a string", i_);
      auto c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      // JSON requires raw control bytes inside a string to be escaped.
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string", i_);
      if (c == '\\') {
        ++i_;
        if (eof()) return fail("EOF while parsing a string", i_);
        char e = t_[i_++];
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            // i_ is already past the backslash and the 'u', so `at` points at the backslash and
            // surrogate errors name the start of the escape.
            std::size_t at = i_ - 2;
            std::uint32_t cp;
            if (!hex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape", at);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              if (i_ + 1 >= t_.size() || t_[i_] != '\\' || t_[i_ + 1] != 'u')
                return fail("lone leading surrogate in hex escape", at);
              i_ += 2;
              std::uint32_t low;
              if (!hex4(low)) return false;
              if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape", at);
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            unicode::append_utf8(out, static_cast<char32_t>(cp));
            break;
          }
          default:
            return fail("invalid escape", i_ - 1);
        }
        continue;
      }
      // ASCII bytes are copied one at a time; other bytes must start a complete, valid UTF-8
      // sequence, which is copied whole.
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i_;
        continue;
      }
      std::size_t len = utf8_sequence();
      if (len == 0) return fail("invalid UTF-8", i_);
      out.append(t_.substr(i_, len));
      i_ += len;
    }
  }

  bool array(int depth) {
    // Depth is checked before the bracket is used, so the error points at the bracket that is one
    // level too deep.
    if (depth > kMaxDepth) return fail("recursion limit exceeded", i_);
    ++i_;
    b_.begin_array();
    skip_space();
    if (!eof() && t_[i_] == ']') {
      ++i_;
      b_.end_container();
      return true;
    }
    // After a comma the loop always expects another value, so "[1,]" fails with "expected value"
    // at the bracket.
    while (true) {
      skip_space();
      if (!value(depth + 1)) return false;
      skip_space();
      if (eof()) return fail("EOF while parsing a list", i_);
      if (t_[i_] == ',') {
        ++i_;
        continue;
      }
      if (t_[i_] == ']') {
        ++i_;
        b_.end_container();
        return true;
      }
      return fail("expected `,` or `]`", i_);
    }
  }

  bool object(int depth) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded", i_);
    ++i_;
    b_.begin_object();
    skip_space();
    if (!eof() && t_[i_] == '}') {
      ++i_;
      b_.end_container();
      return true;
    }
    while (true) {
      skip_space();
      if (eof()) return fail("EOF while parsing an object", i_);
      // Keys must be strings, so "{,}" and a trailing comma as in {"a":1,} both fail here.
      if (t_[i_] != '"') return fail("key must be a string", i_);
      std::string key;
      if (!string(key)) return false;
      b_.key(key);
      skip_space();
      if (eof()) return fail("EOF while parsing an object", i_);
      if (t_[i_] != ':') return fail("expected `:`", i_);
      ++i_;
      skip_space();
      if (!value(depth + 1)) return false;
      skip_space();
      if (eof()) return fail("EOF while parsing an object", i_);
      if (t_[i_] == ',') {
        ++i_;
        continue;
      }
      if (t_[i_] == '}') {
        ++i_;
        b_.end_container();
        return true;
      }
      return fail("expected `,` or `}`", i_);
    }
  }

  std::string_view t_;
  DocumentBuilder& b_;
  std::size_t i_ = 0;
  Failure failure_{"", 0};
};

// Up to `radius` bytes either side of `pos`, cut at UTF-8 boundaries, with
// control characters shown as spaces so the excerpt stays on one line. The
// input may be any bytes (invalid UTF-8 is one of the errors reported), but
// the excerpt becomes part of an error text: every byte that is not part of
// a valid UTF-8 sequence is shown as U+FFFD.
std::string excerpt_around(std::string_view text, std::size_t pos, std::size_t radius) {
  // The window is clamped to the text. For example, pos 30 with radius 24 gives bytes 6 to 54.
  // Both ends then move outward past continuation bytes, so no sequence is cut in half.
  std::size_t begin = pos > radius ? pos - radius : 0;
  std::size_t end = std::min(text.size(), pos + radius);
  auto is_cont = [&](std::size_t k) { return k < text.size() && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80; };
  while (begin > 0 && is_cont(begin)) --begin;
  while (end < text.size() && is_cont(end)) ++end;
  const std::string_view part = text.substr(begin, end - begin);
  std::string out;
  out.reserve(part.size());
  for (std::size_t k = 0; k < part.size();) {
    // Each decoded code point below U+0020, newline and tab included, is written as a space.
    std::size_t len = 1;
    const char32_t c = unicode::decode(part, k, len);
    unicode::append_utf8(out, c < 0x20 ? U' ' : c);
    k += len;
  }
  return out;
}

}  // namespace

Result<JsonValue, ParseError> parse_reference(std::string_view text, DocumentBuilder& builder) {
  ReferenceParser p(text, builder);
  // finish() is called on both paths; when parsing fails, what it returns is discarded.
  if (p.run()) return JsonValue(builder.finish(), 0);
  builder.finish();
  Failure f = p.failure();
  ParseError err;
  err.message = f.message;
  std::size_t line_start = 0;
  // Each newline before the failure adds one to err.line and moves line_start to just after it. In
  // "[1,\n x]" the x at offset 5 gets line_start 4 and column 2. Columns count bytes, not
  // characters.
  for (std::size_t k = 0; k < f.pos && k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++err.line;
      line_start = k + 1;
    }
  }
  // Empty text can only fail at offset 0, and it is given column 0 rather than 1.
  err.column = text.empty() ? 0 : f.pos - line_start + 1;
  err.excerpt = excerpt_around(text, f.pos, 24);
  return Err{std::move(err)};
}

}  // namespace quillon::json
