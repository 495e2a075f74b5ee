// The message text: Text blocks joined with one space, other kinds left out.
#include "event/message_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/json_value.h"

namespace quillon::event {
namespace {

// Empty text blocks still take their place in the join, so "a", "", "c" gives "a  c", two empty
// texts give one space and a lone empty text gives "". Blocks of every other kind are dropped
// before joining and add no separator, as the thinking and tool cases show.
TEST(MessageText, TextBlocksJoinedWithOneSpace) {
  // The fields of these blocks are arbitrary; only their kind matters, and neither adds text even
  // though the tool result carries some.
  const ToolUseBlock tool_use{"i", "Bash", json::JsonValue(), std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt};
  const ToolResultBlock tool_result{"i", "result text", false, false, std::nullopt, std::nullopt};
  struct Case {
    const char* name;
    std::vector<ContentBlock> blocks;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no blocks", {}, ""},
      {"only a tool use", {tool_use}, ""},
      {"thinking between texts", {TextBlock{"a"}, ThinkingBlock{"b"}, TextBlock{"c"}}, "a c"},
      {"empty text keeps its place", {TextBlock{"a"}, TextBlock{""}, TextBlock{"c"}}, "a  c"},
      {"one empty text", {TextBlock{""}}, ""},
      {"two empty texts", {TextBlock{""}, TextBlock{""}}, " "},
      {"other kinds first",
       {tool_result, FallbackBlock{"x", "y"}, OtherBlock{"image", json::JsonValue()},
        TextBlock{"only"}},
       "only"},
      {"other kinds between and after",
       {TextBlock{"a b"}, tool_result, TextBlock{"c"}, tool_use}, "a b c"},
  };
  // SCOPED_TRACE tags each failure with the case name, so the loop reports every failing case on
  // its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message_text(c.blocks), c.expected);
  }
}

}  // namespace
}  // namespace quillon::event
