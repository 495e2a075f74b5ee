// Builders shared by the readers of the filter, mining and score specs: one
// regular expression from a JSON list of pattern groups, the normal form in
// which phrases are compared, and optional string sets read from JSON.
//
// A group list is a JSON array of entries; an entry that is itself an array
// with a string at index 1 contributes that string as its pattern (index 0,
// a label, and any further elements are not read); every other entry
// contributes nothing.
//
// Pure functions of their inputs: any thread, no shared state. The results
// own what they hold; a compiled Regex may be shared by all threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/json_value.h"
#include "support/regex.h"
#include "support/result.h"
#include "support/string_set.h"

namespace quillon::parse {

using quillon::StringSet;

// Advances `it` past the next entry of a group list that has a pattern and
// gives that pattern wrapped as "(?:" + pattern + ")"; entries without one
// are passed over. Nothing once `it` reaches `end`.
std::optional<std::string> wrap_group_pattern(json::JsonView::ElementIterator& it,
                                              json::JsonView::ElementIterator end);

// The wrapped patterns of every usable entry of `groups`, in order, joined
// with "|"; the empty text when no entry is usable or `groups` is not an
// array.
std::string join_group_patterns(json::JsonView groups);

// One expression from the group list `groups` (callers check that it is an
// array): the joined patterns, behind "(?i)" when `ignore_case` is set.
// A pattern the engine refuses gives "invalid regex {pattern}: {message}"
// with the complete pattern, flag included. No usable entry gives the empty
// pattern, which matches every text.
Result<Regex, std::string> build_group_regex(json::JsonView groups, bool ignore_case);

// `text` trimmed of White_Space, then stripped of every trailing character
// found in `strip_trailing` (stopping at the first that is not), trimmed
// again and given its full Unicode lower-case form.
std::string normalize_phrase(std::string_view text, std::string_view strip_trailing);

// The part of `text` that normalize_phrase lower-cases: trimmed, stripped
// of trailing `strip_trailing` characters, trimmed again. A view into
// `text`. Lower-casing maps every code point to at least one, so the
// normal form is at least a quarter of this view's length in bytes.
std::string_view strip_phrase(std::string_view text, std::string_view strip_trailing);

// The string elements of the array under `key` in `object`, duplicates
// collapsed; other elements are skipped. Empty when `object` is not an
// object, lacks the key, or holds something other than an array there.
StringSet string_set_by_key(json::JsonView object, std::string_view key);

}  // namespace quillon::parse
