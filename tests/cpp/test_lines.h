// Helpers shared by the C++ tests that read transcript lines.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/json_value.h"

namespace quillon::test {

// The three required metadata keys, spliced into test lines where "@M"
// stands.
inline constexpr std::string_view kMeta = R"("uuid":"u1","sessionId":"s1","timestamp":"2024-01-02T03:04:05Z")";

inline std::string expand(std::string_view line) {
  std::string out(line);
  for (std::size_t at = out.find("@M"); at != std::string::npos; at = out.find("@M", at + kMeta.size()))
    out.replace(at, 2, kMeta);
  return out;
}

// The JSON value of `text`; a test failure (and JSON null) when it does
// not parse.
inline json::JsonValue parse(std::string_view text) {
  json::Parser parser;
  auto parsed = parser.parse(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed.ok() ? parsed.value() : json::JsonValue();
}

}  // namespace quillon::test
