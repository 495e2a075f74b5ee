/*
 * Parses one mining spec JSON text into a MiningSpec. Members are read in a fixed order, so the
 * first failure decides the reported error and nothing partial escapes. The tool sets go through
 * string_set_by_key. provenance, user_message, calibrated and review must be present. One
 * PatternBudget is passed to both stage lists and the review spec, so all their compiled
 * expressions are charged against one total.
 */
#include "mining/mining_spec.h"

#include <optional>
#include <utility>

#include "parse/pattern_builders.h"
#include "support/json_value.h"

namespace quillon::mining {

namespace {

// The error names the missing key, for example "mining spec missing 'review'".
Result<json::JsonView, std::string> required_member(json::JsonView root, std::string_view key) {
  const std::optional<json::JsonView> value = root.get(key);
  if (!value) return Err{"mining spec missing '" + std::string(key) + "'"};
  return *value;
}

}  // namespace

Result<MiningSpec, std::string> parse_mining_spec(std::string_view spec_json) {
  json::Parser parser;
  Result<json::JsonValue, json::ParseError> parsed = parser.parse(spec_json);
  if (!parsed.ok()) return Err{"invalid mining spec json: " + parsed.error().text()};
  const json::JsonView root = parsed->view();

  MiningSpec spec;
  spec.detectors = parse::string_set_by_key(root, "detectors");

  const std::optional<json::JsonView> lookback = root.get("reentry_lookback");
  // A negative, float or string value reports the same error as an absent key, so reentry_lookback
  // must be a non-negative integer.
  if (!lookback || !lookback->is_number() || lookback->number().type != json::Number::Type::NonNegative) {
    return Err{std::string("mining spec missing 'reentry_lookback'")};
  }
  spec.reentry_lookback = lookback->number().u;

  spec.edit_tools = parse::string_set_by_key(root, "edit_tools");
  spec.plan_tools = parse::string_set_by_key(root, "plan_tools");
  spec.denial_excluded_tools = parse::string_set_by_key(root, "denial_excluded_tools");

  // provenance must be present even though only subagent_tools is read from it, so an empty object
  // passes.
  QUILLON_ASSIGN(json::JsonView provenance, required_member(root, "provenance"));
  spec.subagent_tools = parse::string_set_by_key(provenance, "subagent_tools");

  // Stages are charged before the review formats, so an oversized spec is refused at whichever
  // expression first pushes the shared total over the limit.
  PatternBudget budget;
  QUILLON_ASSIGN(json::JsonView user_message, required_member(root, "user_message"));
  QUILLON_ASSIGN(spec.user_message, parse_conf_stages(user_message, budget));
  QUILLON_ASSIGN(json::JsonView calibrated, required_member(root, "calibrated"));
  QUILLON_ASSIGN(spec.calibrated, parse_conf_stages(calibrated, budget));

  QUILLON_ASSIGN(json::JsonView review, required_member(root, "review"));
  QUILLON_ASSIGN(spec.review, parse_review_spec(review, budget));
  return spec;
}

}  // namespace quillon::mining
