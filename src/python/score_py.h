// The two score functions' work, as Python objects.
//
//   score_short_circuit_to_py(spec_json, buckets)       -> [0, None, ...]
//   score_post_process_to_py(spec_json, buckets, raw)   -> [2, 3, ...]
//
// Both parse the whole score spec first (mining/score_spec.h; its error is
// a ValueError with its text) and return a new list with one element per
// bucket: the short-circuit score or None, or the revised score of each
// bucket paired with its raw score (as many as the shorter list has). A
// failed language analysis in a stage is a ValueError with its text; the
// buckets after it are not scored. Run with the interpreter lock held from
// start to end; the lexicon test waits with it for the model lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "python/errors.h"

namespace quillon::py {

using Buckets = std::vector<std::vector<std::string>>;

ObjectResult score_short_circuit_to_py(std::string_view spec_json, const Buckets& buckets);
ObjectResult score_post_process_to_py(std::string_view spec_json, const Buckets& buckets,
                                      const std::vector<std::int64_t>& raw);

}  // namespace quillon::py
