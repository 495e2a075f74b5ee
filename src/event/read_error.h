// ReadError: the error of every transcript and print-result reader.
// Either a required key that is absent or of the wrong JSON kind
// (`MissingKey`, carrying the innermost key only) or a complete message.
// A plain value; any thread.
#pragma once

#include <string>
#include <utility>

namespace quillon::event {

struct ReadError {
  enum class Kind { MissingKey, Message };
  Kind kind;
  std::string text;  // the key, or the message

  static ReadError missing_key(std::string key) { return {Kind::MissingKey, std::move(key)}; }
  static ReadError message(std::string text) { return {Kind::Message, std::move(text)}; }
  bool is_missing_key() const { return kind == Kind::MissingKey; }
  friend bool operator==(const ReadError&, const ReadError&) = default;
};

inline ReadError permission_denials_key_error() { return ReadError::missing_key("permission_denials"); }

}  // namespace quillon::event
