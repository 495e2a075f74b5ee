// Reading the lines of one whole transcript on several threads at once.
//
//   event::EntryList entries;
//   auto read = read_lines_in_runs(bytes, entries);   // as parse::parse_transcript_lines(parser, bytes, entries,
//   nullptr)
//
// The bytes are cut into runs of whole lines (only after a "\n"), at least
// `min_run_bytes` each; every run is read by parse::parse_transcript_lines
// with a parser of its own, and the runs' entries are joined in file
// order. The outcome is the one of a single pass over the file: the same
// entries, or the error of the first rejected line in file order.
//
// Threads: the calling thread reads the first run; helper threads, started
// by the call and joined before it returns, read the others. All calls of
// the process share one budget of reading threads, half the processors
// this process may run on; a call's own thread always reads and counts,
// and helpers are started only while the budget has room, so concurrent
// probes read one thread each instead of crowding the machine. A helper
// that cannot be started leaves its run to the calling thread. Every
// reading thread passes the exit gate (exit_gate.h) itself. Allocates;
// throws std::bad_alloc (from any of the threads) when memory runs out.
#pragma once

#include <cstddef>
#include <vector>

#include "event/read_error.h"
#include "event/records.h"
#include "parse/file_parse.h"
#include "support/result.h"

namespace quillon::activity {

// Runs shorter than this are not worth a thread.
inline constexpr std::size_t kMinRunBytes = std::size_t{1} << 20;

// Appends the entries of every line of `bytes` to `entries`, which must be
// empty. True when every line was read; false when the process began to
// exit meanwhile (the entries are then incomplete); the reader's error of
// the first rejected line otherwise.
Result<bool, event::ReadError> read_lines_in_runs(const parse::FileBytes& bytes,
                                                  event::EntryList& entries,
                                                  std::size_t min_run_bytes = kMinRunBytes);

}  // namespace quillon::activity
