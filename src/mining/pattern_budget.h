// What the compiled expressions of one spec may cost together.
//
//   PatternBudget budget;                       // one per spec being read
//   if (!budget.charge(regex)) return Err{"invalid regex " + regex.pattern() + ": " + PatternBudget::kRefusal};
//   QUILLON_ASSIGN(Regex re, build_budgeted_group_regex(groups, ignore_case, budget));
//
// Each expression is bounded on its own by the engine's program budget, but
// a spec may hold any number of them, and their programs stay in memory
// for the whole call (tens of bytes per instruction). A spec is therefore
// refused once its expressions together exceed kMaxInstructions, with the
// engine's own text for a pattern too large: reading any spec then takes
// bounded time and memory. A plain counter owned by one spec reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "parse/pattern_builders.h"
#include "support/json_value.h"
#include "support/regex.h"
#include "support/result.h"

namespace quillon::mining {

class PatternBudget {
 public:
  // About 2 million instructions: far above any realistic spec (a list of
  // ten thousand keywords compiles to a few thousand).
  static constexpr std::size_t kMaxInstructions = std::size_t{1} << 21;
  static constexpr std::string_view kRefusal = "pattern too large - compile failed";

  // Adds `regex`'s program to the total; false once the total exceeds the
  // budget (and for every later charge).
  bool charge(const Regex& regex) {
    used_ += regex.program_size();
    return used_ <= kMaxInstructions;
  }

 private:
  std::size_t used_ = 0;
};

// build_group_regex of `groups` (an array) charged to `budget`: its error,
// or "invalid regex {pattern}: {kRefusal}" once the budget is exceeded.
inline Result<Regex, std::string> build_budgeted_group_regex(json::JsonView groups, bool ignore_case,
                                                             PatternBudget& budget) {
  QUILLON_ASSIGN(Regex regex, parse::build_group_regex(groups, ignore_case));
  if (!budget.charge(regex)) {
    return Err{"invalid regex " + regex.pattern() + ": " + std::string(PatternBudget::kRefusal)};
  }
  return regex;
}

}  // namespace quillon::mining
