/*
 * Converts the Python `buckets` argument into flat text views and runs the mining score functions
 * over it, returning new Python lists. to_score_buckets puts every text into one vector and
 * records an end offset per bucket, keeping each str object in owners_ so the views stay valid.
 * bucket(k) then slices between consecutive ends. Both score functions parse the spec first
 * through read_spec, which turns a parse error into a ValueError.
 */
#include "python/score_py.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "mining/score_spec.h"
#include "python/convert.h"
#include "python/model_classes.h"

namespace quillon::py {

namespace {

Result<mining::ScoreSpec, PyError> read_spec(std::string_view spec_json) {
  Result<mining::ScoreSpec, std::string> spec = mining::parse_score_spec(spec_json);
  if (!spec.ok()) return Err{PyError::value_error(std::move(spec).error())};
  return std::move(spec).value();
}

// The next item of `iterator`, null at the end; an iteration error is the
// error.
Result<Ref, PyError> next_item(const Ref& iterator) {
  // PyIter_Next returns null both at the end and on error, so PyErr_Occurred tells the two apart.
  Ref item = Ref::steal(PyIter_Next(iterator.get()));
  if (!item && PyErr_Occurred()) return Err{PyError::fetch()};
  return item;
}

}  // namespace

Result<ScoreBuckets, PyError> to_score_buckets(PyObject* obj) {
  ScoreBuckets out;
  Py_ssize_t hint = 0;
  QUILLON_ASSIGN(Ref buckets, sequence_iterator(obj, &hint));
  // Only the outer length hint is used to reserve; the inner call at the next level overwrites
  // hint, and that value is not used.
  if (hint > 0) out.ends_.reserve(static_cast<std::size_t>(hint));
  while (true) {
    QUILLON_ASSIGN(Ref bucket, next_item(buckets));
    if (!bucket) break;
    QUILLON_ASSIGN(Ref texts, sequence_iterator(bucket.get(), &hint));
    while (true) {
      QUILLON_ASSIGN(Ref text, next_item(texts));
      if (!text) break;
      QUILLON_ASSIGN(std::string_view view, to_str(text.get()));
      out.texts_.push_back(view);
      out.owners_.push_back(std::move(text));
    }
    // For buckets [["a","b"], [], ["c"]], ends become [2, 2, 3], so bucket 1 is the empty slice
    // starting at 2.
    out.ends_.push_back(out.texts_.size());
  }
  return out;
}

ObjectResult score_short_circuit_to_py(std::string_view spec_json, const ScoreBuckets& buckets) {
  QUILLON_ASSIGN(const mining::ScoreSpec spec, read_spec(spec_json));
  Ref list = new_list(buckets.size());
  for (std::size_t k = 0; k < buckets.size(); ++k) {
    set_list_item(list, k, arg_opt_int(mining::short_circuit_score(spec.short_circuits, buckets.bucket(k))));
  }
  return list;
}

ObjectResult score_post_process_to_py(std::string_view spec_json, const ScoreBuckets& buckets,
                                      const std::vector<std::int64_t>& raw) {
  QUILLON_ASSIGN(const mining::ScoreSpec spec, read_spec(spec_json));
  // With 3 buckets and 2 raw scores, only the first 2 pairs are scored and returned.
  const std::size_t pairs = std::min(buckets.size(), raw.size());
  // The scores are computed before any Python object is made, so that a
  // failing bucket leaves nothing half built.
  mining::LexiconMemo memo;
  // One memo is shared by all buckets, so lexicon results carry over between them.
  std::vector<std::int64_t> scores;
  scores.reserve(pairs);
  for (std::size_t k = 0; k < pairs; ++k) {
    Result<std::int64_t, std::string> score = mining::apply_score_stages(spec.stages, buckets.bucket(k), raw[k], memo);
    if (!score.ok()) return Err{PyError::value_error(std::move(score).error())};
    scores.push_back(*score);
  }
  Ref list = new_list(pairs);
  for (std::size_t k = 0; k < pairs; ++k) set_list_item(list, k, arg_int(scores[k]));
  return list;
}

}  // namespace quillon::py
