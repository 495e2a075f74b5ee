// Documents, views, the builder and the parser's fast path on simdjson.
//
// The fast path walks simdjson's On Demand iterator once and emits our own
// nodes. On Demand validates structure, strings and UTF-8 but reads scalar
// tokens lazily, so literals and numbers are checked here. Whenever the fast
// path refuses a text, the reference parser (json_error.cpp) parses it
// again: it either gives the same tree (for texts the fast path does not
// take, such as scalar documents) or the error with its position.
#include "support/json_value.h"

#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "support/exit_gate.h"
#include "support/json_parse_internal.h"

namespace quillon::json {

namespace {

bool has_float_marker(std::string_view text) { return text.find_first_of(".eE") != std::string_view::npos; }

double text_to_double(std::string_view text) {
  // from_chars ignores the C locale, so a program that changes LC_NUMERIC
  // still reads JSON numbers right.
  double value = 0.0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero, each with the text's sign.
    bool negative = !text.empty() && text[0] == '-';
    std::size_t e = text.find_first_of("eE");
    bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (negative) value = -value;
  }
  return value;
}

}  // namespace

Number number_from_text(std::string_view text) {
  Number n;
  if (text.empty()) return n;
  if (!has_float_marker(text)) {
    bool negative = text[0] == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    std::uint64_t value = 0;
    bool overflow = digits.empty();
    for (char c : digits) {
      unsigned d = static_cast<unsigned>(c - '0');
      if (d > 9 || value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
        overflow = true;
        break;
      }
      value = value * 10 + d;
    }
    if (!overflow) {
      if (!negative) {
        n.type = Number::Type::NonNegative;
        n.u = value;
        return n;
      }
      if (value == 0) {  // "-0" is the integer zero
        n.type = Number::Type::NonNegative;
        n.u = 0;
        return n;
      }
      if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        n.type = Number::Type::Negative;
        n.i = static_cast<std::int64_t>(0 - value);
        return n;
      }
    }
  }
  n.type = Number::Type::Float;
  n.f = text_to_double(text);
  return n;
}

std::string_view JsonView::string() const {
  const Node& n = doc_->nodes()[index_];
  return n.kind == Kind::String ? doc_->text_at(n) : std::string_view();
}

std::string_view JsonView::number_text() const {
  const Node& n = doc_->nodes()[index_];
  return n.kind == Kind::Number ? doc_->text_at(n) : std::string_view();
}

Number JsonView::number() const { return is_number() ? number_from_text(number_text()) : Number{}; }

