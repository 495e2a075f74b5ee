// Parsing one command line with the bash grammar of tree-sitter, within a
// budget of work.
//
//   BashParse parse = parse_bash_line("git status && ls", [&](TSNode root) {
//     collect_simple_commands(root, line, commands);
//   });
//   if (!parse.complete) ...  // the line gets no commands
//
// Every line gets a parser of its own, set to the bash grammar, and its
// syntax tree lives only while `visit` runs; both are deleted before the
// call returns, on the calling thread. A fresh parser per line keeps the
// work a line takes independent of what the thread parsed before (a parser
// keeps its arrays and pools from one parse to the next), so the same line
// always gets the same answer.
//
// The budget. On some malformed lines tree-sitter's error recovery takes
// time and memory that grow with the square of the line (15 kB of
// "`> x " take seconds and gigabytes). A parse is therefore charged, in
// work units that no clock or machine load changes (parse_memory.h): one
// per byte that tree-sitter allocates, block headers included (a
// reallocation counts what it adds; freeing gives nothing back), and
// kLexedByteWork per byte of the line handed to its lexer, which re-reads
// the rest of the line for every token on some inputs. A line may use
// parse_work_budget(its length) units; past that the parse is abandoned at
// once, its memory freed, and the line has no tree. The budget bounds the
// parse's memory too, since no more bytes than units are ever held. The
// commands people and agents write use a small fraction of it (the
// benchmark bench/bench_command_budget.py prints the largest share taken).
// A parse also stops once the process begins to exit.
#pragma once

#include <tree_sitter/api.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace quillon::command {

inline constexpr std::uint64_t kWorkBudgetBase = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kWorkBudgetPerByte = 2048;
inline constexpr std::uint64_t kLexedByteWork = 4;

// The work units a line of `line_bytes` bytes may use.
std::uint64_t parse_work_budget(std::size_t line_bytes);

// The outcome of one line's parse.
struct BashParse {
  // False when the parse was stopped: its budget spent, the process
  // exiting, or the line longer than the 4 GiB tree-sitter can address.
  bool complete;
  // The units counted, up to where the parse stopped.
  std::uint64_t work;
};

// Parses `line` (UTF-8; other bytes are read as the grammar's lexer reads
// them) and, when the parse completes, calls visit(root) with the root of
// its syntax tree. What `visit` throws passes through, after the tree is
// freed. Throws std::runtime_error("load bash grammar") when the grammar's
// language ABI is one this runtime cannot load, which no input can cause,
// and std::bad_alloc when memory runs out. Any thread.
BashParse parse_bash_line(std::string_view line, const std::function<void(TSNode)>& visit);

// Whether this tree-sitter runtime loads grammars of language ABI `version`
// (13 to 15).
bool bash_abi_supported(std::uint32_t version);

}  // namespace quillon::command
