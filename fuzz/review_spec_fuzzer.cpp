// libFuzzer target: the review object of a mining spec on any input (bytes
// that are not JSON end at the JSON reader), then every accepted regex
// format over the input itself and every structured format's keys over the
// parsed value, as the review detector reads them. Any input must end in a
// spec or an error text, never a crash, hang or sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mining/review_spec.h"
#include "support/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillon;
  static json::Parser parser;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = parser.parse(text);
  if (!parsed.ok()) return 0;
  mining::PatternBudget budget;
  auto spec = mining::parse_review_spec(parsed->view(), budget);
  if (!spec.ok()) {
    if (spec.error().empty()) __builtin_trap();
    return 0;
  }
  if (!spec->callable_formats.empty()) __builtin_trap();
  for (const mining::ReviewRegexFormat& format : spec->regex_formats) {
    for (const auto& match : format.regex.captures_all(text)) {
      if (match.size() != format.regex.group_count() + 1) __builtin_trap();
      for (const Regex::Span& span : match) {
        if (span.matched() && (span.start > span.end || span.end > text.size())) __builtin_trap();
      }
    }
  }
  for (const mining::StructuredFormat& format : spec->structured_formats) {
    for (const auto* keys : {&format.file_keys, &format.line_keys, &format.comment_keys, &format.fix_keys,
                             &format.finding_keys}) {
      if (auto found = mining::first_present_key(parsed->view(), *keys); found && found->is_null()) __builtin_trap();
    }
  }
  return 0;
}