std::optional<std::int64_t> JsonView::as_i64() const {
  if (!is_number()) return std::nullopt;
  Number n = number();
  switch (n.type) {
    case Number::Type::NonNegative:
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(n.u);
      return std::nullopt;
    case Number::Type::Negative:
      return n.i;
    case Number::Type::Float:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> JsonView::as_f64() const {
  if (!is_number()) return std::nullopt;
  Number n = number();
  switch (n.type) {
    case Number::Type::NonNegative:
      return static_cast<double>(n.u);
    case Number::Type::Negative:
      return static_cast<double>(n.i);
    case Number::Type::Float:
      return n.f;
  }
  return std::nullopt;
}

std::optional<JsonView> JsonView::get(std::string_view key) const {
  // Readers ask for many keys an entry does not have; comparing the stored
  // hashes first keeps a miss to one pass of integer compares.
  const Node* nodes = doc_->nodes().data();
  const Node& n = nodes[index_];
  if (n.kind != Kind::Object) return std::nullopt;
  const std::uint32_t hash = key_hash(key);
  for (std::uint32_t i = index_ + 1; i < n.end; i = nodes[i + 1].end) {
    const Node& k = nodes[i];
    if (k.count == hash && doc_->text_at(k) == key) return JsonView(doc_, i + 1);
  }
  return std::nullopt;
}

std::size_t JsonView::size() const {
  const Node& n = doc_->nodes()[index_];
  return (n.kind == Kind::Array || n.kind == Kind::Object) ? n.count : 0;
}

JsonValue JsonView::to_owned() const {
  // A value that is most of its document shares it; a smaller one gets a
  // document of its own, so that keeping, say, a tool's input does not
  // keep the whole transcript line alive.
  const auto& nodes = doc_->nodes();
  const Node& n = nodes[index_];
  std::size_t bytes = 0;
  for (std::uint32_t i = index_; i < n.end; ++i) bytes += nodes[i].length;
  if (index_ == 0 || 2 * bytes >= doc_->byte_size()) return JsonValue(doc_->shared_from_this(), index_);
  DocumentBuilder builder;
  builder.reserve(n.end - index_, bytes);
  builder.value(*this);
  return JsonValue(builder.finish(), 0);
}

bool equal(JsonView a, JsonView b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null:
    case Kind::True:
    case Kind::False:
      return true;
    case Kind::Number:
      return a.number_text() == b.number_text();
    case Kind::String:
      return a.string() == b.string();
    case Kind::Array: {
      if (a.size() != b.size()) return false;
      auto eb = b.elements().begin();
      for (JsonView x : a.elements()) {
        if (!equal(x, *eb)) return false;
        ++eb;
      }
      return true;
    }
    case Kind::Object: {
      if (a.size() != b.size()) return false;
      auto mb = b.members().begin();
      for (auto [k, v] : a.members()) {
        auto [k2, v2] = *mb;
        if (k != k2 || !equal(v, v2)) return false;
        ++mb;
      }
      return true;
    }
  }
  return false;
}

bool operator==(const JsonValue& a, const JsonValue& b) { return equal(a.view(), b.view()); }

// ---- builder ----

DocumentBuilder::DocumentBuilder() : doc_(std::make_shared<Document>()) {}

void DocumentBuilder::reserve(std::size_t nodes, std::size_t bytes) {
  doc_->nodes_.reserve(nodes);
  doc_->bytes_.reserve(bytes);
}

void DocumentBuilder::count_in_parent() {
  if (!open_.empty()) {
    Node& parent = doc_->nodes_[open_.back()];
    // Inside an object the key and its value are one member: count keys.
    if (parent.kind == Kind::Array) {
      ++parent.count;
    } else {
      // Object: keys sit at even positions among the children. The value
      // that follows a key is not counted again.
      if (!parent.end) ++parent.count;
      parent.end = !parent.end;
    }
  }
}

void DocumentBuilder::null() {
  count_in_parent();
  auto i = static_cast<std::uint32_t>(doc_->nodes_.size());
  doc_->nodes_.push_back(Node{Kind::Null, 0, 0, 0, i + 1});
}

void DocumentBuilder::boolean(bool value) {
  count_in_parent();
  auto i = static_cast<std::uint32_t>(doc_->nodes_.size());
  doc_->nodes_.push_back(Node{value ? Kind::True : Kind::False, 0, 0, 0, i + 1});
}

void DocumentBuilder::add_text_node(Kind kind, std::string_view text) {
  count_in_parent();
  auto i = static_cast<std::uint32_t>(doc_->nodes_.size());
  auto offset = static_cast<std::uint32_t>(doc_->bytes_.size());
  doc_->bytes_.append(text);
  doc_->nodes_.push_back(Node{kind, 0, offset, static_cast<std::uint32_t>(text.size()), i + 1});
}

void DocumentBuilder::number_text(std::string_view text) { add_text_node(Kind::Number, text); }
void DocumentBuilder::string(std::string_view text) { add_text_node(Kind::String, text); }

void DocumentBuilder::key(std::string_view text) {
  add_text_node(Kind::String, text);
  doc_->nodes_.back().count = key_hash(text);
}

void DocumentBuilder::begin_array() {
  count_in_parent();
  open_.push_back(static_cast<std::uint32_t>(doc_->nodes_.size()));
  doc_->nodes_.push_back(Node{Kind::Array, 0, 0, 0, 0});
}

void DocumentBuilder::begin_object() {
  count_in_parent();
  open_.push_back(static_cast<std::uint32_t>(doc_->nodes_.size()));
  // While open, `end` of an object toggles between "expecting a key" (0)
  // and "expecting a value" (1); it gets its real value at the close.
  doc_->nodes_.push_back(Node{Kind::Object, 0, 0, 0, 0});
}

void DocumentBuilder::end_container() {
  Node& n = doc_->nodes_[open_.back()];
  n.end = static_cast<std::uint32_t>(doc_->nodes_.size());
  open_.pop_back();
}

void DocumentBuilder::value(JsonView v) {
  switch (v.kind()) {
    case Kind::Null:
      null();
      return;
    case Kind::True:
      boolean(true);
      return;
    case Kind::False:
      boolean(false);
      return;
    case Kind::Number:
      number_text(v.number_text());
      return;
    case Kind::String:
      string(v.string());
      return;
    case Kind::Array:
      begin_array();
      for (JsonView e : v.elements()) value(e);
      end_container();
      return;
    case Kind::Object:
      begin_object();
      for (auto [k, e] : v.members()) {
        key(k);
        value(e);
      }
      end_container();
      return;
  }
}

std::shared_ptr<const Document> DocumentBuilder::finish() {
  auto done = std::move(doc_);
  doc_ = std::make_shared<Document>();
  open_.clear();
  return done;
}

// ---- compact writer ----

namespace {

void write_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void write_value(std::string& out, JsonView v) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::True: out += "true"; return;
    case Kind::False: out += "false"; return;
    case Kind::Number: out += v.number_text(); return;
    case Kind::String: write_string(out, v.string()); return;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (JsonView e : v.elements()) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, e);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      for (auto [k, e] : v.members()) {
        if (!first) out.push_back(',');
        first = false;
        write_string(out, k);
        out.push_back(':');
        write_value(out, e);
      }
      out.push_back('}');
      return;
    }
  }
}

}  // namespace

