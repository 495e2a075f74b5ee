// GcPause: keeps the interpreter's cyclic garbage collector from running
// while one call builds a large tree of new objects.
//
//   GcPause pause;          // collector off, unless it was off already
//   ... build objects ...   // back to the caller's setting when `pause` ends
//
// A build of many container objects otherwise triggers collections that
// walk the young objects again and again, although none of them can be
// garbage yet. The collector is switched back on only when this pause
// switched it off, so a caller's gc.disable() is kept. The setting is the
// interpreter's; needs the interpreter lock at both ends, counted by the
// call guard (gil.h). A thread that runs while the lock is released in
// between (a first class lookup) sees the collector off for that moment.
#pragma once

#include "python/gil.h"
#include "python/py.h"

namespace quillon::py {

class GcPause {
 public:
  GcPause() : was_enabled_(PyGC_Disable() == 1) {}
  // Not on the unwind of a thread that the interpreter ends while it shuts
  // down (see without_gil): that thread does not hold the lock.
  ~GcPause() {
    if (was_enabled_ && holds_gil() && !interpreter_finalizing()) PyGC_Enable();
  }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

 private:
  bool was_enabled_;
};

}  // namespace quillon::py
