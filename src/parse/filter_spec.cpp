/*
 * Compiles a JSON filter spec into a FilterSpec and tests transcript entries against it.
 * compile_filter_spec parses the text and walks its "clauses" array through parse_filter_clause,
 * which passes over elements whose action is not "drop" and hands each drop element to
 * parse_drop_clause; that reads the predicate by its kind, then applies_to and negate, and the
 * first error ends the whole compilation. filter_keeps works out the entry's kind once and makes
 * one LazyFilterText that every clause shares. It tries the clauses in spec order, and the first
 * clause whose fires result differs from its negate flag drops the entry. The static_asserts bind
 * each EventKind code to a TranscriptEntry alternative index, which event_kind_of relies on when
 * it casts index().
 */
#include "parse/filter_spec.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "event/message_text.h"
#include "protocol/protocol.h"
#include "support/unicode.h"
#include "support/words.h"

namespace quillon::parse {

namespace {

// The spec names of the kinds, indexed by code.
constexpr std::array<std::string_view, 6> kKindNames = {"user", "assistant", "system", "mode", "other", "attachment"};

// The codes are the alternative indices of TranscriptEntry.
template <EventKind K, class Entry>
constexpr bool kind_is_alternative =
    std::is_same_v<std::variant_alternative_t<static_cast<std::size_t>(K), event::TranscriptEntry>, Entry>;
// Together with the per-kind checks below, this makes the cast in event_kind_of exact: a
// TranscriptEntry alternative added or reordered without a matching kind name stops the build
// here.
static_assert(std::variant_size_v<event::TranscriptEntry> == kKindNames.size());
static_assert(kind_is_alternative<EventKind::User, event::UserEntry>);
static_assert(kind_is_alternative<EventKind::Assistant, event::AssistantEntry>);
static_assert(kind_is_alternative<EventKind::System, event::SystemEntry>);
static_assert(kind_is_alternative<EventKind::Mode, event::ModeEntry>);
static_assert(kind_is_alternative<EventKind::Other, event::OtherEntry>);
static_assert(kind_is_alternative<EventKind::Attachment, event::AttachmentEntry>);

// A missing key and a value that is not a string both give nothing, so callers treat a mistyped
// value the same as an absent one.
std::optional<std::string_view> string_member(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> value = object.get(key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->string();
}

// Only the JSON literal true counts; a missing key, false, 1 or the string "true" all read as
// false.
bool flag_member(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> value = object.get(key);
  return value && value->is_true();
}

// Exact, case-sensitive names; any other text makes parse_predicate return "unknown meta flag".
std::optional<MetaFlagName> meta_flag_from_name(std::string_view name) {
  if (name == "is_meta") return MetaFlagName::IsMeta;
  if (name == "is_sidechain") return MetaFlagName::IsSidechain;
  if (name == "is_compact_summary") return MetaFlagName::IsCompactSummary;
  if (name == "is_visible_in_transcript_only") return MetaFlagName::IsVisibleInTranscriptOnly;
  return std::nullopt;
}

// The predicate of a "drop" clause, read by its `kind`.
Result<FilterPredicate, std::string> parse_predicate(std::string_view kind, json::JsonView predicate) {
  // A predicate without a "kinds" array gets an empty list, which never fires, so the clause drops
  // nothing unless it is negated.
  if (kind == "KindIs") {
    QUILLON_ASSIGN(std::vector<EventKind> kinds, parse_event_kinds(predicate, "kinds"));
    return FilterPredicate(KindIs{std::move(kinds)});
  }
  if (kind == "MetaFlag") {
    const std::optional<std::string_view> name = string_member(predicate, "flag");
    if (!name) return Err{std::string("MetaFlag missing 'flag'")};
    const std::optional<MetaFlagName> flag = meta_flag_from_name(*name);
    if (!flag) return Err{"unknown meta flag: " + std::string(*name)};
    return FilterPredicate(MetaFlag{*flag});
  }
  if (kind == "EntrypointIn") return FilterPredicate(EntrypointIn{string_set_by_key(predicate, "entrypoints")});
  if (kind == "ModelIs") return FilterPredicate(ModelIs{string_set_by_key(predicate, "models")});
  if (kind == "TextEmpty") return FilterPredicate(TextEmpty{flag_member(predicate, "consider_tool_use")});
  if (kind == "TextMatchesAny") {
    const std::optional<json::JsonView> groups = predicate.get("groups");
    if (!groups || !groups->is_array()) return Err{std::string("TextMatchesAny missing 'groups'")};
    const bool ignore_case = flag_member(predicate, "ignore_case");
    QUILLON_ASSIGN(Regex pattern, build_group_regex(*groups, ignore_case));
    return FilterPredicate(TextMatchesAny{std::move(pattern)});
  }
  if (kind == "TextInSet") {
    StringSet phrases = string_set_by_key(predicate, "phrases");
    // A missing or non-string strip_trailing becomes the empty string.
    std::string strip_trailing(string_member(predicate, "strip_trailing").value_or(std::string_view()));
    return FilterPredicate(TextInSet{std::move(strip_trailing), std::move(phrases)});
  }
  if (kind == "WordCountAtMost") {
    // Only a JSON integer from 0 to 2^64 - 1 is a count; a fraction or an
    // exponent (even 3.0), a negative number or any other kind is missing.
    const std::optional<json::JsonView> n = predicate.get("n");
    // Both rejections give the same message. For example, "n": 3 gives u = 3, while "n": -1, "n":
    // 3.0 and "n": "3" all fail here or on the type check below.
    if (!n || !n->is_number()) return Err{std::string("WordCountAtMost missing 'n'")};
    const json::Number number = n->number();
    if (number.type != json::Number::Type::NonNegative) return Err{std::string("WordCountAtMost missing 'n'")};
    return FilterPredicate(WordCountAtMost{number.u});
  }
  return Err{"unknown predicate kind: " + std::string(kind)};
}

// One "drop" clause element; the caller has checked its action.
Result<FilterClause, std::string> parse_drop_clause(json::JsonView element) {
  // The predicate is read before applies_to, so a clause that is wrong in both places reports the
  // predicate error.
  const std::optional<json::JsonView> predicate = element.get("predicate");
  if (!predicate) return Err{std::string("clause missing 'predicate'")};
  const std::optional<std::string_view> kind = string_member(*predicate, "kind");
  if (!kind) return Err{std::string("predicate missing 'kind'")};
  QUILLON_ASSIGN(FilterPredicate built, parse_predicate(*kind, *predicate));
  QUILLON_ASSIGN(std::vector<EventKind> applies_to, parse_event_kinds(element, "applies_to"));
  return FilterClause{std::move(applies_to), std::move(built), flag_member(element, "negate")};
}

// Mode and Other entries carry no EntryMeta and give null; MetaFlag and EntrypointIn then do not
// fire for them.
const event::EntryMeta* meta_of(const event::TranscriptEntry& entry) {
  switch (event_kind_of(entry)) {
    case EventKind::User:
      return &std::get<event::UserEntry>(entry).meta;
    case EventKind::Assistant:
      return &std::get<event::AssistantEntry>(entry).meta;
    case EventKind::System:
      return &std::get<event::SystemEntry>(entry).meta;
    case EventKind::Attachment:
      return &std::get<event::AttachmentEntry>(entry).meta;
    case EventKind::Mode:
    case EventKind::Other:
      break;
  }
  return nullptr;
}

bool read_flag(const event::EntryMeta& meta, MetaFlagName flag) {
  switch (flag) {
    case MetaFlagName::IsMeta:
      return meta.isMeta;
    case MetaFlagName::IsSidechain:
      return meta.isSidechain;
    case MetaFlagName::IsCompactSummary:
      return meta.isCompactSummary;
    case MetaFlagName::IsVisibleInTranscriptOnly:
      return meta.isVisibleInTranscriptOnly;
  }
  // Reached only for a value outside the four enumerators, which reads as an unset flag.
  return false;
}

// The filter text of one entry, built on first use and then kept: most
// specs have no text clause, or reach one only for some kinds, and the
// joined text of many blocks is not worth building for them. A plain-text
// user entry's text is viewed in place rather than copied.
class LazyFilterText {
 public:
  explicit LazyFilterText(const event::TranscriptEntry& entry) : entry_(entry) {}

  // text_ being unset marks text not yet built, which is different from built and empty. The view
  // points either into the entry or into owned_, so the object must not outlive the entry it was
  // given.
  std::string_view get() {
    if (!text_) {
      if (const auto* user = std::get_if<event::UserEntry>(&entry_)) {
        if (const auto* plain = std::get_if<std::string>(&user->content)) {
          text_ = *plain;
        } else {
          owned_ = event::message_text(std::get<std::vector<event::ContentBlock>>(user->content));
          text_ = owned_;
        }
      } else if (const auto* assistant = std::get_if<event::AssistantEntry>(&entry_)) {
        owned_ = event::message_text(assistant->blocks);
        text_ = owned_;
      } else {
        text_ = std::string_view();
      }
    }
    return *text_;
  }

 private:
  const event::TranscriptEntry& entry_;
  std::optional<std::string_view> text_;
  std::string owned_;
};

bool has_tool_use(const event::AssistantEntry& assistant) {
  return std::any_of(assistant.blocks.begin(), assistant.blocks.end(), [](const event::ContentBlock& block) {
    return std::holds_alternative<event::ToolUseBlock>(block);
  });
}

// The kind is passed in from filter_keeps so that it is not worked out again for every clause.
// Only predicates that call text.get() cause the text to be built.
bool fires(const FilterPredicate& predicate, const event::TranscriptEntry& entry, EventKind kind,
           LazyFilterText& text) {
  return std::visit(
      [&](const auto& p) -> bool {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, KindIs>) {
          return std::find(p.kinds.begin(), p.kinds.end(), kind) != p.kinds.end();
        } else if constexpr (std::is_same_v<P, MetaFlag>) {
          const event::EntryMeta* meta = meta_of(entry);
          return meta != nullptr && read_flag(*meta, p.flag);
        } else if constexpr (std::is_same_v<P, EntrypointIn>) {
          const event::EntryMeta* meta = meta_of(entry);
          return meta != nullptr && meta->entrypoint && p.entrypoints.contains(*meta->entrypoint);
        } else if constexpr (std::is_same_v<P, ModelIs>) {
          const auto* assistant = std::get_if<event::AssistantEntry>(&entry);
          return assistant != nullptr && p.models.contains(assistant->model);
        } else if constexpr (std::is_same_v<P, TextEmpty>) {
          // For a user entry, text that is empty once trimmed fires whatever consider_tool_use
          // says.
          if (kind == EventKind::User) return unicode::trim(text.get()).empty();
          if (kind != EventKind::Assistant) return false;
          if (!unicode::trim(text.get()).empty()) return false;
          // For example, take an assistant entry with whitespace-only text and one ToolUse block.
          // Without consider_tool_use it fires; with it, has_tool_use is true, so it does not
          // fire.
          return !p.consider_tool_use || !has_tool_use(std::get<event::AssistantEntry>(entry));
        } else if constexpr (std::is_same_v<P, TextMatchesAny>) {
          return p.pattern.is_match(text.get());
        } else if constexpr (std::is_same_v<P, TextInSet>) {
          // An empty phrase set never fires, so no lookup is made.
          return !p.phrases.empty() && p.phrases.contains(normalize_phrase(text.get(), p.strip_trailing));
        } else {
          static_assert(std::is_same_v<P, WordCountAtMost>);
          // With n = 0, the predicate fires only when the text has no words at all.
          return words::word_count(text.get()) <= p.n;
        }
      },
      predicate);
}

}  // namespace

EventKind event_kind_of(const event::TranscriptEntry& entry) { return static_cast<EventKind>(entry.index()); }

std::optional<EventKind> event_kind_from_name(std::string_view name) {
  // A linear search over the six names, each compared exactly.
  for (std::size_t code = 0; code < kKindNames.size(); ++code) {
    if (kKindNames[code] == name) return static_cast<EventKind>(code);
  }
  return std::nullopt;
}

Result<std::optional<EventKind>, std::string> parse_event_kind(json::JsonView::ElementIterator& it,
                                                                json::JsonView::ElementIterator end) {
  // `it` moves past each element before it is examined, so the next call resumes after it; on an
  // unknown name, `it` is already past the bad element.
  while (it != end) {
    const json::JsonView element = *it;
    ++it;
    if (!element.is_string()) continue;
    const std::optional<EventKind> kind = event_kind_from_name(element.string());
    if (!kind) return Err{"unknown event kind: " + std::string(element.string())};
    return std::optional<EventKind>(*kind);
  }
  return std::optional<EventKind>();
}

Result<std::vector<EventKind>, std::string> parse_event_kinds(json::JsonView object, std::string_view key) {
  std::vector<EventKind> kinds;
  const std::optional<json::JsonView> value = object.get(key);
  // An absent key or a value that is not an array gives an empty list, not an error; for
  // applies_to, an empty list admits every kind.
  if (!value || !value->is_array()) return kinds;
  const json::JsonView::Elements elements = value->elements();
  auto it = elements.begin();
  // Repeats until parse_event_kind reports the end; an unknown name returns its error from here at
  // once.
  while (true) {
    QUILLON_ASSIGN(const std::optional<EventKind> kind, parse_event_kind(it, elements.end()));
    if (!kind) break;
    kinds.push_back(*kind);
  }
  return kinds;
}

Result<std::optional<FilterClause>, std::string> parse_filter_clause(json::JsonView::ElementIterator& it,
                                                                      json::JsonView::ElementIterator end) {
  while (it != end) {
    const json::JsonView element = *it;
    ++it;
    // An element with no "action", or an action that is not a string, compares unequal to "drop"
    // and is passed over without error.
    if (string_member(element, "action") != std::optional<std::string_view>("drop")) continue;
    QUILLON_ASSIGN(FilterClause clause, parse_drop_clause(element));
    return std::optional<FilterClause>(std::move(clause));
  }
  return std::optional<FilterClause>();
}

Result<FilterSpec, std::string> compile_filter_spec(std::string_view spec_json) {
  json::Parser parser;
  Result<json::JsonValue, json::ParseError> parsed = parser.parse(spec_json);
  // The reader's error text is kept after the prefix, so the caller sees why the JSON was
  // rejected.
  if (!parsed.ok()) return Err{"invalid filter spec json: " + parsed.error().text()};
  const json::JsonView root = parsed->view();
  const std::optional<json::JsonView> clauses = root.get("clauses");
  if (!clauses || !clauses->is_array()) return Err{std::string("spec missing 'clauses' array")};
  FilterSpec spec;
  const json::JsonView::Elements elements = clauses->elements();
  auto it = elements.begin();
  while (true) {
    QUILLON_ASSIGN(std::optional<FilterClause> clause, parse_filter_clause(it, elements.end()));
    if (!clause) break;
    // Clauses are kept in spec order, and filter_keeps evaluates them in that order.
    spec.clauses.push_back(std::move(*clause));
  }
  return spec;
}

// The text is copied before the temporary ends, because the view may point into that temporary's
// owned_.
std::string filter_text(const event::TranscriptEntry& entry) { return std::string(LazyFilterText(entry).get()); }

bool filter_keeps(const FilterSpec& spec, const event::TranscriptEntry& entry) {
  const EventKind kind = event_kind_of(entry);
  LazyFilterText text(entry);
  for (const FilterClause& clause : spec.clauses) {
    // An empty applies_to admits every kind; otherwise, clauses for other kinds are skipped
    // without touching the text.
    if (!clause.applies_to.empty() &&
        std::find(clause.applies_to.begin(), clause.applies_to.end(), kind) == clause.applies_to.end()) {
      continue;
    }
    // The entry is dropped when fires differs from negate. For example, negate false with fires
    // true drops it, and negate true with fires false also drops it; when the two are equal,
    // evaluation goes on to the next clause.
    if (fires(clause.predicate, entry, kind, text) != clause.negate) return false;
  }
  // A spec with no clauses, or in which no clause drops the entry, keeps it.
  return true;
}

}  // namespace quillon::parse
