// The JSON layer: parsed documents, non-owning views into them and owned
// handles that keep a document alive.
//
//   json::Parser parser;                      // one per thread, reused
//   auto doc = parser.parse(R"({"a": [1, "x"]})");
//   if (!doc.ok()) return doc.error().text(); // "... at line 1 column 7 ..."
//   json::JsonView root = doc->view();
//   std::optional<json::JsonView> a = root.get("a");
//
// A `Document` is immutable once built. It keeps members in document order,
// every string decoded, and every number as its source text (so integers of
// any size and floats round-trip exactly). `JsonView` is a cheap, non-owning
// pointer to one value of a document; it is valid while some `JsonValue`
// (or the `Document` itself) keeps the document alive. `JsonValue` is the
// owned form: a shared, immutable handle to one value, which may share
// storage with the parsed line; nothing in the system ever changes a value
// after it is read, so JsonValue may be copied, moved to and released on
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/large_blocks.h"
#include "support/result.h"

namespace quillon::json {

enum class Kind : std::uint8_t { Null, False, True, Number, String, Array, Object };

// A JSON number read through its source text.
struct Number {
  enum class Type : std::uint8_t {
    NonNegative,  // an integer from 0 to 2^64 - 1, in `u`
    Negative,     // an integer from -2^63 to -1, in `i`
    Float,        // anything with a fraction or exponent, or an integer of more than 64 bits, in `f`
  };
  Type type = Type::NonNegative;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0.0;
};

// The hash that object keys carry, so that member lookups compare numbers
// before texts (FNV-1a, 32 bits).
constexpr std::uint32_t key_hash(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Classifies a number's source text (assumed to be valid JSON number text).
Number number_from_text(std::string_view text);

class Document;
class JsonValue;

// A non-owning view of one value inside a Document.
class JsonView {
 public:
  JsonView(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_true() const { return kind() == Kind::True; }
  bool is_false() const { return kind() == Kind::False; }
  bool is_bool() const { return is_true() || is_false(); }
  bool is_number() const { return kind() == Kind::Number; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // The decoded text of a string; empty for any other kind.
  std::string_view string() const;
  // The source text of a number; empty for any other kind.
  std::string_view number_text() const;
  // The number read from its source text; NonNegative 0 for other kinds.
  Number number() const;
  // Integer test: an integer in the signed 64-bit range; absent otherwise
  // (floats, integers outside the range, every other kind).
  std::optional<std::int64_t> as_i64() const;
  // Any number as a 64-bit float; absent for other kinds.
  std::optional<double> as_f64() const;

  // Member lookup; finds nothing when this is not an object. When an object
  // repeats a key, the first member with that key is found.
  std::optional<JsonView> get(std::string_view key) const;

  // Element count of an array, member count of an object, 0 otherwise.
  std::size_t size() const;

  class ElementIterator;
  class MemberIterator;
  struct Elements {
    const Document* doc;
    std::uint32_t first, last;
    ElementIterator begin() const;
    ElementIterator end() const;
  };
  struct Members {
    const Document* doc;
    std::uint32_t first, last;
    MemberIterator begin() const;
    MemberIterator end() const;
  };
  // The elements of an array in order; an empty range for any other kind.
  Elements elements() const;
  // The members (key, value) of an object in document order; empty for
  // any other kind.
  Members members() const;

  // An owned handle to this value: it shares the document when the value
  // is most of it, and is a copy of its own otherwise.
  JsonValue to_owned() const;

  const Document* document() const { return doc_; }
  std::uint32_t index() const { return index_; }

 private:
  const Document* doc_;
  std::uint32_t index_;
};

// One node of a document, in pre-order. A container's children follow it;
// an object's children alternate key (a String node) and value subtree.
struct Node {
  Kind kind;
  std::uint32_t count;   // elements or members of a container; key_hash() of an object key
  std::uint32_t offset;  // String/Number: start of the text in bytes()
  std::uint32_t length;  // String/Number: byte length of the text
  std::uint32_t end;     // index one past this node's subtree
};

// Documents are built on parse workers and often released on the Python
// caller's thread; their buffers for a long line are megabytes, which
// never come from a thread's heap (large_blocks.h).
using NodeList = std::vector<Node, LargeBlockAllocator<Node>>;
using DocumentBytes = std::basic_string<char, std::char_traits<char>, LargeBlockAllocator<char>>;

class Document : public std::enable_shared_from_this<Document> {
 public:
  JsonView root() const { return JsonView(this, 0); }
  const NodeList& nodes() const { return nodes_; }
  std::string_view text_at(const Node& n) const { return std::string_view(bytes_).substr(n.offset, n.length); }
  std::size_t byte_size() const { return bytes_.size(); }

 private:
  friend class DocumentBuilder;
  NodeList nodes_;
  DocumentBytes bytes_;
};

// An owned, shared, immutable JSON value.
class JsonValue {
 public:
  JsonValue() = default;  // JSON null
  JsonValue(std::shared_ptr<const Document> doc, std::uint32_t index) : doc_(std::move(doc)), index_(index) {}

  JsonView view() const;
  Kind kind() const { return view().kind(); }

  // Value-equality of two JSON values: same kinds, equal texts, elements and
  // members in the same order.
  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  std::shared_ptr<const Document> doc_;  // null means JSON null
  std::uint32_t index_ = 0;
};

bool equal(JsonView a, JsonView b);

class JsonView::ElementIterator {
 public:
  using value_type = JsonView;
  using difference_type = std::ptrdiff_t;
  ElementIterator() = default;
  ElementIterator(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  JsonView operator*() const { return JsonView(doc_, index_); }
  ElementIterator& operator++();
  ElementIterator operator++(int) { auto copy = *this; ++*this; return copy; }
  bool operator==(const ElementIterator& o) const { return index_ == o.index_; }

 private:
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

class JsonView::MemberIterator {
 public:
  using value_type = std::pair<std::string_view, JsonView>;
  using difference_type = std::ptrdiff_t;
  MemberIterator() = default;
  MemberIterator(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  value_type operator*() const;
  MemberIterator& operator++();
  MemberIterator operator++(int) { auto copy = *this; ++*this; return copy; }
  bool operator==(const MemberIterator& o) const { return index_ == o.index_; }

 private:
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;  // index of the key node
};

// Builds a Document in pre-order. Containers are opened and closed
// explicitly; inside an object every value is preceded by key().
// Used by the parser and by code that rebuilds JSON from other values.
class DocumentBuilder {
 public:
  DocumentBuilder();
  void reserve(std::size_t nodes, std::size_t bytes);
  void null();
  void boolean(bool value);
  // `text` must be valid JSON number text.
  void number_text(std::string_view text);
  void string(std::string_view text);
  // An object member's key (a String node that also carries its hash).
  void key(std::string_view text);
  void begin_array();
  void begin_object();
  void end_container();
  // Copies a whole value of another document.
  void value(JsonView v);
  // The finished document; the builder is empty afterwards.
  std::shared_ptr<const Document> finish();

 private:
  void add_text_node(Kind kind, std::string_view text);
  void count_in_parent();
  std::shared_ptr<Document> doc_;
  std::vector<std::uint32_t> open_;  // indices of open containers
};

// Where and why a JSON text failed to parse.
struct ParseError {
  std::string message;  // e.g. "expected value", "EOF while parsing a string"
  std::size_t line = 1;    // 1-based
  std::size_t column = 0;  // 1-based byte column; 0 when the input was empty
  std::string excerpt;     // the input around the error
  // "{message} at line {line} column {column}", then the excerpt.
  std::string text() const;
};

// Parses JSON texts. Not thread-safe: keep one per thread (it reuses its
// buffers between calls). The text must be UTF-8.
class Parser {
 public:
  Parser();
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses `text`, copying it into a padded buffer when needed.
  Result<JsonValue, ParseError> parse(std::string_view text);
  // Parses `text` in place: at least padding() readable bytes must follow
  // text.data() + text.size() within the same allocation.
  Result<JsonValue, ParseError> parse_in_place(std::string_view text);
  static std::size_t padding();

  // Bytes of buffers the parser keeps between calls (they grow to the
  // longest text parsed so far).
  std::size_t retained_bytes() const;
  // Gives those buffers back; the next parse starts small again.
  void release_memory();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Compact JSON text of a value (no spaces; strings escaped minimally).
std::string to_compact_text(JsonView v);

// ---- inline definitions ----

inline JsonView JsonValue::view() const {
  // Never destroyed: views of it may be taken while the process exits.
  static const std::shared_ptr<const Document>* null_doc = [] {
    DocumentBuilder b;
    b.null();
    return new std::shared_ptr<const Document>(b.finish());
  }();
  return doc_ ? JsonView(doc_.get(), index_) : (*null_doc)->root();
}

inline Kind JsonView::kind() const { return doc_->nodes()[index_].kind; }

inline JsonView::Elements JsonView::elements() const {
  const Node& n = doc_->nodes()[index_];
  if (n.kind != Kind::Array) return {doc_, 0, 0};
  return {doc_, index_ + 1, n.end};
}

inline JsonView::Members JsonView::members() const {
  const Node& n = doc_->nodes()[index_];
  if (n.kind != Kind::Object) return {doc_, 0, 0};
  return {doc_, index_ + 1, n.end};
}

inline JsonView::ElementIterator JsonView::Elements::begin() const { return {doc, first}; }
inline JsonView::ElementIterator JsonView::Elements::end() const { return {doc, last}; }
inline JsonView::MemberIterator JsonView::Members::begin() const { return {doc, first}; }
inline JsonView::MemberIterator JsonView::Members::end() const { return {doc, last}; }

inline JsonView::ElementIterator& JsonView::ElementIterator::operator++() {
  index_ = doc_->nodes()[index_].end;
  return *this;
}

inline JsonView::MemberIterator::value_type JsonView::MemberIterator::operator*() const {
  const Node& key = doc_->nodes()[index_];
  return {doc_->text_at(key), JsonView(doc_, index_ + 1)};
}

inline JsonView::MemberIterator& JsonView::MemberIterator::operator++() {
  index_ = doc_->nodes()[index_ + 1].end;
  return *this;
}

}  // namespace quillon::json
