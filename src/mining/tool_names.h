// Whether a tool use belongs to a set of tool names.
//
//   tool_name_in_set("mcp__ide__Write", {"Write"})   // true
//
// A tool that an MCP server provides is named "mcp__{server}__{tool}" in
// transcripts; a set that names the plain tool matches such a name too.
// Byte-exact (no case folding). Pure: any thread, with or without the
// interpreter lock; at most two set lookups and one substring search.
#pragma once

#include <string_view>

#include "support/string_set.h"

namespace quillon::mining {

// True when `name` is in `set`, or when it is "mcp__" + server + "__" +
// tool and the part after the first "__" following "mcp__" is in `set`.
// Never true for an empty set.
bool tool_name_in_set(std::string_view name, const StringSet& set);

}  // namespace quillon::mining
