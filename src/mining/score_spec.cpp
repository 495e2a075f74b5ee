/*
 * Parses a score spec's JSON text into a ScoreSpec by reading each element of its `stages` array
 * in order. read_stage switches on each stage's `kind`. The clamp and demote kinds append to
 * spec.stages in reading order, while the frustration short-circuit kind goes to a separate
 * short_circuits list. Kinds that carry patterns compile their group lists through one
 * PatternBudget shared across the whole spec. The first missing key, wrong type, unknown kind or
 * refused pattern ends parsing with a text error.
 */
#include "mining/score_spec.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "mining/pattern_budget.h"
#include "parse/pattern_builders.h"
#include "support/json_value.h"

namespace quillon::mining {

namespace {

std::string missing(std::string_view rule, std::string_view key) {
  // For example, missing("int", "to_score") gives "score stage missing int 'to_score'".
  return "score stage missing " + std::string(rule) + " '" + std::string(key) + "'";
}

Result<std::int64_t, std::string> score_stage_int(json::JsonView stage, std::string_view key) {
  const std::optional<json::JsonView> value = stage.get(key);
  // An absent key and a value that as_i64 rejects give the same error.
  const std::optional<std::int64_t> number = value ? value->as_i64() : std::nullopt;
  if (!number) return Err{missing("int", key)};
  return *number;
}

Result<json::JsonView, std::string> score_stage_array(json::JsonView stage, std::string_view key) {
  const std::optional<json::JsonView> value = stage.get(key);
  if (!value || !value->is_array()) return Err{missing("array", key)};
  return *value;
}

// The group list under `key`, compiled with the stage's `ignore_case`
// (read anew for each list, as the spec's reading order has it).
Result<Regex, std::string> stage_groups(json::JsonView stage, std::string_view key, PatternBudget& budget) {
  QUILLON_ASSIGN(json::JsonView groups, score_stage_array(stage, key));
  // Only a JSON true turns on ignore_case, and it applies to every group list of the stage.
  const std::optional<json::JsonView> flag = stage.get("ignore_case");
  return build_budgeted_group_regex(groups, flag && flag->is_true(), budget);
}

// Reads one element of `stages` into `spec`.
Result<std::monostate, std::string> read_stage(json::JsonView stage, ScoreSpec& spec, PatternBudget& budget) {
  const std::optional<json::JsonView> kind_value = stage.get("kind");
  if (!kind_value || !kind_value->is_string()) return Err{std::string("score stage missing 'kind'")};
  const std::string_view kind = kind_value->string();
  if (kind == "ResumeClamp") {
    ResumeClampStage resume;
    resume.phrases = parse::string_set_by_key(stage, "phrases");
    // longest_phrase ends as the byte length of the longest phrase, or 0 when there are none.
    for (const std::string& phrase : resume.phrases)
      resume.longest_phrase = std::max(resume.longest_phrase, phrase.size());
    // strip_trailing is set only when the member is a string; otherwise the stage keeps its
    // default.
    if (const std::optional<json::JsonView> strip = stage.get("strip_trailing"); strip && strip->is_string()) {
      resume.strip_trailing = strip->string();
    }
    QUILLON_ASSIGN(resume.to_score, score_stage_int(stage, "to_score"));
    spec.stages.emplace_back(std::move(resume));
  } else if (kind == "PositiveClamp") {
    PositiveClampStage clamp;
    QUILLON_ASSIGN(clamp.from_score, score_stage_int(stage, "from_score"));
    QUILLON_ASSIGN(clamp.to_score, score_stage_int(stage, "to_score"));
    QUILLON_ASSIGN(clamp.max_words, score_stage_int(stage, "max_words"));
    spec.stages.emplace_back(clamp);
  } else if (kind == "FrustrationShortCircuit") {
    // Short circuits are kept apart from the ordered stages, so their position among the stages is
    // not recorded.
    QUILLON_ASSIGN(Regex pattern, stage_groups(stage, "groups", budget));
    QUILLON_ASSIGN(const std::int64_t score, score_stage_int(stage, "score"));
    spec.short_circuits.push_back(ShortCircuitRule{std::move(pattern), score});
  } else if (kind == "MildIrritationDemote") {
    QUILLON_ASSIGN(Regex trigger, stage_groups(stage, "trigger_groups", budget));
    QUILLON_ASSIGN(Regex hostile, stage_groups(stage, "hostile_groups", budget));
    // Both patterns are compiled before the scores are read, so a bad pattern is reported ahead of
    // a missing score.
    QUILLON_ASSIGN(const std::int64_t from_score, score_stage_int(stage, "from_score"));
    QUILLON_ASSIGN(const std::int64_t to_score, score_stage_int(stage, "to_score"));
    spec.stages.emplace_back(MildIrritationDemoteStage{from_score, to_score, std::move(trigger), std::move(hostile)});
  } else {
    return Err{"unknown score stage kind: " + std::string(kind)};
  }
  return std::monostate{};
}

}  // namespace

Result<ScoreSpec, std::string> parse_score_spec(std::string_view spec_json) {
  json::Parser parser;
  Result<json::JsonValue, json::ParseError> parsed = parser.parse(spec_json);
  if (!parsed.ok()) return Err{"invalid score spec json: " + parsed.error().text()};
  const std::optional<json::JsonView> stages = parsed->view().get("stages");
  if (!stages || !stages->is_array()) return Err{std::string("score spec missing 'stages' array")};
  ScoreSpec spec;
  // One budget per spec: every compiled group list of every stage is charged against it.
  PatternBudget budget;
  // The first failing stage ends the parse, and the partly filled spec is discarded.
  for (const json::JsonView stage : stages->elements()) QUILLON_TRY(read_stage(stage, spec, budget));
  return spec;
}

}  // namespace quillon::mining
