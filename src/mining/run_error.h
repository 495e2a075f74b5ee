// Why a mining run stopped.
//
//   Status step = sink.emit(event);
//   if (!step.ok()) return step;   // the run ends with the first error
//
// The mining core calls back into its host (the binding layer) for two
// things: to hand over each mined event and to run review formats that the
// caller implemented. When the host's code fails, its error travels back
// through the run untouched, as a `HostError` whose meaning only the host
// knows; errors of the core's own are texts. A RunError owns what it holds
// and is moved, never copied; a host error must be released where the host
// allows it (for the binding layer: with the interpreter lock held, which
// the whole mining call holds).
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "support/result.h"

namespace quillon::mining {

// An error raised by the host's own code, opaque to the core.
class HostError {
 public:
  virtual ~HostError() = default;
};

// A text of the core (the mining call raises it as ValueError), or an error
// of the host.
using RunError = std::variant<std::string, std::unique_ptr<HostError>>;

// The outcome of one step of a run that returns nothing.
using Status = Result<std::monostate, RunError>;

inline Status ok_status() { return std::monostate{}; }

}  // namespace quillon::mining
