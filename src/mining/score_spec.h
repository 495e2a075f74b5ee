// The score spec: the JSON text whose stages revise the raw scores of
// buckets of user texts (score_stages.h applies them).
//
//   auto spec = parse_score_spec(R"({"stages": [
//       {"kind": "PositiveClamp", "from_score": 3, "to_score": 2, "max_words": 4},
//       {"kind": "FrustrationShortCircuit", "groups": [["swear", "\\bwtf\\b"]], "score": 0}]})");
//   if (!spec.ok()) return spec.error();   // raised as ValueError
//
// Four kinds of stage: "ResumeClamp", "PositiveClamp" and
// "MildIrritationDemote" rescore a bucket; "FrustrationShortCircuit" is a
// rule that gives a bucket a fixed score outright. The spec is read anew
// for every call, in a fixed order that decides which error a bad spec
// reports; nothing partial is returned. A ScoreSpec owns everything it
// holds and is read-only once built; its compiled expressions may be
// searched from any thread. Nothing here touches Python.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/regex.h"
#include "support/result.h"
#include "support/string_set.h"

namespace quillon::mining {

// Moves `from_score` to `to_score` when a text of at most `max_words`
// words (compared as unsigned: a negative bound admits every text) has no
// positive lexicon hit.
struct PositiveClampStage {
  std::int64_t from_score = 0;
  std::int64_t to_score = 0;
  std::int64_t max_words = 0;
};

// Moves `from_score` to `to_score` when a text matches `trigger`, does not
// match `hostile` and has no negative lexicon hit.
struct MildIrritationDemoteStage {
  std::int64_t from_score = 0;
  std::int64_t to_score = 0;
  Regex trigger;
  Regex hostile;
};

// Sets `to_score`, whatever the score, when a text normalised with
// `strip_trailing` (normalize_phrase) is one of `phrases`.
struct ResumeClampStage {
  std::int64_t to_score = 0;
  StringSet phrases;  // compared as stored
  std::string strip_trailing;
  std::size_t longest_phrase = 0;  // in bytes: longer normal forms need no lookup
};

using ScoreStage = std::variant<PositiveClampStage, MildIrritationDemoteStage, ResumeClampStage>;

// A bucket with a text that `pattern` matches gets `score`.
struct ShortCircuitRule {
  Regex pattern;
  std::int64_t score = 0;
};

// The parsed score spec: the rescoring stages and the short-circuit rules,
// each in spec order.
struct ScoreSpec {
  std::vector<ScoreStage> stages;
  std::vector<ShortCircuitRule> short_circuits;
};

// Reads `spec_json`: the `stages` array, element by element, each its
// `kind` and then the members of that kind in their fixed order. The first
// failure is the result: "invalid score spec json: {reader's message}",
// "score spec missing 'stages' array", "score stage missing 'kind'",
// "unknown score stage kind: {kind}", "score stage missing array '{key}'",
// "score stage missing int '{key}'" or "invalid regex {pattern}: {message}".
// The spec's expressions together may compile to at most
// PatternBudget::kMaxInstructions; the one that goes beyond is refused
// like a pattern the engine refuses.
Result<ScoreSpec, std::string> parse_score_spec(std::string_view spec_json);

}  // namespace quillon::mining
