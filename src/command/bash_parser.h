// Parsing one command line with the bash grammar of tree-sitter, on the
// calling thread's own parser.
//
//   BashTree tree = parse_bash_line("git status && ls");
//   if (tree) collect_simple_commands(ts_tree_root_node(tree.get()), line, commands);
//
// Every thread gets one tree-sitter parser, set to the bash grammar, on its
// first parse; it is used only by that thread and deleted when the thread
// ends. Each parse starts from scratch. The tree owns its nodes and is
// deleted with the BashTree; it may be read and dropped on any thread.
//
// Bounded work: tree-sitter's error recovery takes time that grows faster
// than the line on some malformed input (tens of seconds for 100 kB of
// unbalanced constructs), so a parse is abandoned once it has used
// kParseBudgetBase + kParseBudgetPerByte x line length of the thread's
// processor time, or when the process begins to exit; the line then has no
// tree. Ordinary lines parse in well under a microsecond per byte.
#pragma once

#include <tree_sitter/api.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quillon::command {

inline constexpr std::chrono::nanoseconds kParseBudgetBase = std::chrono::seconds(1);
inline constexpr std::chrono::nanoseconds kParseBudgetPerByte = std::chrono::microseconds(10);

struct BashTreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using BashTree = std::unique_ptr<TSTree, BashTreeDeleter>;

// The syntax tree of `line` (UTF-8; other bytes are read as the grammar's
// lexer reads them), or none when the parse was abandoned or the line is
// longer than the 4 GiB that tree-sitter's offsets can address. Throws
// std::runtime_error("load bash grammar") when the grammar's language ABI
// is one this runtime cannot load, which no input can cause. (tree-sitter
// ends the process when it cannot allocate, as it does everywhere.)
BashTree parse_bash_line(std::string_view line);

// Whether this tree-sitter runtime loads grammars of language ABI `version`
// (13 to 15).
bool bash_abi_supported(std::uint32_t version);

}  // namespace quillon::command
