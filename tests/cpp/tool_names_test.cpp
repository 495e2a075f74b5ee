// Tool-name set membership with the MCP rule.
#include "mining/tool_names.h"

#include <gtest/gtest.h>

namespace quillon::mining {
namespace {

TEST(ToolNameInSet, ExactOrThePlainToolOfAnMcpName) {
  struct Case {
    const char* name;
    StringSet set;
    bool expected;
  };
  const Case cases[] = {
      {"Write", {"Write"}, true},
      {"mcp__ide__Write", {"Write"}, true},
      {"mcp__a__b__c", {"b__c"}, true},  // the tool part starts after the first "__"
      {"mcp__a__b__c", {"c"}, false},
      {"mcp__srv", {"srv"}, false},      // no tool part: only the whole name counts
      {"mcp__srv", {"mcp__srv"}, true},
      {"mcp__", {""}, false},
      {"mcp__", {"mcp__"}, true},
      {"mcp____", {""}, true},           // an empty server and an empty tool
      {"mcp__ide__Write", {"mcp__ide__Write"}, true},
      {"", {}, false},                   // an empty set never matches
      {"Write", {}, false},
      {"Write", {"write"}, false},       // no case folding
      {"MCP__ide__Write", {"Write"}, false},
      {"xmcp__ide__Write", {"Write"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool_name_in_set(c.name, c.set), c.expected);
  }
}

}  // namespace
}  // namespace quillon::mining
