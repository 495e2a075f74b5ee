// A set of owned texts compared by their bytes, whose lookups take string
// views without building a string:
//
//   StringSet tools = {"Bash", "Edit"};
//   bool known = tools.contains(std::string_view(name));
//
// A plain value: owns its strings, may be moved between threads and read by
// many threads at once once built.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quillon {

// Hash of texts that also accepts string views.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

using StringSet = std::unordered_set<std::string, StringHash, std::equal_to<>>;

}  // namespace quillon
