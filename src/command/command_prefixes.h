// Command prefixes: shell command lines reduced to the prefixes of their
// simple commands, parsed with the bash grammar.
//
//   command_prefixes({"cd repo && npm test | tee log.txt", "sudo -E git push"});
//   // {{"cd", "npm test", "tee"}, {"git push"}}
//
// A prefix is a command's program name, or for a multi-level tool the tool
// and its sub-command ('git status'), after wrapper commands such as sudo
// or timeout with their options are stripped (command_prefix.h). A line
// that the grammar cannot parse cleanly still gives the commands it can
// find; a line whose parse is abandoned (bash_parser.h) gives none.
//
// command_prefixes runs the lines in parallel on the default worker pool
// (worker_pool.h) and blocks the calling thread until all are done; the
// results keep input order. The caller keeps ownership of the lines, which
// must not change meanwhile. Any thread may call, several at once; none
// needs the interpreter lock, and the caller must not be a worker of the
// default pool. Work that is under way when the process begins to exit
// stops early (exit_gate.h) and its lines give no prefixes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quillon::command {

// The prefixes of every line, one list per line in input order, each in
// tree order with duplicates kept. Throws what the pool or a parse throws
// (std::runtime_error for an internal failure, std::bad_alloc).
std::vector<std::vector<std::string>> command_prefixes(const std::vector<std::string>& lines);

// The prefixes of one line, parsed on the calling thread.
std::vector<std::string> line_prefixes(std::string_view line);

}  // namespace quillon::command
