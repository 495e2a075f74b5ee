// The exit gate: work that may still be running on some thread while the
// process exits, and that uses static objects of a library, passes through
// it.
//
//   ExitGate::Pass pass;
//   if (!pass) return;                   // the process is exiting: give up
//   ... parse, checking ExitGate::closing() between lines ...
//
// exit() destroys static objects (simdjson's implementation objects, for
// one) while threads that nobody joins -- the parse pool's workers, Python
// daemon threads inside a call that released the interpreter lock -- may
// still be using them. close() shuts the gate and waits until no thread is
// inside; work that is inside checks closing() often enough to leave soon.
// The Python module calls close() when the interpreter finalises, before
// exit() begins; for other hosts a library's code registers it as an exit
// handler by calling close_before_statics_made_so_far() once its own
// statics exist (exit handlers run before the destructors of statics
// constructed earlier).
//
// Work inside the gate must never wait on anything that exit could leave
// waiting (a channel, a lock another gated thread holds, file input that may
// never come). Thread-safe; the gate is reopened in the child of a fork.
#pragma once

namespace quillon::exit_gate {

// A pass through the gate for one piece of work: true unless the process
// is exiting, in which case the work must not start.
class Pass {
 public:
  Pass();
  ~Pass();
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;
  explicit operator bool() const { return entered_; }

 private:
  bool entered_;
};

// Whether the process has begun to exit; work inside should stop early.
bool closing();

// Shuts the gate for good (in this process) and waits until no work is
// inside. Idempotent; any thread but one inside the gate.
void close();

// Registers an exit handler that closes the gate and waits for the work
// inside. Call it, once, after the statics of a library used inside the
// gate have been made; calling it again for another library is cheap.
void close_before_statics_made_so_far();

}  // namespace quillon::exit_gate
