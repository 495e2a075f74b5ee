// The print-mode result: the one JSON document the coding agent writes at
// the end of a one-shot run, read into records.
//
//   auto record = event::read_print_result(bytes);    // bytes: the whole document
//   if (!record.ok()) return record.error();          // ReadError: message or missing key
//   for (const event::PrintMessage& m : record->messages) ...
//
// The document is a JSON array. Its elements are told apart by their `type`
// text: the first "result" element is required and carries the totals; the
// first "system" element with `subtype` "init" is optional and describes the
// session's set-up; every "user" and "assistant" element is a message, in
// array order, wherever it stands. Elements of any other shape are ignored.
//
// Reading follows one fixed order of keys, and the first failure of that
// order is the error: nothing after it is read and nothing partial is
// returned. Message content is read exactly as the transcript entry reader
// reads it (entry_reader.h).
//
// Free functions that touch no Python object; any thread, any number of
// calls at once. Results own everything and outlive the input. Reading
// allocates in proportion to the input (a padded copy, the parsed tree, then
// the records); read_print_result keeps one JSON parser per calling thread
// for inputs up to 16 MiB, whose buffers (a few times the largest such
// input) stay with the thread until it ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "event/read_error.h"
#include "event/records.h"
#include "support/json_value.h"
#include "support/result.h"

namespace quillon::event {

// The usage of one model, from one member of the result's `modelUsage`
// object (the member's key is the model). Any thread.
struct ModelUsageEntry {
  std::string model;
  std::int64_t inputTokens = 0;
  std::int64_t outputTokens = 0;
  std::int64_t cacheReadInputTokens = 0;
  std::int64_t cacheCreationInputTokens = 0;
  std::int64_t webSearchRequests = 0;
  double costUSD = 0.0;
  std::int64_t contextWindow = 0;
  std::int64_t maxOutputTokens = 0;

  friend bool operator==(const ModelUsageEntry&, const ModelUsageEntry&) = default;
};

// An MCP server of the session. Any thread.
struct McpServer {
  std::string name;
  std::string status;

  friend bool operator==(const McpServer&, const McpServer&) = default;
};

// A plugin of the session. Any thread.
struct Plugin {
  std::string name;
  std::string path;
  std::string source;

  friend bool operator==(const Plugin&, const Plugin&) = default;
};

// The session's set-up, from the init element. Owns its lists; any thread.
struct InitInfo {
  std::vector<McpServer> mcp_servers;
  std::vector<Plugin> plugins;
  std::vector<std::string> tools;
  std::vector<std::string> skills;

  friend bool operator==(const InitInfo&, const InitInfo&) = default;
};

// The content of an assistant message of a print result: its blocks and
// the message's `model`, which, unlike a transcript entry's, may be absent.
struct AssistantMessageContent {
  std::vector<ContentBlock> blocks;
  std::optional<std::string> model;

  friend bool operator==(const AssistantMessageContent&, const AssistantMessageContent&) = default;
};

// One "user" or "assistant" element of the envelope. The alternative held
// by `content` is the role: UserContent for a user message,
// AssistantMessageContent for an assistant one. Owns everything; any thread.
struct PrintMessage {
  std::variant<UserContent, AssistantMessageContent> content;
  std::optional<std::string> uuid;
  std::string session_id;

  bool is_user() const { return content.index() == 0; }
  friend bool operator==(const PrintMessage&, const PrintMessage&) = default;
};

// The whole result, fields in the order they are built into Python objects.
// JSON members are owned copies that stay valid after the input is gone.
// Owns everything; moved, never shared; any thread.
struct PrintResultRecord {
  std::vector<ModelUsageEntry> model_usage;             // member order of `modelUsage`
  std::optional<json::JsonValue> structured_output;     // absent for a missing or null member
  json::JsonValue permission_denials;                   // the array (its elements, of any kind, in order)
  std::optional<InitInfo> init;                         // absent without an init element
  std::vector<PrintMessage> messages;                   // envelope order
  double total_cost_usd = 0.0;
  Usage usage;
  std::int64_t num_turns = 0;
  bool is_error = false;
  std::optional<std::string> result;
  std::string session_id;
  std::optional<std::string> fast_mode_state;
  std::optional<std::string> stop_reason;
};

// Parses `raw` (the document's bytes, UTF-8) and reads it. Errors, in the
// order they are checked: Message "invalid JSON: {the JSON reader's error}",
// Message "envelope is not a JSON array", Message "envelope has no result
// element", then the first missing or mistyped key (MissingKey) or
// unreadable message content (the content readers' errors). Nested deeper
// than the JSON reader allows is invalid JSON. Throws only std::bad_alloc.
Result<PrintResultRecord, ReadError> read_print_result(std::string_view raw);

// Reads an envelope that is already parsed; the errors of
// read_print_result after the first.
Result<PrintResultRecord, ReadError> read_print_envelope(json::JsonView envelope);

// Reads the init element (any JSON value): `mcp_servers`, `plugins`,
// `tools`, `skills`, each a required array, in that order.
Result<InitInfo, ReadError> read_init_info(json::JsonView init);

// Reads every "user" and "assistant" element of `envelope` (an array), in
// order, stopping at the first error.
Result<std::vector<PrintMessage>, ReadError> read_print_messages(json::JsonView envelope);

}  // namespace quillon::event
