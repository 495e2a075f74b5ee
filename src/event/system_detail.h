// Reading the typed detail of a system entry from its `subtype` and the
// keys that go with it. Reading never fails: every key is optional and an
// unknown subtype keeps a copy of the whole entry.
//
// Stateless free functions; any thread, without the Python interpreter lock.
#pragma once

#include <optional>

#include "event/records.h"
#include "support/json_value.h"

namespace quillon::event {

// The detail of the system entry `entry` (the whole transcript line). The
// result owns everything it holds and outlives `entry`'s document.
SystemDetail read_system_detail(json::JsonView entry);

// One element of a stop-hook summary's `hookInfos`: a HookInfo when the
// element is an object with a string `command`, nothing otherwise.
std::optional<HookInfo> parse_hook_info(json::JsonView element);

}  // namespace quillon::event
