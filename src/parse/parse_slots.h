// At most one file parse per usable CPU at a time, however large the pool.
//
//   { ParseSlot slot; /* parse one file's bytes */ }
//
// The pool has more threads than CPUs so that reading files from a slow
// disk overlaps with parsing; the parses themselves only need CPUs, and
// more of them at once than there are CPUs only contend for the allocator
// and the caches. A thread holds a slot for the parse of one file, never
// while it reads or waits on a channel.
//
// Threads: any thread, no interpreter lock. The constructor blocks until a
// slot is free. The slots are one process-wide object, renewed in the child
// of a fork (whose other threads, and the slots they held, are gone).
#pragma once

#include <cstddef>

namespace quillon::parse {

class ParseSlot {
 public:
  ParseSlot();
  ~ParseSlot();
  ParseSlot(const ParseSlot&) = delete;
  ParseSlot& operator=(const ParseSlot&) = delete;
};

}  // namespace quillon::parse