std::string to_compact_text(JsonView v) {
  std::string out;
  write_value(out, v);
  return out;
}

// ---- parser ----

namespace {

namespace od = simdjson::ondemand;

// The raw text of a scalar token; documents report errors, values do not.
inline bool raw_token(od::document& d, std::string_view& out) { return !d.raw_json_token().get(out); }
inline bool raw_token(od::value& v, std::string_view& out) {
  out = v.raw_json_token();
  return true;
}

// Walks one On Demand value into the builder. Returns false on any error;
// the caller then falls back to the reference parser for the diagnosis.
class FastWalker {
 public:
  explicit FastWalker(DocumentBuilder& b) : b_(b) {}

  template <class V>
  bool walk(V& v, int depth) {
    if (depth > kMaxDepth) return false;
    od::json_type type;
    if (v.type().get(type)) return false;
    switch (type) {
      case od::json_type::object: {
        od::object obj;
        if (v.get_object().get(obj)) return false;
        b_.begin_object();
        for (auto field : obj) {
          if (field.error()) return false;
          std::string_view key;
          if (field.unescaped_key().get(key)) return false;
          b_.key(key);
          od::value child = field.value();
          if (!walk(child, depth + 1)) return false;
        }
        b_.end_container();
        return true;
      }
      case od::json_type::array: {
        od::array arr;
        if (v.get_array().get(arr)) return false;
        b_.begin_array();
        for (auto element : arr) {
          od::value child;
          if (element.get(child)) return false;
          if (!walk(child, depth + 1)) return false;
        }
        b_.end_container();
        return true;
      }
      case od::json_type::string: {
        std::string_view s;
        if (v.get_string().get(s)) return false;
        b_.string(s);
        return true;
      }
      case od::json_type::number: {
        std::string_view raw;
        if (!raw_token(v, raw)) return false;
        while (!raw.empty() && is_json_space(raw.back())) raw.remove_suffix(1);
        if (!is_number_text(raw)) return false;
        b_.number_text(raw);
        return true;
      }
      case od::json_type::boolean: {
        bool value;
        if (v.get_bool().get(value)) return false;
        b_.boolean(value);
        return true;
      }
      case od::json_type::null: {
        bool is_null = false;
        if (v.is_null().get(is_null) || !is_null) return false;
        b_.null();
        return true;
      }
    }
    return false;
  }

