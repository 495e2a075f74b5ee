// The findings that the spec's review formats recognise in one text: every
// match of a regular-expression format, and every item of a JSON document
// that a structured format takes as a finding.
//
//   std::vector<ReviewFinding> found;
//   match_review_rules(spec.review.regex_formats, text, found);
//   QUILLON_TRY(append_structured_findings(document.view(), format, found));
//
// Findings own their texts. Pure functions of their inputs: any thread
// (the compiled expressions are shared read-only), no interpreter lock.
#pragma once

#include <string>
#include <vector>

#include "mining/review_spec.h"
#include "support/json_value.h"
#include "support/result.h"

namespace quillon::mining {

// Appends the findings of every regex format, in spec order, to `out`:
// each format's matches left to right (successive non-overlapping
// matches; an empty match right where the previous one ended is not
// reported). A finding's file is the file group's text as matched, its
// lines the line groups read by parse_line_number, and its comment the
// non-blank trimmed texts of the comment groups joined with the format's
// join text. Groups that are not set, that the expression lacks, or that
// took no part in the match give nothing.
void match_review_rules(const std::vector<ReviewRegexFormat>& formats, std::string_view text,
                        std::vector<ReviewFinding>& out);

// Appends the findings of `format` in the document `root`. The items are
// the root array's elements; in an object, the array under the first
// present finding key, else the same search in the object under `result`,
// else the elements of every array whose key begins with "confirmed". An
// item is a finding when it is an object holding one of the comment keys.
// Fails with the error of structured_line_value (line_numbers.h).
Result<std::monostate, std::string> append_structured_findings(json::JsonView root, const StructuredFormat& format,
                                                               std::vector<ReviewFinding>& out);

// The text of a JSON value in a finding: a string as it is, true and false
// as "True" and "False", a 64-bit integer in decimal, another number as
// the shortest decimal that reads back as the same double (never in
// exponent form, no fraction when whole), an array or object as compact
// JSON.
std::string json_value_text(json::JsonView value);

// Whether `text` may hold one JSON document by its first and last
// non-space bytes: a text this rejects never parses, so the parse, which
// looks at all of it, can be skipped.
bool may_be_json_document(std::string_view text);

}  // namespace quillon::mining
