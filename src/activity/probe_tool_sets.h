// The tool-name sets of the activity probe. Every membership test goes
// through mining::tool_name_in_set, so an MCP tool "mcp__{server}__{tool}"
// counts as its tool.
//
// The two default sets are fixed lists; a call that is given its own list
// uses exactly that list instead (see ProbeToolSets). The background and
// sub-agent sets are built once per process on first use, without a lock
// (a fork can never copy them half-built), and are read-only afterwards.
// Every function here runs on any thread, without the interpreter lock.
#pragma once

#include <array>
#include <string_view>

#include "support/string_set.h"

namespace quillon::activity {

// Tools whose use means the session waits for something outside it.
inline constexpr std::array<std::string_view, 4> DEFAULT_WAITING_TOOLS = {"Monitor", "ScheduleWakeup", "SendMessage",
                                                                          "TeamCreate"};
// Tools that wait for the human; their unanswered use is not work in flight.
inline constexpr std::array<std::string_view, 3> DEFAULT_HUMAN_FACING_TOOLS = {"AskUserQuestion", "ExitPlanMode",
                                                                               "ExitSpecMode"};
// Tools that can run in the background.
inline constexpr std::array<std::string_view, 4> BACKGROUND_TOOL_NAMES = {"Agent", "Task", "Bash", "Execute"};
// Tools that start a sub-agent.
inline constexpr std::array<std::string_view, 2> SUBAGENT_TOOL_NAMES = {"Agent", "Task"};

// The waiting and human-facing sets of one probe. Owned by the call that
// builds it; read-only while the probe runs.
struct ProbeToolSets {
  StringSet waiting;
  StringSet human_facing;
};

// A fresh set of the default waiting tools, and of the default
// human-facing tools. Allocate.
StringSet default_waiting_tools();
StringSet default_human_facing_tools();

// The process-wide background and sub-agent sets. The first call builds
// them (and may throw std::bad_alloc); the references stay valid until the
// process ends.
const StringSet& background_tool_names();
const StringSet& subagent_tool_names();

}  // namespace quillon::activity
