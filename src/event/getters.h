// Value getters: how the readers of transcript entries, print results and
// the JSON options of the other calls take one value out of a JSON object.
//
// Every getter takes any JSON value as `object`; a lookup in a value that is
// not an object finds nothing. Optional values of the wrong JSON kind read
// as absent (or false, or empty); a required value of the wrong kind is
// reported exactly like a missing one, as `MissingKey` with its own key.
// Views returned here point into `object`'s document and live as long as it.
//
// Stateless free functions; any thread, with or without the Python
// interpreter lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event/read_error.h"
#include "support/json_value.h"
#include "support/result.h"

namespace quillon::event {

// The member's text when it is a JSON string; absent for a missing member
// and for every other kind.
std::optional<std::string_view> get_str(json::JsonView object, std::string_view key);

// `get_str`, copied; an empty string stays an empty text.
std::optional<std::string> get_opt_string(json::JsonView object, std::string_view key);

// `get_str`, copied, with an empty string read as absent (the rule of a few
// identifiers such as `parentUuid` and `toolUseID`).
std::optional<std::string> get_opt_string_nonempty(json::JsonView object, std::string_view key);

// `get_str`, or `MissingKey`(key).
Result<std::string_view, ReadError> get_required_str(json::JsonView object, std::string_view key);

// The member of any kind (null included), or `MissingKey`(key).
Result<json::JsonView, ReadError> get_required_member(json::JsonView object, std::string_view key);

// The member as an integer in the signed 64-bit range, or `MissingKey`(key).
Result<std::int64_t, ReadError> get_required_i64(json::JsonView object, std::string_view key);

// Any JSON number as a 64-bit float (integers converted to the nearest
// float), or `MissingKey`(key).
Result<double, ReadError> get_required_f64(json::JsonView object, std::string_view key);

// The member `is_error` when it is JSON true or false; anything else, absence
// included, gives `MissingKey`("is_error").
Result<bool, ReadError> get_is_error(json::JsonView object);

// Copies of the string elements of the member's array, in order, every
// other element skipped; empty when the member is absent or not an array.
std::vector<std::string> get_string_list(json::JsonView object, std::string_view key);

// The elements of `value` when it is an array; any other kind gives
// `Message`("message content is neither a string nor a list").
Result<json::JsonView::Elements, ReadError> content_as_list(json::JsonView value);

// The member when it is a JSON number written as an integer within the
// signed 64-bit range; absent otherwise (fractions, exponents, integers out
// of range are never clamped).
std::optional<std::int64_t> get_opt_i64(json::JsonView object, std::string_view key);

// True only when the member is the JSON literal true.
bool get_flag(json::JsonView object, std::string_view key);

// JSON true gives true, JSON false gives false, anything else is absent.
std::optional<bool> get_tri_flag(json::JsonView object, std::string_view key);

// An owned copy of the member of any kind (null included); absent only when
// the member is missing.
std::optional<json::JsonValue> get_opt_json(json::JsonView object, std::string_view key);

// When the member is an array: its elements that pass the integer test, in
// order (possibly none). When it is absent or not an array: absent.
std::optional<std::vector<std::int64_t>> get_opt_i64_list(json::JsonView object, std::string_view key);

}  // namespace quillon::event
