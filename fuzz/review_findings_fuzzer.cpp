// libFuzzer target: the findings that review formats read from a candidate
// text. The input is searched by two regex formats (its matches, groups,
// line numbers and comments), checked by the quick JSON test (which must
// never turn away a text the JSON reader accepts), and, when it is one JSON
// document, read by a structured format with alternative keys: items,
// comments, files, line values and the texts of JSON values (a number's
// text must read back as the same number, and never in exponent form).
// Line numbers are also read against std::from_chars. Any input must give
// findings or a documented error text, never a crash, hang or sanitizer
// report.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mining/line_numbers.h"
#include "mining/review_findings.h"
#include "support/json_value.h"
#include "support/unicode.h"

namespace {

using namespace quillon;

std::vector<mining::ReviewRegexFormat> regex_formats() {
  std::vector<mining::ReviewRegexFormat> out;
  auto add = [&](std::string_view pattern, std::optional<std::uint64_t> file, std::optional<std::uint64_t> start,
                 std::optional<std::uint64_t> end, std::vector<std::uint64_t> comment, std::string join) {
    auto regex = Regex::compile(pattern);
    if (!regex.ok()) __builtin_trap();
    out.push_back({"r", std::move(regex).value(), file, start, end, std::move(comment), std::move(join)});
  };
  add(R"((\S+\.\w+):([+-]?\s*\d+)(?:-(\S+))?:?\s*(.*))", 1, 2, 3, {4, 9, 0}, " | ");
  add(R"((?m)^\s*[-*]?\s*(\w*)(\s*))", 0, 2, std::nullopt, {2, 1, 1}, "");
  return out;
}

mining::StructuredFormat structured_format() {
  return {"s", {"path", "file"}, {"line", "lines"}, {"comment", "body", "c"}, {"fix"}, {"findings", "issues"}};
}

// What std::from_chars makes of a decimal with an optional sign.
std::optional<std::int64_t> from_chars_i64(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-') || text.starts_with('+')) return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void check_number_texts(json::JsonView value) {
  if (value.is_number()) {
    const std::string text = mining::json_value_text(value);
    const json::Number number = value.number();
    if (text.find_first_of("eE") != std::string::npos && text.find("inf") == std::string::npos) __builtin_trap();
    if (number.type == json::Number::Type::Float && text.find("inf") == std::string::npos) {
      double back = 0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
      if (ec != std::errc() || end != text.data() + text.size() || back != number.f) __builtin_trap();
    }
  }
  for (const json::JsonView element : value.elements()) check_number_texts(element);
  for (const auto [key, member] : value.members()) check_number_texts(member);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<mining::ReviewRegexFormat> formats = regex_formats();
  static const mining::StructuredFormat format = structured_format();
  static json::Parser parser;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  std::vector<mining::ReviewFinding> found;
  mining::match_review_rules(formats, text, found);
  for (const mining::ReviewFinding& finding : found) {
    if (finding.file && finding.file->size() > text.size()) __builtin_trap();
  }

  const std::optional<std::int64_t> line = mining::parse_line_number(text);
  if (line != from_chars_i64(unicode::trim(text))) __builtin_trap();

  auto document = parser.parse(text);
  if (!document.ok()) return 0;
  if (!mining::may_be_json_document(text)) __builtin_trap();
  check_number_texts(document->view());
  found.clear();
  auto structured = mining::append_structured_findings(document->view(), format, found);
  if (!structured.ok()) {
    const std::string& error = structured.error();
    if (error != "line value out of i64 range" && !error.starts_with("invalid line ")) __builtin_trap();
  }
  for (const mining::ReviewFinding& finding : found) {
    if (finding.format != "s") __builtin_trap();
  }
  return 0;
}
