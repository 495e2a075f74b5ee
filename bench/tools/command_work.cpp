// The work each command line's bash parse takes, against the budget it
// gets, for bench/bench_command_budget.py.
//
//   command_work LINES_FILE
//
// LINES_FILE holds the lines, each as its length (4 bytes, little-endian)
// followed by its bytes. Prints one row per line: bytes, work units,
// budget, and 1 when the parse completed (0 when it was stopped).
#include <cstdint>
#include <cstdio>
#include <string>

#include "command/bash_parser.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LINES_FILE\n", argv[0]);
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  unsigned char size_bytes[4];
  while (std::fread(size_bytes, 1, 4, in) == 4) {
    const std::uint32_t size = size_bytes[0] | (size_bytes[1] << 8) | (size_bytes[2] << 16) |
                               (static_cast<std::uint32_t>(size_bytes[3]) << 24);
    std::string line(size, '\0');
    if (size != 0 && std::fread(line.data(), 1, size, in) != size) {
      std::fprintf(stderr, "%s: cut short\n", argv[1]);
      return 1;
    }
    const auto parse = quillon::command::parse_bash_line(line, [](TSNode) {});
    std::printf("%u %llu %llu %d\n", size, static_cast<unsigned long long>(parse.work),
                static_cast<unsigned long long>(quillon::command::parse_work_budget(size)), parse.complete ? 1 : 0);
  }
  return 0;
}
