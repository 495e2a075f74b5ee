/*
 * Matches a tool name against a set directly or, for "mcp__" names, by the part after the server
 * name.
 */
#include "mining/tool_names.h"

namespace quillon::mining {

bool tool_name_in_set(std::string_view name, const StringSet& set) {
  if (set.empty()) return false;
  if (set.contains(name)) return true;
  constexpr std::string_view kMcp = "mcp__";
  if (!name.starts_with(kMcp)) return false;
  const std::string_view rest = name.substr(kMcp.size());
  // Only the first "__" splits: "mcp__a__b__c" looks up "b__c".
  const std::size_t sep = rest.find("__");
  if (sep == std::string_view::npos) return false;
  return set.contains(rest.substr(sep + 2));
}

}  // namespace quillon::mining
