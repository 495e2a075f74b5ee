// The review-comment detector: code-review findings (a file, a line range
// and a comment) in what the human typed and in what tools returned, one
// "review_comment" event per finding.
//
//   QUILLON_TRY(detect_review_comments(run));   // the sixth detector
//
// For each user entry, in order, the texts searched are its typed message
// (surface "typed", when not blank) and then each of its tool results
// whose tool use is known (surface "vantor" for a side-chain entry or a
// sub-agent tool, "surfaced" otherwise), each only when the review spec
// enables its surface. In each text the regex formats, then the caller's
// formats, then the structured formats find their findings, in spec order
// (review_findings.h, review_spec.h). A failure of a caller's format or an
// invalid structured line value ends the run with that error.
//
// Walks the run's entries in order and emits through the run's sink;
// detector_run.h has the threading and ownership rules. The caller's
// formats run on the run's thread, under whatever conditions their host
// sets (the binding layer: the interpreter lock, held by the whole call).
#pragma once

#include "mining/detector_run.h"

namespace quillon::mining {

Status detect_review_comments(const RunContext& run);

}  // namespace quillon::mining
