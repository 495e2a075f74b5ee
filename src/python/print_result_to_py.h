// The print-mode result as Python objects: one `PrintResult` of
// `quillon.models` from a PrintResultRecord, with its ModelUsage dict,
// Usage, InitInfo (McpServer, Plugin) and PrintMessage objects.
//
// Objects are built in a fixed order (model usage, structured output,
// permission denials, init, messages, then the scalars and PrintResult
// itself); the first failure -- a class lookup, an exception raised by a
// class, a failing store into the dict -- ends the build with that error
// and releases everything built so far. Running out of memory throws
// InternalFailure.
//
// The record is only read. Needs the interpreter lock; the only moment it
// is released is the first lookup of a class (model_classes.h).
#pragma once

#include "event/print_result.h"
#include "python/model_classes.h"

namespace quillon::py {

// The `PrintResult` object of `record`.
ObjectResult print_result_to_py(const event::PrintResultRecord& record);

}  // namespace quillon::py
