// The simple commands of a bash syntax tree, in tree order.
//
//   std::vector<SimpleCommand> commands;
//   collect_simple_commands(ts_tree_root_node(tree), line, commands);
//
// Lists, pipelines and the program are searched for commands with their
// separators left out; a command contributes its name and its word-like
// arguments, and nothing inside it is searched further (a command
// substitution in an argument adds no command); a redirected statement is
// searched without its file redirections; every other node is searched
// through all of its children. The walk keeps its own stack, so a deeply
// nested tree costs heap memory, never call-stack depth.
//
// The texts are views into `line` (the text the tree was parsed from),
// valid while it lives. Any thread; the tree is only read.
#pragma once

#include <tree_sitter/api.h>

#include <string_view>
#include <vector>

#include "command/command_prefix.h"

namespace quillon::command {

// Appends the simple commands under `node` to `out`.
void collect_simple_commands(TSNode node, std::string_view line, std::vector<SimpleCommand>& out);

// The text of `node`: its bytes of `line`, the empty text when they are not
// valid UTF-8; a "string" or "raw_string" node loses the quotes around it
// when it begins and ends with the same quote character.
std::string_view node_text(TSNode node, std::string_view line);

}  // namespace quillon::command
