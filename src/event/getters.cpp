/*
 * Implements each getter as a `get(key)` lookup on the JSON view followed by a test of the
 * member's kind. `get_str` is the base of the text getters and `get_opt_i64` of the required
 * integer. Failures become `ReadError::missing_key` with the key copied, or the fixed content
 * message.
 */
#include "event/getters.h"

#include <utility>

namespace quillon::event {

// The returned view points into the document of `object`, not into a copy.
std::optional<std::string_view> get_str(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> member = object.get(key);
  if (!member || !member->is_string()) return std::nullopt;
  return member->string();
}

std::optional<std::string> get_opt_string(json::JsonView object, std::string_view key) {
  const std::optional<std::string_view> text = get_str(object, key);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Example: "parentUuid": "" gives absent, while "abc" gives "abc".
std::optional<std::string> get_opt_string_nonempty(json::JsonView object, std::string_view key) {
  const std::optional<std::string_view> text = get_str(object, key);
  if (!text || text->empty()) return std::nullopt;
  return std::string(*text);
}

Result<std::string_view, ReadError> get_required_str(json::JsonView object, std::string_view key) {
  const std::optional<std::string_view> text = get_str(object, key);
  // The key is copied into the error because it is only a view and may not outlive the call.
  if (!text) return Err{ReadError::missing_key(std::string(key))};
  return *text;
}

Result<json::JsonView, ReadError> get_required_member(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> member = object.get(key);
  if (!member) return Err{ReadError::missing_key(std::string(key))};
  return *member;
}

// A member of null, "5" or 1.5 fails exactly like a missing one, since `get_opt_i64` reads each of
// them as absent.
Result<std::int64_t, ReadError> get_required_i64(json::JsonView object, std::string_view key) {
  const std::optional<std::int64_t> value = get_opt_i64(object, key);
  if (!value) return Err{ReadError::missing_key(std::string(key))};
  return *value;
}

// `as_f64` decides which members count as numbers; anything it rejects fails the same way as
// absence.
Result<double, ReadError> get_required_f64(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> member = object.get(key);
  std::optional<double> value;
  if (member) value = member->as_f64();
  if (!value) return Err{ReadError::missing_key(std::string(key))};
  return *value;
}

// Unlike `get_flag`, this tells false apart from a wrong kind: "is_error": null fails instead of
// reading as false.
Result<bool, ReadError> get_is_error(json::JsonView object) {
  const std::optional<json::JsonView> member = object.get("is_error");
  if (member && member->is_true()) return true;
  if (member && member->is_false()) return false;
  return Err{ReadError::missing_key("is_error")};
}

std::vector<std::string> get_string_list(json::JsonView object, std::string_view key) {
  std::vector<std::string> out;
  const std::optional<json::JsonView> member = object.get(key);
  // An absent member returns the empty list before any elements are taken.
  if (!member) return out;
  for (json::JsonView element : member->elements()) {
    if (element.is_string()) out.emplace_back(element.string());
  }
  return out;
}

Result<json::JsonView::Elements, ReadError> content_as_list(json::JsonView value) {
  if (!value.is_array()) return Err{ReadError::message("message content is neither a string nor a list")};
  return value.elements();
}

std::optional<std::int64_t> get_opt_i64(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> member = object.get(key);
  if (!member) return std::nullopt;
  // A present member of another kind, or an integer out of range, yields absent through `as_i64`.
  return member->as_i64();
}

bool get_flag(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> member = object.get(key);
  return member && member->is_true();
}

// Example: true gives true, false gives false, and "true" or 1 give absent.
std::optional<bool> get_tri_flag(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> member = object.get(key);
  if (!member || !member->is_bool()) return std::nullopt;
  return member->is_true();
}

// A present null member gives an owned JSON null, which stays distinct from the nullopt of a
// missing member.
std::optional<json::JsonValue> get_opt_json(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> member = object.get(key);
  if (!member) return std::nullopt;
  return member->to_owned();
}

// Example: [1, "2", 3.5, 4] gives {1, 4}, the string and the fraction failing the integer test.
std::optional<std::vector<std::int64_t>> get_opt_i64_list(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> member = object.get(key);
  if (!member || !member->is_array()) return std::nullopt;
  std::vector<std::int64_t> out;
  for (json::JsonView element : member->elements()) {
    if (const std::optional<std::int64_t> value = element.as_i64()) out.push_back(*value);
  }
  return out;
}

}  // namespace quillon::event
