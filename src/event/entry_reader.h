// The transcript entry reader: one parsed transcript line (a JSON object) to
// one `TranscriptEntry`, or the first `ReadError` of a fixed reading order.
//
// The reader is tolerant: entries, blocks and attachments of unknown types
// become records that keep the raw JSON, and optional values of the wrong
// JSON kind read as absent. It rejects an entry only for a missing or
// wrongly typed required member, an impossible content shape, or a
// timestamp that does not parse; nothing partial is ever returned.
//
// The parts that read message content, usage and questions are public
// because the print-result reader and the question-answer detector read the
// same shapes.
//
// Stateless free functions that touch no Python object; any thread, any
// number of calls at once. Results own everything and outlive the input.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "event/read_error.h"
#include "event/records.h"
#include "support/json_value.h"
#include "support/result.h"

namespace quillon::event {

// Reads one entry. Consumes `entry`: it is released before returning, or
// moved into the result when the entry is of an unknown type.
Result<TranscriptEntry, ReadError> parse_entry(json::JsonValue entry);

// The metadata common to user, assistant, system and attachment entries.
Result<EntryMeta, ReadError> read_entry_meta(json::JsonView entry);

// The content of a user message (`message`.`content`). `tool_use_result` is
// the entry's `toolUseResult` member when it has one (any kind), and
// `denial_kind` its `toolDenialKind` text; both are folded into every tool
// result block.
Result<UserContent, ReadError> read_user_content(json::JsonView content,
                                                 std::optional<json::JsonView> tool_use_result,
                                                 std::optional<std::string_view> denial_kind);

// The blocks of an assistant message (`message`.`content`, an array).
Result<std::vector<ContentBlock>, ReadError> read_assistant_content(json::JsonView content);

// `message`.`usage`: absent when that member is absent or not an object.
Result<std::optional<Usage>, ReadError> read_usage(json::JsonView message);

// A usage object whose four counts are required.
Result<Usage, ReadError> read_usage_object(json::JsonView usage);

// The API error of an entry flagged with `isApiErrorMessage` true; absent
// otherwise.
std::optional<ApiError> read_api_error(json::JsonView entry);

// The four attribution texts of an entry; absent when none of them is.
std::optional<Attribution> read_attribution(json::JsonView entry);

// The integers of the entry's `imagePasteIds` array; absent when it is
// absent or not an array.
std::optional<std::vector<std::int64_t>> read_image_paste_ids(json::JsonView entry);

// The questions of an AskUserQuestion input (`input`.`questions`); absent
// unless that member is an array. `input` may be any JSON value.
std::optional<std::vector<AskedQuestion>> read_questions(json::JsonView input);

}  // namespace quillon::event
