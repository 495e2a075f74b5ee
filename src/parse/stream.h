// The streaming parse behind stream_parse: two bounded channels of k slots
// (k = max(prefetch, 1)) -- permits that keep at most k files of the stream
// in work, and results that hold at most k finished batches -- and one
// detached producer thread that runs the per-file work for every path on
// the parse pool and then drops its ends, which ends the stream.
//
// No Python here. The returned Receiver is the stream's only receiving
// end; releasing it stops nothing: the files are still read and parsed and
// their batches dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "parse/file_parse.h"
#include "parse/filter_spec.h"
#include "support/channel.h"

namespace quillon::parse {

// Starts the stream. Throws std::bad_alloc / std::length_error when the k
// slots cannot be had, and std::runtime_error("failed to spawn thread: ...")
// when the producer thread cannot be started; nothing is left running then.
Receiver<ParseBatch> start_stream(std::vector<PathItem> paths, std::uint64_t prefetch,
                                  std::shared_ptr<const FilterSpec> filter);

}  // namespace quillon::parse
