// The mining spec: the JSON text that says which detectors a mining call
// runs and with which tool sets, confidence stages and review formats.
//
//   auto spec = parse_mining_spec(R"({"detectors": ["denial"], "reentry_lookback": 8,
//       "provenance": {}, "user_message": {"stages": []},
//       "calibrated": {"stages": []}, "review": {}})");
//   if (!spec.ok()) return spec.error();   // raised as ValueError
//
// The spec is read anew for every call, in a fixed order that decides which
// error a bad spec reports; nothing partial is returned. A MiningSpec owns
// everything it holds and is read-only once the call has added its callable
// review formats; its compiled expressions may be searched from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "mining/confidence.h"
#include "mining/review_spec.h"
#include "support/result.h"
#include "support/string_set.h"

namespace quillon::mining {

// The parsed spec of one mining call. Owns its sets, stage lists and
// review formats.
struct MiningSpec {
  StringSet detectors;  // as written; names other than the detectors' select nothing
  std::uint64_t reentry_lookback = 0;
  StringSet edit_tools;
  StringSet plan_tools;
  StringSet denial_excluded_tools;
  StringSet subagent_tools;  // `provenance`.`subagent_tools`
  ConfStages user_message;   // `user_message`.`stages`
  ConfStages calibrated;     // `calibrated`.`stages`
  ReviewSpec review;         // callable formats are added by the mining call
};

// Reads `spec_json`: the members `detectors`, `reentry_lookback`,
// `edit_tools`, `plan_tools`, `denial_excluded_tools`, `provenance`,
// `user_message` (and its stages), `calibrated` (and its stages), `review`
// (and its formats), in that order. The first failure is the result:
// "invalid mining spec json: {reader's message}", "mining spec missing
// '{key}'" for the required members, or an error of a stage list or of the
// review object. The spec's expressions together may compile to at most
// PatternBudget::kMaxInstructions; the one that goes beyond is refused
// like a pattern the engine refuses.
Result<MiningSpec, std::string> parse_mining_spec(std::string_view spec_json);

}  // namespace quillon::mining
