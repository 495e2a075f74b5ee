/*
 * Reads a print-mode envelope into a PrintResultRecord: parse_document turns the bytes into a JSON
 * tree, read_print_envelope finds the result and init elements by their `type` text, and the
 * read_* helpers fill each field of the record. Each step stops the read at its first error, so
 * the order of the steps decides which error is reported. The envelope is scanned separately for
 * the result element, the init element and the messages. Texts and JSON members are copied out, so
 * the record stays valid after the parsed document is released.
 */
#include "event/print_result.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "event/entry_reader.h"
#include "event/getters.h"

namespace quillon::event {

namespace {

// Compares optionals, so an element for which get_str gives no value never matches, whatever
// `type` is asked for.
bool has_type(json::JsonView element, std::string_view type) {
  return get_str(element, "type") == std::optional<std::string_view>(type);
}

// The first element of the envelope that `matches`, if any.
template <class Match>
std::optional<json::JsonView> first_element(json::JsonView envelope, Match matches) {
  // Stops at the first match: of two "result" elements, only the first is ever read.
  for (json::JsonView element : envelope.elements()) {
    if (matches(element)) return element;
  }
  return std::nullopt;
}

// The member `key` when it is an array, else MissingKey(key).
Result<json::JsonView, ReadError> required_array(json::JsonView object, std::string_view key) {
  const std::optional<json::JsonView> member = object.get(key);
  // A member of another kind, such as an object or a string, gives the same MissingKey error as an
  // absent one.
  if (!member || !member->is_array()) return Err{ReadError::missing_key(std::string(key))};
  return *member;
}

Result<std::string, ReadError> required_string(json::JsonView object, std::string_view key) {
  // Copies the view, because it points into the parsed document, which read_print_result releases
  // when it returns.
  QUILLON_ASSIGN(const std::string_view text, get_required_str(object, key));
  return std::string(text);
}

// The eight fields are read in this order; the first missing or mistyped one ends the read, and
// its error names only that inner key (for example "costUSD"), not the model.
Result<ModelUsageEntry, ReadError> read_model_usage_entry(std::string_view model, json::JsonView usage) {
  ModelUsageEntry entry;
  entry.model = std::string(model);
  QUILLON_ASSIGN(entry.inputTokens, get_required_i64(usage, "inputTokens"));
  QUILLON_ASSIGN(entry.outputTokens, get_required_i64(usage, "outputTokens"));
  QUILLON_ASSIGN(entry.cacheReadInputTokens, get_required_i64(usage, "cacheReadInputTokens"));
  QUILLON_ASSIGN(entry.cacheCreationInputTokens, get_required_i64(usage, "cacheCreationInputTokens"));
  QUILLON_ASSIGN(entry.webSearchRequests, get_required_i64(usage, "webSearchRequests"));
  QUILLON_ASSIGN(entry.costUSD, get_required_f64(usage, "costUSD"));
  QUILLON_ASSIGN(entry.contextWindow, get_required_i64(usage, "contextWindow"));
  QUILLON_ASSIGN(entry.maxOutputTokens, get_required_i64(usage, "maxOutputTokens"));
  return entry;
}

Result<std::vector<ModelUsageEntry>, ReadError> read_model_usage(json::JsonView result) {
  const std::optional<json::JsonView> model_usage = result.get("modelUsage");
  // An absent or non-object `modelUsage` is an error; an empty object gives an empty list.
  if (!model_usage || !model_usage->is_object()) return Err{ReadError::missing_key("modelUsage")};
  std::vector<ModelUsageEntry> out;
  out.reserve(model_usage->size());
  for (auto [model, usage] : model_usage->members()) {
    QUILLON_ASSIGN(ModelUsageEntry entry, read_model_usage_entry(model, usage));
    out.push_back(std::move(entry));
  }
  return out;
}

// Every element must be a string; the first that is not fails with the
// array's own key.
Result<std::vector<std::string>, ReadError> read_required_string_array(json::JsonView object, std::string_view key) {
  QUILLON_ASSIGN(const json::JsonView array, required_array(object, key));
  std::vector<std::string> out;
  out.reserve(array.size());
  for (json::JsonView element : array.elements()) {
    // A non-string element reports the array's key: ["Read", 3] under "tools" fails as MissingKey
    // "tools", because ReadError carries only one key.
    if (!element.is_string()) return Err{ReadError::missing_key(std::string(key))};
    out.emplace_back(element.string());
  }
  return out;
}

// User content goes through read_user_content with both optional arguments empty; assistant
// content also keeps the message's `model`, which may be absent. `session_id` is read last, so a
// content error is reported before a missing session id.
Result<PrintMessage, ReadError> read_print_message(json::JsonView element, bool is_user) {
  QUILLON_ASSIGN(const json::JsonView message, get_required_member(element, "message"));
  QUILLON_ASSIGN(const json::JsonView content, get_required_member(message, "content"));
  PrintMessage out;
  if (is_user) {
    QUILLON_ASSIGN(UserContent user, read_user_content(content, std::nullopt, std::nullopt));
    out.content = std::move(user);
  } else {
    AssistantMessageContent assistant;
    QUILLON_ASSIGN(assistant.blocks, read_assistant_content(content));
    assistant.model = get_opt_string(message, "model");
    out.content = std::move(assistant);
  }
  out.uuid = get_opt_string(element, "uuid");
  QUILLON_ASSIGN(out.session_id, required_string(element, "session_id"));
  return out;
}

// Results up to this size are parsed by a parser that the calling thread
// keeps: with fresh buffers a call takes about 40 % longer. Larger ones get
// a parser of their own, released with the call, so that a thread keeps at
// most a few times this size.
constexpr std::size_t kKeptParserLimit = std::size_t{16} << 20;

Result<json::JsonValue, json::ParseError> parse_document(std::string_view raw) {
  // With kKeptParserLimit = 16 << 20 = 16,777,216 bytes, an input of exactly 16 MiB still uses
  // this thread's parser; one byte more takes the path below.
  if (raw.size() <= kKeptParserLimit) {
    // Copies the bytes into the parser's own padded buffer: the JSON
    // reader reads a little past the end of its text, and a bytes object
    // has no room for that.
    thread_local json::Parser parser;
    return parser.parse(raw);
  }
  const std::size_t padding = json::Parser::padding();
  // Keeps raw.size() + padding from wrapping past SIZE_MAX into a too-small buffer; the case is
  // reported as an allocation failure.
  if (raw.size() > SIZE_MAX - padding) throw std::bad_alloc();
  std::unique_ptr<char[]> padded(new char[raw.size() + padding]);
  std::memcpy(padded.get(), raw.data(), raw.size());
  // Zeroes the padding, so the bytes the reader reads past the end of the text are defined.
  std::memset(padded.get() + raw.size(), 0, padding);
  json::Parser parser;
  // The view's length excludes the padding, so the text still ends at raw.size().
  return parser.parse_in_place(std::string_view(padded.get(), raw.size()));
}

}  // namespace

Result<PrintResultRecord, ReadError> read_print_result(std::string_view raw) {
  Result<json::JsonValue, json::ParseError> parsed = parse_document(raw);
  if (!parsed.ok()) return Err{ReadError::message("invalid JSON: " + parsed.error().text())};
  // `document` lives only for this call; everything the record keeps is copied out of it by
  // read_print_envelope.
  const json::JsonValue document = std::move(parsed).value();
  return read_print_envelope(document.view());
}

Result<PrintResultRecord, ReadError> read_print_envelope(json::JsonView envelope) {
  // These three checks come before any key is read, giving the Message errors their order in the
  // header.
  if (!envelope.is_array()) return Err{ReadError::message("envelope is not a JSON array")};
  const std::optional<json::JsonView> result =
      first_element(envelope, [](json::JsonView e) { return has_type(e, "result"); });
  if (!result) return Err{ReadError::message("envelope has no result element")};
  // Found independently of the result element, so the init element may stand before or after it.
  const std::optional<json::JsonView> init = first_element(
      envelope, [](json::JsonView e) { return has_type(e, "system") && get_str(e, "subtype") == "init"; });

  PrintResultRecord out;
  // The model usage is read first: with both `modelUsage` and `total_cost_usd` missing, the error
  // is MissingKey "modelUsage".
  QUILLON_ASSIGN(out.model_usage, read_model_usage(*result));
  if (const std::optional<json::JsonView> structured = result->get("structured_output");
      structured && !structured->is_null()) {
    out.structured_output = structured->to_owned();
  }
  // One copy of the whole array rather than one per element: an array of
  // many small values would otherwise cost a document per element.
  QUILLON_ASSIGN(const json::JsonView denials, required_array(*result, "permission_denials"));
  out.permission_denials = denials.to_owned();
  // Errors in the init element count only when such an element exists; without it, `init` stays
  // empty.
  if (init) {
    QUILLON_ASSIGN(out.init, read_init_info(*init));
  }
  // Messages are read before the scalar fields of the result element, so a bad message hides a
  // missing `num_turns`.
  QUILLON_ASSIGN(out.messages, read_print_messages(envelope));

  QUILLON_ASSIGN(out.total_cost_usd, get_required_f64(*result, "total_cost_usd"));
  QUILLON_ASSIGN(const json::JsonView usage, get_required_member(*result, "usage"));
  QUILLON_ASSIGN(out.usage, read_usage_object(usage));
  QUILLON_ASSIGN(out.num_turns, get_required_i64(*result, "num_turns"));
  QUILLON_ASSIGN(out.is_error, get_is_error(*result));
  // Optional texts are read without an error path, so they cannot end the read.
  out.result = get_opt_string(*result, "result");
  QUILLON_ASSIGN(out.session_id, required_string(*result, "session_id"));
  out.fast_mode_state = get_opt_string(*result, "fast_mode_state");
  out.stop_reason = get_opt_string(*result, "stop_reason");
  return out;
}

Result<InitInfo, ReadError> read_init_info(json::JsonView init) {
  InitInfo out;
  QUILLON_ASSIGN(const json::JsonView servers, required_array(init, "mcp_servers"));
  for (json::JsonView server : servers.elements()) {
    McpServer s;
    QUILLON_ASSIGN(s.name, required_string(server, "name"));
    QUILLON_ASSIGN(s.status, required_string(server, "status"));
    out.mcp_servers.push_back(std::move(s));
  }
  QUILLON_ASSIGN(const json::JsonView plugins, required_array(init, "plugins"));
  for (json::JsonView plugin : plugins.elements()) {
    Plugin p;
    QUILLON_ASSIGN(p.name, required_string(plugin, "name"));
    QUILLON_ASSIGN(p.path, required_string(plugin, "path"));
    QUILLON_ASSIGN(p.source, required_string(plugin, "source"));
    out.plugins.push_back(std::move(p));
  }
  QUILLON_ASSIGN(out.tools, read_required_string_array(init, "tools"));
  QUILLON_ASSIGN(out.skills, read_required_string_array(init, "skills"));
  return out;
}

Result<std::vector<PrintMessage>, ReadError> read_print_messages(json::JsonView envelope) {
  std::vector<PrintMessage> out;
  for (json::JsonView element : envelope.elements()) {
    const std::optional<std::string_view> type = get_str(element, "type");
    // An element without a string `type` compares unequal to both texts and is skipped, so `type`
    // holds a value whenever the line below runs.
    if (type != "user" && type != "assistant") continue;
    QUILLON_ASSIGN(PrintMessage message, read_print_message(element, *type == "user"));
    out.push_back(std::move(message));
  }
  return out;
}

}  // namespace quillon::event
