// Pieces shared by the two JSON parsers (the simdjson fast path and the
// reference parser that also diagnoses errors). Internal to src/support.
#pragma once

#include <string_view>

#include "support/json_value.h"

namespace quillon::json {

// Deepest nesting of arrays and objects that either parser accepts.
inline constexpr int kMaxDepth = 1024;

inline bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `text` is exactly one JSON number.
bool is_number_text(std::string_view text);

// Parses `text` byte by byte into `builder`; gives the document or the first
// error with its line, column and excerpt.
Result<JsonValue, ParseError> parse_reference(std::string_view text, DocumentBuilder& builder);

}  // namespace quillon::json
