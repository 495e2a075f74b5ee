#include "python/run_error_py.h"

#include <memory>
#include <utility>

namespace quillon::py {

mining::RunError host_error(PyError error) { return std::make_unique<PyHostError>(std::move(error)); }

PyError to_py_error(mining::RunError error) {
  if (auto* text = std::get_if<std::string>(&error)) return PyError::value_error(std::move(*text));
  auto* host = dynamic_cast<PyHostError*>(std::get<std::unique_ptr<mining::HostError>>(error).get());
  // Every host error of this process is made by host_error().
  check_invariant(host != nullptr, "host errors are Python errors");
  return std::move(host->error);
}

}  // namespace quillon::py
