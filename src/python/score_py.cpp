#include "python/score_py.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "mining/score_spec.h"
#include "mining/score_stages.h"
#include "python/model_classes.h"

namespace quillon::py {

namespace {

Result<mining::ScoreSpec, PyError> read_spec(std::string_view spec_json) {
  Result<mining::ScoreSpec, std::string> spec = mining::parse_score_spec(spec_json);
  if (!spec.ok()) return Err{PyError::value_error(std::move(spec).error())};
  return std::move(spec).value();
}

}  // namespace

ObjectResult score_short_circuit_to_py(std::string_view spec_json, const Buckets& buckets) {
  QUILLON_ASSIGN(const mining::ScoreSpec spec, read_spec(spec_json));
  Ref list = new_list(buckets.size());
  for (std::size_t k = 0; k < buckets.size(); ++k) {
    set_list_item(list, k, arg_opt_int(mining::short_circuit_score(spec.short_circuits, buckets[k])));
  }
  return list;
}

ObjectResult score_post_process_to_py(std::string_view spec_json, const Buckets& buckets,
                                      const std::vector<std::int64_t>& raw) {
  QUILLON_ASSIGN(const mining::ScoreSpec spec, read_spec(spec_json));
  const std::size_t pairs = std::min(buckets.size(), raw.size());
  // The scores are computed before any Python object is made, so that a
  // failing bucket leaves nothing half built.
  std::vector<std::int64_t> scores;
  scores.reserve(pairs);
  for (std::size_t k = 0; k < pairs; ++k) {
    Result<std::int64_t, std::string> score = mining::apply_score_stages(spec.stages, buckets[k], raw[k]);
    if (!score.ok()) return Err{PyError::value_error(std::move(score).error())};
    scores.push_back(*score);
  }
  Ref list = new_list(pairs);
  for (std::size_t k = 0; k < pairs; ++k) set_list_item(list, k, arg_int(scores[k]));
  return list;
}

}  // namespace quillon::py
