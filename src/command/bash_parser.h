// Parsing one command line with the bash grammar of tree-sitter, in bounded
// time.
//
//   BashTree tree = parse_bash_line("git status && ls");
//   if (tree) collect_simple_commands(ts_tree_root_node(tree.get()), line, commands);
//
// Every thread gets one tree-sitter parser, set to the bash grammar, on its
// first parse; it is used only by that thread and deleted when the thread
// ends. Each parse starts from scratch. The tree owns its nodes and is
// deleted with the BashTree; it may be read and dropped on any thread.
//
// Bounded time. On some malformed input tree-sitter's error recovery takes
// time that grows with the square of the line or faster (seconds for 8 kB
// of unbalanced backquotes and redirections, minutes for 100 kB of a
// pipeline that ends in an error), and not all of that work can be
// cancelled: tree-sitter asks whether to stop only between parse steps,
// while its error recovery can spend that long inside one step. So:
//   - a parse stops at the first check after it has used the parse budget
//     (kParseBudgetBase + kParseBudgetPerByte x line length) of its
//     thread's processor time, or once the process begins to exit;
//   - a line of kGuardedLineBytes or more is parsed on a thread of its own
//     while the calling thread waits at most twice the budget in wall
//     time; when that passes, the line is given up: the parse is told to
//     stop and left to end by itself, and its tree is dropped. While
//     kMaxGivenUpParses given-up parses are still running, such lines are
//     given up at once, so hostile input cannot pile up threads.
// A line that is given up, or whose parse stops, has no tree. Ordinary
// lines parse in well under a microsecond per byte, far inside the budget;
// below kGuardedLineBytes the slowest known input takes about a third of
// a second.
#pragma once

#include <tree_sitter/api.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quillon::command {

inline constexpr std::chrono::nanoseconds kParseBudgetBase = std::chrono::seconds(1);
inline constexpr std::chrono::nanoseconds kParseBudgetPerByte = std::chrono::microseconds(10);
inline constexpr std::size_t kGuardedLineBytes = 2048;
inline constexpr int kMaxGivenUpParses = 16;

struct BashTreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using BashTree = std::unique_ptr<TSTree, BashTreeDeleter>;

// The syntax tree of `line` (UTF-8; other bytes are read as the grammar's
// lexer reads them), or none when the parse stopped or was given up, or
// the line is longer than the 4 GiB that tree-sitter's offsets can
// address. Blocks the calling thread for at most about twice the budget.
// Throws std::runtime_error("load bash grammar") when the grammar's
// language ABI is one this runtime cannot load, which no input can cause,
// and std::runtime_error("failed to spawn thread: ...") when a guarded
// line's thread cannot be started. (tree-sitter ends the process when it
// cannot allocate, as it does everywhere.)
BashTree parse_bash_line(std::string_view line);

// Whether this tree-sitter runtime loads grammars of language ABI `version`
// (13 to 15).
bool bash_abi_supported(std::uint32_t version);

}  // namespace quillon::command