 private:
  DocumentBuilder& b_;
};

}  // namespace

// Texts longer than this get parser buffers of their own size class.
constexpr std::size_t kLongText = std::size_t{1} << 20;
constexpr std::size_t kBeyondThresholdCap = std::size_t{33} << 20;

struct Parser::Impl {
  Impl() {
    // One level more than we accept, so that the depth check is ours
    // (simdjson's own checks abort at its limit in debug builds).
    if (parser.allocate(4096, kMaxDepth + 1) != simdjson::SUCCESS) throw std::bad_alloc();
  }
  od::parser parser{simdjson::SIMDJSON_MAXSIZE_BYTES};
  std::string padded;  // scratch copy for texts that lack padding
  DocumentBuilder builder;

  Result<JsonValue, ParseError> parse_padded(std::string_view text, std::size_t capacity) {
    // Documents address their nodes and texts with 32-bit positions.
    if (text.size() > std::numeric_limits<std::uint32_t>::max() - 1)
      return Err{ParseError{"document too large", 1, 0, std::string()}};
    if (text.size() < simdjson::SIMDJSON_MAXSIZE_BYTES && first_non_space_is_container(text)) {
      builder.reserve(text.size() / 8 + 8, text.size());
      if (text.size() > parser.capacity() && text.size() > kLongText) {
        // The C library raises its thresholds for giving memory back to
        // the system whenever it frees a block it had mapped of 128 KiB to
        // 32 MiB, and every thread's heap then keeps that much more for
        // the life of the process. Buffers for a long text are therefore
        // asked for beyond 32 MiB (pages never touched cost nothing), so
        // that dropping them later moves nothing.
        const std::size_t size = std::max<std::size_t>(text.size(), kBeyondThresholdCap);
        if (parser.allocate(size, kMaxDepth + 1) != simdjson::SUCCESS) throw std::bad_alloc();
      }
      od::document doc;
      bool ok = !parser.iterate(text.data(), text.size(), capacity).get(doc);
      if (ok) {
        FastWalker walker(builder);
        ok = walker.walk(doc, 1);
        // A container root that was consumed whole leaves the iterator
        // outside the document; anything else is trailing input.
        if (ok) ok = doc.current_location().error() == simdjson::OUT_OF_BOUNDS;
      }
      if (ok) return JsonValue(builder.finish(), 0);
      builder.finish();  // drop what the fast path built
    }
    return parse_reference(text, builder);
  }

  static bool first_non_space_is_container(std::string_view text) {
    for (char c : text) {
      if (is_json_space(c)) continue;
      return c == '{' || c == '[';
    }
    return false;
  }
};

Parser::Parser() : impl_(std::make_unique<Impl>()) {
  // simdjson's implementation objects exist now; parsing that may run while
  // the process exits is gated (exit_gate.h) by a handler that must run
  // before their destructors.
  static std::atomic<bool> gated{false};
  if (!gated.exchange(true)) exit_gate::close_before_statics_made_so_far();
}
Parser::~Parser() = default;

std::size_t Parser::padding() { return simdjson::SIMDJSON_PADDING; }

std::size_t Parser::retained_bytes() const { return impl_->parser.capacity() + impl_->padded.capacity(); }

void Parser::release_memory() { impl_ = std::make_unique<Impl>(); }

Result<JsonValue, ParseError> Parser::parse(std::string_view text) {
  impl_->padded.assign(text);
  impl_->padded.append(simdjson::SIMDJSON_PADDING, '\0');
  std::string_view copy(impl_->padded.data(), text.size());
  return impl_->parse_padded(copy, impl_->padded.size());
}

Result<JsonValue, ParseError> Parser::parse_in_place(std::string_view text) {
  return impl_->parse_padded(text, text.size() + simdjson::SIMDJSON_PADDING);
}

}  // namespace quillon::json
