// The stream filter: a filter spec (a JSON text given to stream_parse) names
// entries to leave out of the stream. It is compiled once per call, before
// any thread starts, into a `FilterSpec`, which the parse workers then ask
// for every entry they read. A filter only drops entries.
//
//   auto spec = compile_filter_spec(R"({"clauses":[{"action":"drop",
//       "predicate":{"kind":"KindIs","kinds":["system"]}}]})");
//   if (!spec.ok()) return spec.error();  // raised as ValueError
//   bool keep = filter_keeps(*spec, entry);
//
// Compilation reads in a fixed order and reports only the first failure;
// evaluation cannot fail.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "event/records.h"
#include "parse/pattern_builders.h"
#include "support/json_value.h"
#include "support/regex.h"
#include "support/result.h"

namespace quillon::parse {

// The kind of an entry as filter specs name it; the code is the index of
// the entry's `TranscriptEntry` alternative. Mode covers entries of type
// "mode" and "permission-mode". A plain value.
enum class EventKind : std::uint8_t {
  User = 0,        // "user"
  Assistant = 1,   // "assistant"
  System = 2,      // "system"
  Mode = 3,        // "mode"
  Other = 4,       // "other"
  Attachment = 5,  // "attachment"
};

// The kind of `entry`.
EventKind event_kind_of(const event::TranscriptEntry& entry);

// The kind a spec names with `name` (exact, case-sensitive); nothing for any
// other text, "permission-mode" included.
std::optional<EventKind> event_kind_from_name(std::string_view name);

// Advances `it` to the next string element before `end` and gives its kind;
// non-string elements are passed over. Nothing at the end; a string that
// names no kind gives "unknown event kind: {name}".
Result<std::optional<EventKind>, std::string> parse_event_kind(json::JsonView::ElementIterator& it,
                                                                json::JsonView::ElementIterator end);

// The kinds named by the array under `key` of `object`, in order with
// duplicates kept; empty when the key is absent or not an array. The first
// unknown name gives its parse_event_kind error.
Result<std::vector<EventKind>, std::string> parse_event_kinds(json::JsonView object, std::string_view key);

// The boolean of an entry's metadata that a MetaFlag predicate reads.
enum class MetaFlagName : std::uint8_t {
  IsMeta,                     // "is_meta": isMeta
  IsSidechain,                // "is_sidechain": isSidechain
  IsCompactSummary,           // "is_compact_summary": isCompactSummary
  IsVisibleInTranscriptOnly,  // "is_visible_in_transcript_only": isVisibleInTranscriptOnly
};

// Fires for entries whose kind is in `kinds`; an empty list never fires.
struct KindIs {
  std::vector<EventKind> kinds;
};

// Fires when the named flag of the entry's metadata is set; never for mode
// and other entries, which have no metadata.
struct MetaFlag {
  MetaFlagName flag = MetaFlagName::IsMeta;
};

// Fires when the entry's metadata has an entrypoint that is in the set.
struct EntrypointIn {
  StringSet entrypoints;
};

// Fires for assistant entries whose model is in the set.
struct ModelIs {
  StringSet models;
};

// Fires for user and assistant entries whose filter text is empty once
// trimmed; with `consider_tool_use`, only for assistant entries that also
// have no ToolUse block.
struct TextEmpty {
  bool consider_tool_use = false;
};

// Fires when the pattern matches somewhere in the filter text.
struct TextMatchesAny {
  Regex pattern;
};

// Fires when the normalised filter text is one of the phrases as stored.
struct TextInSet {
  std::string strip_trailing;
  StringSet phrases;
};

// Fires when the filter text has at most `n` words.
struct WordCountAtMost {
  std::uint64_t n = 0;
};

// The test of one clause; the alternative order is that of the spec's kind
// names above.
using FilterPredicate =
    std::variant<KindIs, MetaFlag, EntrypointIn, ModelIs, TextEmpty, TextMatchesAny, TextInSet, WordCountAtMost>;

// One "drop" clause: entries whose kind is admitted by `applies_to` (empty
// admits every kind) are dropped when the predicate fires, or when it does
// not fire if `negate` is set.
struct FilterClause {
  std::vector<EventKind> applies_to;
  FilterPredicate predicate;
  bool negate = false;
};

// A compiled filter spec: its "drop" clauses in spec order. Owns everything
// and is never changed after compilation, so the stream shares one copy
// (reference-counted) between its producer and all parse workers, which
// read it at the same time; the compiled patterns inside are thread-safe.
struct FilterSpec {
  std::vector<FilterClause> clauses;
};

// Advances `it` over the elements of a `clauses` array, passing over every
// element whose `action` is not exactly "drop", and gives the next clause;
// nothing at the end; the error of the first bad "drop" clause otherwise.
Result<std::optional<FilterClause>, std::string> parse_filter_clause(json::JsonView::ElementIterator& it,
                                                                      json::JsonView::ElementIterator end);

// Compiles the filter spec text `spec_json`. Errors: "invalid filter spec
// json: {reader error}", "spec missing 'clauses' array", then the first
// parse_filter_clause error.
Result<FilterSpec, std::string> compile_filter_spec(std::string_view spec_json);

// The text the text predicates look at: for a user entry its plain-text
// content, or the texts of its Text blocks joined with one space; for an
// assistant entry the texts of its Text blocks joined the same way; empty
// for every other kind.
std::string filter_text(const event::TranscriptEntry& entry);

// Whether `entry` stays in the stream: false when some clause drops it.
// Clauses are tried in order and the first drop ends the evaluation; the
// filter text is built at most once, and only when a clause needs it.
bool filter_keeps(const FilterSpec& spec, const event::TranscriptEntry& entry);

}  // namespace quillon::parse
