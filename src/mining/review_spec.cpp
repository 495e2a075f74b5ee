/*
 * Reads the `review` object of a mining spec into a ReviewSpec. Each regex format gets a pattern
 * built from its groups with optional multiline and ignore-case prefixes, compiled and charged to
 * the shared PatternBudget; each structured format gets its key lists. parse_review_spec reads
 * regex formats before structured ones through parse_each, so the first bad element in that order
 * decides the error. The small JSON helpers here read optional unsigned numbers, string and number
 * lists, and the first non-null key of a list; first_present_key also serves the finding code.
 */
#include "mining/review_spec.h"

#include <utility>

#include "mining/confidence.h"
#include "parse/pattern_builders.h"

namespace quillon::mining {

namespace {

bool flag_is_true(json::JsonView object, std::string_view key) {
  // Only a JSON true sets a flag; strings, numbers and other values do not.
  const std::optional<json::JsonView> value = object.get(key);
  return value && value->is_true();
}

std::optional<std::uint64_t> as_unsigned(json::JsonView value) {
  if (!value.is_number()) return std::nullopt;
  const json::Number number = value.number();
  // Only the NonNegative number type qualifies; a Negative or Float number gives nothing.
  if (number.type != json::Number::Type::NonNegative) return std::nullopt;
  return number.u;
}

std::vector<std::uint64_t> unsigned_list_by_key(json::JsonView object, std::string_view key) {
  std::vector<std::uint64_t> out;
  const std::optional<json::JsonView> value = object.get(key);
  if (!value) return out;
  for (const json::JsonView element : value->elements()) {
    // Elements that are not unsigned integers are dropped, so [1, "x", 2] reads as [1, 2].
    if (std::optional<std::uint64_t> number = as_unsigned(element)) out.push_back(*number);
  }
  return out;
}

// The separator of the comment pieces: `join` when it is a string.
std::string join_text(json::JsonView element) {
  const std::optional<json::JsonView> join = element.get("join");
  // The ' ' default is the same as the struct's default join.
  return join && join->is_string() ? std::string(join->string()) : std::string(" ");
}

// Reads every element of the array under `key` with `parse`, appending to
// `out`; the first error ends the read. Anything but an array reads as none.
template <class T, class Parse>
Result<std::monostate, std::string> parse_each(json::JsonView review, std::string_view key, std::vector<T>& out,
                                               Parse parse) {
  const std::optional<json::JsonView> list = review.get(key);
  if (!list || !list->is_array()) return std::monostate{};
  // Elements are appended in array order; the first element that fails returns its error and ends
  // the read.
  out.reserve(list->size());
  for (const json::JsonView element : list->elements()) {
    QUILLON_ASSIGN(T format, parse(element));
    out.push_back(std::move(format));
  }
  return std::monostate{};
}

}  // namespace

std::optional<std::uint64_t> optional_unsigned_by_key(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> value = object.get(key);
  return value ? as_unsigned(*value) : std::nullopt;
}

std::vector<std::string> string_list_by_key(json::JsonView object, std::string_view key) {
  std::vector<std::string> out;
  const std::optional<json::JsonView> value = object.get(key);
  if (!value) return out;
  for (const json::JsonView element : value->elements()) {
    if (element.is_string()) out.emplace_back(element.string());
  }
  return out;
}

std::optional<json::JsonView> first_present_key(json::JsonView object, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    const std::optional<json::JsonView> value = object.get(key);
    // A key present with null counts as absent, so the next key in the list is tried.
    if (value && !value->is_null()) return value;
  }
  return std::nullopt;
}

Result<ReviewRegexFormat, std::string> parse_review_regex_format(json::JsonView element, PatternBudget& budget) {
  QUILLON_ASSIGN(std::string name, conf_stage_string(element, "name"));
  QUILLON_ASSIGN(json::JsonView groups, conf_stage_groups(element));
  std::string pattern;
  // Flags go in front of the joined groups, multiline first; with both set the pattern starts
  // '(?m)(?i)'.
  if (flag_is_true(element, "multiline")) pattern += "(?m)";
  if (flag_is_true(element, "ignore_case")) pattern += "(?i)";
  pattern += parse::join_group_patterns(groups);
  Result<Regex, std::string> regex = Regex::compile(pattern);
  // The message carries the full pattern, including any flag prefix.
  if (!regex.ok()) return Err{"invalid review regex " + pattern + ": " + regex.error()};
  // The budget is charged only after a successful compile; a refused charge is reported in the
  // same form as a compile error, with the budget's refusal text.
  if (!budget.charge(*regex)) {
    return Err{"invalid review regex " + pattern + ": " + std::string(PatternBudget::kRefusal)};
  }

  return ReviewRegexFormat{
      std::move(name),
      std::move(regex).value(),
      optional_unsigned_by_key(element, "file_group"),
      optional_unsigned_by_key(element, "line_start_group"),
      optional_unsigned_by_key(element, "line_end_group"),
      unsigned_list_by_key(element, "comment_groups"),
      join_text(element),
  };
}

Result<StructuredFormat, std::string> parse_structured_format(json::JsonView element) {
  QUILLON_ASSIGN(std::string name, conf_stage_string(element, "name"));
  return StructuredFormat{
      std::move(name),
      string_list_by_key(element, "file_keys"),
      string_list_by_key(element, "line_keys"),
      string_list_by_key(element, "comment_keys"),
      string_list_by_key(element, "fix_keys"),
      string_list_by_key(element, "finding_keys"),
  };
}

Result<ReviewSpec, std::string> parse_review_spec(json::JsonView review, PatternBudget& budget) {
  ReviewSpec spec;
  QUILLON_TRY(parse_each(review, "regex_formats", spec.regex_formats,
                         [&](json::JsonView element) { return parse_review_regex_format(element, budget); }));
  QUILLON_TRY(parse_each(review, "structured_formats", spec.structured_formats, parse_structured_format));
  // Surfaces are read last, and only when both format lists read without error.
  spec.surfaces = parse::string_set_by_key(review, "surfaces");
  return spec;
}

}  // namespace quillon::mining
