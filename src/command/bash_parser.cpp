#include "command/bash_parser.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "support/exit_gate.h"
#include "support/platform.h"

extern "C" const TSLanguage* tree_sitter_bash(void);

namespace quillon::command {

namespace {

constexpr std::uint32_t kOldestAbi = 13;
constexpr std::uint32_t kNewestAbi = 15;

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
using ParserPtr = std::unique_ptr<TSParser, ParserDeleter>;

ParserPtr new_bash_parser() {
  ParserPtr parser(ts_parser_new());
  const TSLanguage* bash = tree_sitter_bash();
  const bool loaded = bash_abi_supported(ts_language_abi_version(bash)) && ts_parser_set_language(parser.get(), bash);
  ts_language_delete(bash);
  if (!loaded) throw std::runtime_error("load bash grammar");
  return parser;
}

TSParser& thread_bash_parser() {
  thread_local ParserPtr parser;
  if (!parser) parser = new_bash_parser();
  return *parser;
}

// The whole line is one chunk; reads past its end give the end of input.
const char* read_line(void* payload, std::uint32_t byte_index, TSPoint, std::uint32_t* bytes_read) {
  const auto* line = static_cast<const std::string_view*>(payload);
  if (byte_index >= line->size()) {
    *bytes_read = 0;
    return "";
  }
  *bytes_read = static_cast<std::uint32_t>(line->size() - byte_index);
  return line->data() + byte_index;
}

// The thread's processor time at which a parse is abandoned.
struct ParseLimit {
  std::chrono::nanoseconds deadline;
};

// Asked by the parser every hundred or so parse steps: true ends the parse.
bool parse_must_stop(TSParseState* state) {
  const auto* limit = static_cast<const ParseLimit*>(state->payload);
  return exit_gate::closing() || platform::thread_cpu_time() > limit->deadline;
}

}  // namespace

bool bash_abi_supported(std::uint32_t version) { return version >= kOldestAbi && version <= kNewestAbi; }

BashTree parse_bash_line(std::string_view line) {
  if (line.size() >= std::numeric_limits<std::uint32_t>::max()) return nullptr;
  TSParser& parser = thread_bash_parser();
  ParseLimit limit{platform::thread_cpu_time() + kParseBudgetBase +
                   kParseBudgetPerByte * static_cast<std::int64_t>(line.size())};
  TSInput input{&line, read_line, TSInputEncodingUTF8, nullptr};
  BashTree tree(ts_parser_parse_with_options(&parser, nullptr, input, TSParseOptions{&limit, parse_must_stop}));
  // An abandoned parse would otherwise be resumed by the thread's next one.
  if (!tree) ts_parser_reset(&parser);
  return tree;
}

}  // namespace quillon::command
