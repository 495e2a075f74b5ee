// The review formats of a mining spec: how code-review findings (a file, a
// line range and a comment) are recognised in what the user typed and in
// what tools returned.
//
//   auto review = parse_review_spec(*spec_root.get("review"));
//   if (!review.ok()) return review.error();      // raised as ValueError
//   review->callable_formats.push_back(std::move(format_from_caller));
//
// Three kinds of format: regular-expression formats and structured (JSON)
// formats, both read from the spec, and callable formats, which the caller
// implements in its own language and the host adds after the spec is read.
// A ReviewSpec belongs to one mining call and is read-only once complete;
// its compiled expressions may be searched from any thread, its callable
// formats only on the thread (and under the conditions) their host allows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mining/pattern_budget.h"
#include "mining/run_error.h"
#include "support/json_value.h"
#include "support/regex.h"
#include "support/result.h"
#include "support/string_set.h"

namespace quillon::mining {

// A format whose findings are the matches of one expression. Group numbers
// are capture-group numbers of the expression (0 is the whole match); they
// are not checked against the groups the expression has.
struct ReviewRegexFormat {
  std::string name;
  Regex regex;
  std::optional<std::uint64_t> file_group;
  std::optional<std::uint64_t> line_start_group;
  std::optional<std::uint64_t> line_end_group;
  std::vector<std::uint64_t> comment_groups;  // in spec order, duplicates kept
  std::string join = " ";                     // between the comment pieces
};

// A format whose findings are items of a JSON document. Each list names
// alternative keys in priority order.
struct StructuredFormat {
  std::string name;
  std::vector<std::string> file_keys;
  std::vector<std::string> line_keys;
  std::vector<std::string> comment_keys;
  std::vector<std::string> fix_keys;
  std::vector<std::string> finding_keys;
};

// One finding of a format. Owns its texts.
struct ReviewFinding {
  std::string format;
  std::optional<std::string> file;
  std::optional<std::int64_t> line_start;
  std::optional<std::int64_t> line_end;
  std::string comment;
};

// A format the caller implements. The host owns the caller's objects behind
// it and releases them when the format goes away; the core reaches them only
// through append_findings, on the thread that runs the mining call.
class CallableFormat {
 public:
  explicit CallableFormat(std::string name) : name_(std::move(name)) {}
  virtual ~CallableFormat() = default;
  CallableFormat(const CallableFormat&) = delete;
  CallableFormat& operator=(const CallableFormat&) = delete;

  const std::string& name() const { return name_; }

  // Appends the findings of `text` to `out`, in the order the caller's code
  // gives them, each carrying name() as its format. A failure of the
  // caller's code is a host error.
  virtual Status append_findings(std::string_view text, std::vector<ReviewFinding>& out) const = 0;

 private:
  std::string name_;
};

// The `review` object of a mining spec, read, plus the caller's formats.
// `surfaces` names where findings are looked for ("typed", "vantor",
// "surfaced"); an empty set finds nothing.
struct ReviewSpec {
  std::vector<ReviewRegexFormat> regex_formats;
  std::vector<std::unique_ptr<CallableFormat>> callable_formats;
  std::vector<StructuredFormat> structured_formats;
  StringSet surfaces;
};

// Reads the `review` member of a mining spec; a value that is not an object
// reads as an empty spec. The callable list is left empty. The first failing
// format decides the error (regex formats before structured formats):
// "conf stage missing string 'name'", "conf stage missing array 'groups'",
// "invalid review regex {pattern}: {message}". Every compiled expression is
// charged to `budget`; one that exceeds it is refused like a pattern the
// engine refuses.
Result<ReviewSpec, std::string> parse_review_spec(json::JsonView review, PatternBudget& budget);

// One element of `regex_formats`: name, groups, the "(?m)" and "(?i)" flags,
// the compiled pattern, then the group numbers and the join text.
Result<ReviewRegexFormat, std::string> parse_review_regex_format(json::JsonView element, PatternBudget& budget);

// One element of `structured_formats`: name, then the five key lists.
Result<StructuredFormat, std::string> parse_structured_format(json::JsonView element);

// The member `key` of `object` when it is an integer from 0 to 2^64 - 1;
// nothing otherwise (absent, null, negative, a fraction or an exponent, an
// integer beyond 64 bits, another kind).
std::optional<std::uint64_t> optional_unsigned_by_key(json::JsonView object, std::string_view key);

// The string elements of the array under `key`, in order; empty when the
// member is absent or not an array.
std::vector<std::string> string_list_by_key(json::JsonView object, std::string_view key);

// The value of the first key of `keys`, in list order, that `object` holds
// with a value other than null; nothing when none does or `object` is not an
// object. The view points into `object`'s document.
std::optional<json::JsonView> first_present_key(json::JsonView object, const std::vector<std::string>& keys);

}  // namespace quillon::mining
