// How sure the miner is that an event is real feedback: the `Signal` every
// mined event carries, the confidence stages of a mining spec that shape it,
// and the builders the detectors start from.
//
//   auto stages = parse_conf_stages(spec_object);        // {"stages": [...]}
//   if (!stages.ok()) return stages.error();             // raised as ValueError
//   Signal s = calibrated_signal(*stages, text, "embedded_text");
//
// A stage list is read once per mining call and is read-only afterwards;
// its compiled expressions may be searched from any thread. Signals are
// plain values. Nothing here touches Python; everything may allocate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "mining/pattern_budget.h"
#include "support/json_value.h"
#include "support/regex.h"
#include "support/result.h"

namespace quillon::mining {

// The confidence of one mined event: the reasons in the order they were
// added, the confidence, and whether the signal is durable (every signal the
// system builds is). A plain value that owns its reasons.
struct Signal {
  std::vector<std::string> reasons;
  double confidence = 0.0;
  bool durable = true;

  friend bool operator==(const Signal&, const Signal&) = default;
};

// Where every calibrated signal starts; not published.
inline constexpr double CALIBRATED_START = 0.5;

// The most stages a list may hold. Every stage that fires adds a reason to
// the event, and every event carries its reasons to Python: with no bound a
// spec of a few megabytes would make each mined event hold a hundred
// thousand strings. Realistic lists hold a handful.
inline constexpr std::size_t MAX_CONF_STAGES = 1000;

// The six kinds of confidence stage. The stages with an expression own one
// compiled Regex built from their `groups` and `ignore_case`.
struct BaseStage {
  double band = 0.0;
};
struct BumpIfSubstantiveStage {
  Regex regex;
  double delta = 0.0;
  std::uint64_t min_words = 0;
};
struct DemoteIfHedgedStage {
  Regex regex;
  double delta = 0.0;
};
struct DemoteIfShortStage {
  std::uint64_t max_words = 0;
  double delta = 0.0;
};
struct BumpIfProximateStage {
  std::int64_t within = 0;
  double delta = 0.0;
};
struct NoiseIfStructuralStage {
  Regex regex;
  double band = 0.0;
};

// One confidence stage: its rule and the reason it adds when it fires.
// Owns its texts; read-only once built, shareable between threads.
struct ConfStage {
  std::variant<BaseStage, BumpIfSubstantiveStage, DemoteIfHedgedStage, DemoteIfShortStage, BumpIfProximateStage,
               NoiseIfStructuralStage>
      rule;
  std::string reason;
};

using ConfStages = std::vector<ConfStage>;

// Reads the `stages` array of `object` (a `user_message` or `calibrated`
// object of the mining spec), element by element; the first failing element
// decides the error and nothing is returned with it. Errors:
// "confidence spec missing 'stages' array", "confidence spec has more than
// 1000 stages" (before any stage is read) and those of parse_conf_stage.
// Every compiled expression is charged to `budget`; one that exceeds it is
// refused like a pattern the engine refuses.
Result<ConfStages, std::string> parse_conf_stages(json::JsonView object, PatternBudget& budget);

// Reads one element of a `stages` array: `ignore_case`, `kind`, then the
// members of that kind in their fixed order. Errors: "conf stage missing
// 'kind'", "unknown conf stage kind: {kind}", the member errors below and
// "invalid regex {pattern}: {message}".
Result<ConfStage, std::string> parse_conf_stage(json::JsonView element, PatternBudget& budget);

// Member readers shared with the review formats. A member that is absent or
// of another JSON kind fails with "conf stage missing float '{key}'",
// "conf stage missing int '{key}'", "conf stage missing array 'groups'" or
// "conf stage missing string '{key}'".
Result<double, std::string> conf_stage_float(json::JsonView object, std::string_view key);
Result<std::uint64_t, std::string> conf_stage_unsigned(json::JsonView object, std::string_view key);
Result<std::int64_t, std::string> conf_stage_signed(json::JsonView object, std::string_view key);
// The `groups` array of `object` (a view into the same document).
Result<json::JsonView, std::string> conf_stage_groups(json::JsonView object);
Result<std::string, std::string> conf_stage_string(json::JsonView object, std::string_view key);

// Applies `stages` to `signal` for `text`: the first NoiseIfStructural stage
// whose expression matches replaces the signal with its band and reason
// (keeping the durable flag); otherwise every stage is applied in order.
// `event_index` and `trigger` (the index of the assistant entry the event
// answers) serve the BumpIfProximate stages, which never fire without a
// trigger.
Signal calibrate_signal(const ConfStages& stages, std::string_view text, std::uint64_t event_index,
                        std::optional<std::uint64_t> trigger, Signal signal);

// {[reason], 0.5, durable} calibrated by `stages` for `text`, without a
// trigger.
Signal calibrated_signal(const ConfStages& stages, std::string_view text, std::string_view reason);

// {[reason], LOW, durable}; no stages.
Signal low_signal(std::string_view reason);

// Adds `delta` to the confidence, clamped to [0, 1], and appends `reason`.
Signal bump_signal(Signal signal, std::string_view reason, double delta);

}  // namespace quillon::mining
