// The two score functions' work, as Python objects.
//
//   QUILLON_ASSIGN(ScoreBuckets buckets, convert_arg("buckets", obj, to_score_buckets));
//   score_short_circuit_to_py(spec_json, buckets)       -> [0, None, ...]
//   score_post_process_to_py(spec_json, buckets, raw)   -> [2, 3, ...]
//
// Both parse the whole score spec first (mining/score_spec.h; its error is
// a ValueError with its text) and return a new list with one element per
// bucket: the short-circuit score or None, or the revised score of each
// bucket paired with its raw score (as many as the shorter list has). A
// failed language analysis in a stage is a ValueError with its text; the
// buckets after it are not scored. Everything here needs the interpreter
// lock, which the score functions hold from start to end; the lexicon test
// waits with it for the model lock.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "mining/score_stages.h"
#include "python/errors.h"
#include "python/py.h"
#include "python/ref.h"
#include "support/result.h"

namespace quillon::py {

// The `buckets` argument: every text as a view of its str object's UTF-8
// form, which stays valid because the str objects are held here. Belongs
// to one call.
class ScoreBuckets {
 public:
  std::size_t size() const { return ends_.size(); }
  mining::BucketTexts bucket(std::size_t k) const {
    const std::size_t begin = k == 0 ? 0 : ends_[k - 1];
    return mining::BucketTexts(texts_).subspan(begin, ends_[k] - begin);
  }

 private:
  friend Result<ScoreBuckets, PyError> to_score_buckets(PyObject* obj);
  std::vector<Ref> owners_;
  std::vector<std::string_view> texts_;
  std::vector<std::size_t> ends_;  // one past each bucket's last text
};

// A sequence (not a str) of sequences (not str) of str, in iteration
// order; the first element that is not one fails with the binding layer's
// error for it.
Result<ScoreBuckets, PyError> to_score_buckets(PyObject* obj);

ObjectResult score_short_circuit_to_py(std::string_view spec_json, const ScoreBuckets& buckets);
ObjectResult score_post_process_to_py(std::string_view spec_json, const ScoreBuckets& buckets,
                                      const std::vector<std::int64_t>& raw);

}  // namespace quillon::py
