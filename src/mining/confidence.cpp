/*
 * Turns the confidence stages of a mining spec from JSON into typed ConfStage values and applies
 * them to a Signal. parse_conf_stages checks the `stages` array and its size, then hands each
 * element to parse_conf_stage, which reads `ignore_case` and `kind` and lets stage_of_kind read
 * that kind's members in a fixed order, `reason` last. One PatternBudget is charged by every
 * expression compiled from the same spec, so the whole list shares its limit. calibrate_signal
 * makes two passes: a matching NoiseIfStructural stage replaces the signal outright; otherwise
 * every stage is applied in list order, sharing one lazily computed word count.
 */
#include "mining/confidence.h"

#include <algorithm>
#include <utility>

#include "mining/names.h"
#include "support/words.h"

namespace quillon::mining {

namespace {

// Builds the member error text, e.g. rule "float" and key "band" give "conf stage missing float
// 'band'".
std::string missing(std::string_view rule, std::string_view key) {
  std::string text = "conf stage missing ";
  text.append(rule).append(" '").append(key).append("'");
  return text;
}

// The expression of a stage with groups: the `groups` array, compiled with
// the stage's `ignore_case` flag and charged to the spec's budget.
Result<Regex, std::string> stage_regex(json::JsonView element, bool ignore_case, PatternBudget& budget) {
  // A stage without a usable `groups` array fails here, before anything is compiled or charged to
  // the budget.
  QUILLON_ASSIGN(json::JsonView groups, conf_stage_groups(element));
  return build_budgeted_group_regex(groups, ignore_case, budget);
}

// The stage of `rule` with the `reason` member, which every kind reads last.
template <class Rule>
Result<ConfStage, std::string> with_reason(json::JsonView e, Rule rule) {
  // Because `reason` is read after the kind's own members, a stage lacking both reports the
  // member, not the reason.
  QUILLON_ASSIGN(std::string reason, conf_stage_string(e, "reason"));
  return ConfStage{std::move(rule), std::move(reason)};
}

// Kind names are compared exactly, so case matters. Members are read in the order below and the
// first failure decides the error. The expression stages compile their regex before reading
// `delta`, so a stage that later fails on a number has already been charged to the budget.
Result<ConfStage, std::string> stage_of_kind(std::string_view kind, json::JsonView e, bool ignore_case,
                                             PatternBudget& budget) {
  if (kind == "Base") {
    QUILLON_ASSIGN(double band, conf_stage_float(e, "band"));
    return with_reason(e, BaseStage{band});
  }
  if (kind == "DemoteIfShort") {
    // `max_words` must be a non-negative integer; the BumpIfProximate `within` below is read
    // signed and may be negative.
    QUILLON_ASSIGN(std::uint64_t max_words, conf_stage_unsigned(e, "max_words"));
    QUILLON_ASSIGN(double delta, conf_stage_float(e, "delta"));
    return with_reason(e, DemoteIfShortStage{max_words, delta});
  }
  if (kind == "DemoteIfHedged") {
    QUILLON_ASSIGN(Regex regex, stage_regex(e, ignore_case, budget));
    QUILLON_ASSIGN(double delta, conf_stage_float(e, "delta"));
    return with_reason(e, DemoteIfHedgedStage{std::move(regex), delta});
  }
  if (kind == "BumpIfProximate") {
    QUILLON_ASSIGN(std::int64_t within, conf_stage_signed(e, "within"));
    QUILLON_ASSIGN(double delta, conf_stage_float(e, "delta"));
    return with_reason(e, BumpIfProximateStage{within, delta});
  }
  if (kind == "BumpIfSubstantive") {
    QUILLON_ASSIGN(Regex regex, stage_regex(e, ignore_case, budget));
    QUILLON_ASSIGN(double delta, conf_stage_float(e, "delta"));
    // BumpIfSubstantive reads `delta` before `min_words`, unlike the order of its struct fields.
    QUILLON_ASSIGN(std::uint64_t min_words, conf_stage_unsigned(e, "min_words"));
    return with_reason(e, BumpIfSubstantiveStage{std::move(regex), delta, min_words});
  }
  if (kind == "NoiseIfStructural") {
    QUILLON_ASSIGN(Regex regex, stage_regex(e, ignore_case, budget));
    QUILLON_ASSIGN(double band, conf_stage_float(e, "band"));
    return with_reason(e, NoiseIfStructuralStage{std::move(regex), band});
  }
  // Reached also for a kind spelled with other letter case; `ignore_case` has been read but has no
  // effect here.
  return Err{"unknown conf stage kind: " + std::string(kind)};
}

// The word count of one text, counted at most once however many stages ask.
class LazyWordCount {
 public:
  explicit LazyWordCount(std::string_view text) : text_(text) {}
  // A separate flag marks the count as taken, since zero is a valid word count and cannot serve as
  // the "not yet counted" mark.
  std::uint64_t get() {
    if (!counted_) {
      count_ = words::word_count(text_);
      counted_ = true;
    }
    return count_;
  }

