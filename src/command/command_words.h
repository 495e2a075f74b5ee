// The fixed words of command-prefix extraction: commands that only wrap
// another command, tools whose prefix includes their subcommand, the
// separators of a command list, and the shape of a leading variable
// assignment. Published unchanged by embedded_literals(). Constants, and
// the one way they are looked up.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace quillon::command {

// Commands that run the command after their own options ('sudo git push').
inline constexpr std::array<std::string_view, 10> WRAPPER_COMMANDS = {
    "command", "doas", "env", "exec", "nice", "nohup", "sudo", "time", "timeout", "xargs"};

// Tools whose prefix is the tool and its first non-option word ('git push').
inline constexpr std::array<std::string_view, 18> MULTI_LEVEL_TOOLS = {
    "aws", "brew", "cargo", "docker", "gcloud", "gh", "git", "go", "jj",
    "kubectl", "npm", "npx", "pip", "pnpm", "terraform", "uv", "uvx", "yarn"};

// The separators between the commands of a list.
inline constexpr std::array<std::string_view, 5> COMPOUND_OPS = {"&", "&&", ";", "|", "||"};

// A variable assignment in front of a command ('X=1 make'); a word
// character is any Unicode word character.
inline constexpr std::string_view ASSIGNMENT_PATTERN = R"(^\w+=)";

// Whether `word` is one of `words`; exact and case-sensitive.
template <std::size_t N>
constexpr bool is_one_of(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

}  // namespace quillon::command
