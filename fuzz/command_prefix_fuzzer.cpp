// libFuzzer target: one shell command line through the bash grammar and the
// prefix walk. Any input must end in a list of prefixes, never a crash,
// hang or sanitizer report; every prefix is a non-empty UTF-8 text, since
// it becomes a Python str.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "command/command_prefixes.h"
#include "support/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  for (const std::string& prefix : quillon::command::line_prefixes(line)) {
    if (prefix.empty() || !quillon::unicode::is_valid_utf8(prefix)) __builtin_trap();
  }
  return 0;
}
