// libFuzzer target: one raw transcript line through the JSON reader and,
// when it is a JSON value, the entry reader. Any input must end in a record
// or an error, never a crash, hang or sanitizer report.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "event/entry_reader.h"
#include "protocol/protocol.h"
#include "support/json_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static quillon::json::Parser parser;
  std::string_view line(reinterpret_cast<const char*>(data), size);
  auto parsed = parser.parse(line);
  if (!parsed.ok()) {
    (void)parsed.error().text();
    return 0;
  }
  // Writing the value back and reading it again must give the same value.
  auto again = parser.parse(quillon::json::to_compact_text(parsed->view()));
  if (!again.ok() || !(*again == *parsed)) __builtin_trap();
  auto entry = quillon::event::parse_entry(std::move(parsed).value());
  (void)entry.ok();
  (void)quillon::protocol::leading_interrupt_marker(line);
  (void)quillon::protocol::extract_user_feedback(line);
  return 0;
}
