// The prefix of one simple command: its program, or for a multi-level tool
// the tool and its sub-command, once wrapper commands with their options
// are stripped.
//
//   SimpleCommand cmd{"sudo", {"-E", "git", "push"}};
//   command_prefix(cmd);   // "git push"
//
// Pure functions over texts, any thread, no interpreter lock. The leading
// assignment pattern is compiled on the first use in a process, shared
// read-only by all threads, and never destroyed (work may still use it
// while the process exits).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::command {

// One simple command found in a syntax tree: the program name (empty when
// none was found) and the arguments, in source order. The texts are views
// into the command line, valid while it lives.
struct SimpleCommand {
  std::string_view name;
  std::vector<std::string_view> args;
};

// The prefix of `command`, or none (no name, an empty program word, or
// nothing left after a wrapper). Throws std::runtime_error("assignment
// regex") if the assignment pattern does not compile, which no input can
// cause.
std::optional<std::string> command_prefix(const SimpleCommand& command);

// Whether `token` starts with a variable assignment ('X=1'): one or more
// Unicode word characters, then "=".
bool is_assignment(std::string_view token);

}  // namespace quillon::command
