#include "activity/probe_tool_sets.h"

#include <atomic>
#include <span>

namespace quillon::activity {

namespace {

StringSet set_of(std::span<const std::string_view> names) {
  StringSet set;
  for (std::string_view name : names) set.emplace(name);
  return set;
}

// Built without a lock: racing first users each build a set and one of
// them wins; the losers drop theirs. The winner is never destroyed, so
// threads still probing while the process exits never see it go. Constant
// initialisation leaves nothing that a fork could copy half-built.
const StringSet& shared_set(std::atomic<const StringSet*>& cell, std::span<const std::string_view> names) {
  const StringSet* current = cell.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  auto* built = new StringSet(set_of(names));
  if (cell.compare_exchange_strong(current, built, std::memory_order_acq_rel, std::memory_order_acquire)) return *built;
  delete built;
  return *current;
}

constinit std::atomic<const StringSet*> background_cell{nullptr};
constinit std::atomic<const StringSet*> subagent_cell{nullptr};

}  // namespace

StringSet default_waiting_tools() { return set_of(DEFAULT_WAITING_TOOLS); }

StringSet default_human_facing_tools() { return set_of(DEFAULT_HUMAN_FACING_TOOLS); }

const StringSet& background_tool_names() { return shared_set(background_cell, BACKGROUND_TOOL_NAMES); }

const StringSet& subagent_tool_names() { return shared_set(subagent_cell, SUBAGENT_TOOL_NAMES); }

}  // namespace quillon::activity