 private:
  std::string_view text_;
  bool counted_ = false;
  std::uint64_t count_ = 0;
};

// Merges several lambdas into one callable so std::visit can take one handler per variant
// alternative; the deduction guide below lets the lambdas' types be inferred.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// Accepts any JSON number, integer or fractional.
Result<double, std::string> conf_stage_float(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> value = object.get(key);
  if (!value || !value->is_number()) return Err{missing("float", key)};
  return *value->as_f64();
}

// Only a number of the NonNegative type passes; every other number fails with the same "int"
// message as an absent member.
Result<std::uint64_t, std::string> conf_stage_unsigned(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> value = object.get(key);
  if (!value || !value->is_number()) return Err{missing("int", key)};
  const json::Number number = value->number();
  if (number.type != json::Number::Type::NonNegative) return Err{missing("int", key)};
  return number.u;
}

// No kind check comes first: an absent member and any value for which as_i64 gives nothing both
// fail with the "int" message.
Result<std::int64_t, std::string> conf_stage_signed(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> value = object.get(key);
  const std::optional<std::int64_t> number = value ? value->as_i64() : std::nullopt;
  if (!number) return Err{missing("int", key)};
  return *number;
}

// Only the array kind is checked; its elements are left to the regex builder.
Result<json::JsonView, std::string> conf_stage_groups(json::JsonView object) {
  const std::optional<json::JsonView> value = object.get("groups");
  if (!value || !value->is_array()) return Err{missing("array", "groups")};
  return *value;
}

// The result owns a copy of the text, not a view into the document.
Result<std::string, std::string> conf_stage_string(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> value = object.get(key);
  if (!value || !value->is_string()) return Err{missing("string", key)};
  return std::string(value->string());
}

// Only a JSON true turns case folding on; absent, false, or any other value such as 1 or "yes"
// leaves it off. The kind is checked before any member of it.
Result<ConfStage, std::string> parse_conf_stage(json::JsonView element, PatternBudget& budget) {
  const std::optional<json::JsonView> flag = element.get("ignore_case");
  const bool ignore_case = flag && flag->is_true();
  const std::optional<json::JsonView> kind = element.get("kind");
  if (!kind || !kind->is_string()) return Err{std::string("conf stage missing 'kind'")};
  return stage_of_kind(kind->string(), element, ignore_case, budget);
}

// The size bound is checked before any element is parsed, so a list of 1001 stages fails without
// compiling or charging anything.
Result<ConfStages, std::string> parse_conf_stages(json::JsonView object, PatternBudget& budget) {
  const std::optional<json::JsonView> stages = object.get("stages");
  if (!stages || !stages->is_array()) return Err{std::string("confidence spec missing 'stages' array")};
  if (stages->size() > MAX_CONF_STAGES) {
    return Err{"confidence spec has more than " + std::to_string(MAX_CONF_STAGES) + " stages"};
  }
  ConfStages out;
  out.reserve(stages->size());
  for (const json::JsonView element : stages->elements()) {
    QUILLON_ASSIGN(ConfStage stage, parse_conf_stage(element, budget));
    out.push_back(std::move(stage));
  }
  return out;
}

// Example: 0.9 + 0.3 clamps to 1.0 and 0.2 - 0.5 clamps to 0.0. The reason is appended even when
// clamping leaves the confidence unchanged.
Signal bump_signal(Signal signal, std::string_view reason, double delta) {
  signal.confidence = std::min(1.0, std::max(0.0, signal.confidence + delta));
  signal.reasons.emplace_back(reason);
  return signal;
}

// The first pass looks only for noise stages: the earliest matching one drops every reason
// gathered so far, and no later stage of either pass runs. In the second pass a Base stage sets
// the confidence absolutely, so deltas applied before it are lost while their reasons stay in the
// list.
Signal calibrate_signal(const ConfStages& stages, std::string_view text, std::uint64_t event_index,
                        std::optional<std::uint64_t> trigger, Signal signal) {
  for (const ConfStage& stage : stages) {
    const auto* noise = std::get_if<NoiseIfStructuralStage>(&stage.rule);
    if (noise != nullptr && noise->regex.is_match(text)) {
      return Signal{{stage.reason}, noise->band, signal.durable};
    }
  }
  // The word count is taken only if a BumpIfSubstantive or DemoteIfShort stage is reached, and at
  // most once.
  LazyWordCount words(text);
  for (const ConfStage& stage : stages) {
    std::visit(Overloaded{
                   [&](const BaseStage& s) {
                     signal.confidence = s.band;
                     signal.reasons.push_back(stage.reason);
                   },
                   [&](const BumpIfSubstantiveStage& s) {
                     // The count must be strictly above `min_words`, and the stage fires only when
                     // the expression finds no match.
                     if (words.get() > s.min_words && !s.regex.is_match(text)) {
                       signal = bump_signal(std::move(signal), stage.reason, s.delta);
                     }
                   },
                   [&](const DemoteIfHedgedStage& s) {
                     if (s.regex.is_match(text)) signal = bump_signal(std::move(signal), stage.reason, s.delta);
                   },
                   [&](const DemoteIfShortStage& s) {
                     // Inclusive bound: with `max_words` 3, a three-word text is demoted. `delta`
                     // is added as given, so its sign comes from the spec.
                     if (words.get() <= s.max_words) signal = bump_signal(std::move(signal), stage.reason, s.delta);
                   },
                   [&](const BumpIfProximateStage& s) {
                     // The distance is taken as a signed difference, so a
                     // trigger after the event counts as near.
                     if (trigger && static_cast<std::int64_t>(event_index - *trigger) <= s.within) {
                       signal = bump_signal(std::move(signal), stage.reason, s.delta);
                     }
                   },
                   [](const NoiseIfStructuralStage&) {},
               },
               stage.rule);
  }
  return signal;
}

Signal calibrated_signal(const ConfStages& stages, std::string_view text, std::string_view reason) {
  // Passes event index 0 and no trigger, so BumpIfProximate stages never fire for these signals.
  return calibrate_signal(stages, text, 0, std::nullopt, Signal{{std::string(reason)}, CALIBRATED_START, true});
}

// Builds the signal directly; no stage is applied.
Signal low_signal(std::string_view reason) { return Signal{{std::string(reason)}, LOW, true}; }

}  // namespace quillon::mining
