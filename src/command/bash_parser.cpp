#include "command/bash_parser.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "command/parse_memory.h"
#include "support/exit_gate.h"

extern "C" const TSLanguage* tree_sitter_bash(void);

namespace quillon::command {

namespace {

constexpr std::uint32_t kOldestAbi = 13;
constexpr std::uint32_t kNewestAbi = 15;

// The lexer is handed the line in chunks of this size, so that its reading
// is charged as it goes: it asks for the next chunk only when it reads past
// the one it has, and what it reads again inside one chunk is at most this
// much per token.
constexpr std::size_t kReadChunkBytes = 256;

TSParser* new_bash_parser() {
  TSParser* parser = ts_parser_new();
  const TSLanguage* bash = tree_sitter_bash();
  const bool loaded = bash_abi_supported(ts_language_abi_version(bash)) && ts_parser_set_language(parser, bash);
  ts_language_delete(bash);
  if (!loaded) throw std::runtime_error("load bash grammar");
  return parser;
}

struct LineInput {
  std::string_view line;
  ParseMemory* memory;
};

// Reads past the line's end give the end of input.
const char* read_line(void* payload, std::uint32_t byte_index, TSPoint, std::uint32_t* bytes_read) {
  const auto* input = static_cast<const LineInput*>(payload);
  if (byte_index >= input->line.size()) {
    *bytes_read = 0;
    return "";
  }
  const std::size_t bytes = std::min(input->line.size() - byte_index, kReadChunkBytes);
  input->memory->charge(kLexedByteWork * bytes);
  *bytes_read = static_cast<std::uint32_t>(bytes);
  return input->line.data() + byte_index;
}

// Asked by the parser between parse steps: true ends the parse.
bool parse_must_stop(TSParseState*) { return exit_gate::closing(); }

}  // namespace

std::uint64_t parse_work_budget(std::size_t line_bytes) {
  return kWorkBudgetBase + kWorkBudgetPerByte * static_cast<std::uint64_t>(line_bytes);
}

bool bash_abi_supported(std::uint32_t version) { return version >= kOldestAbi && version <= kNewestAbi; }

BashParse parse_bash_line(std::string_view line, const std::function<void(TSNode)>& visit) {
  if (line.size() >= std::numeric_limits<std::uint32_t>::max()) return {false, 0};
  install_parse_memory();
  // Everything tree-sitter allocates from here on belongs to `memory`,
  // which frees what is left on every way out.
  ParseMemory memory;
  try {
    TSParser* parser = new_bash_parser();
    LineInput input{line, &memory};
    memory.start_counting(parse_work_budget(line.size()));
    TSTree* tree =
        ts_parser_parse_with_options(parser, nullptr, TSInput{&input, read_line, TSInputEncodingUTF8, nullptr},
                                     TSParseOptions{nullptr, parse_must_stop});
    memory.stop_counting();
    if (tree == nullptr) return {false, memory.work()};
    visit(ts_tree_root_node(tree));
    ts_tree_delete(tree);
    ts_parser_delete(parser);
    return {true, memory.work()};
  } catch (const WorkBudgetSpent&) {
    return {false, memory.work()};
  }
}

}  // namespace quillon::command
