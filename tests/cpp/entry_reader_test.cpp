// Reading transcript entries: which error a faulty entry gives (the first
// failing read of the fixed order wins), and what each kind of entry,
// block and attachment reads into.
#include "test_lines.h"
#include "event/entry_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/protocol.h"
#include "support/json_value.h"
#include "support/rfc3339.h"

namespace quillon::event {
namespace {

using test::expand;
using test::parse;



// Expands the test placeholders, parses the JSON and reads the entry. The parsed value is a
// temporary that is gone when this function returns.
Result<TranscriptEntry, ReadError> read(std::string_view line) { return parse_entry(parse(expand(line))); }

// The metadata that @M is compared against throughout: uuid u1, session s1, and
// 2024-01-02T03:04:05 with zero nanoseconds and zero offset, the last two DateTime fields.
EntryMeta base_meta() {
  EntryMeta meta;
  meta.uuid = "u1";
  meta.sessionId = "s1";
  meta.timestamp = DateTime{2024, 1, 2, 3, 4, 5, 0, 0};
  return meta;
}

// Checks both that the read succeeded and that it gave the alternative T. On either failure it
// reports the line and returns a default T, so the caller's checks fail instead of crashing.
template <class T>
T read_as(std::string_view line) {
  Result<TranscriptEntry, ReadError> got = read(line);
  EXPECT_TRUE(got.ok()) << expand(line) << " -> " << (got.ok() ? "" : got.error().text);
  if (!got.ok()) return T{};
  const T* record = std::get_if<T>(&got.value());
  EXPECT_NE(record, nullptr) << expand(line) << " read as kind " << got.value().index();
  return record ? *record : T{};
}

// The user content must be the block list, not the string form.
std::vector<ContentBlock> user_blocks(std::string_view line) {
  const UserEntry user = read_as<UserEntry>(line);
  const auto* blocks = std::get_if<std::vector<ContentBlock>>(&user.content);
  EXPECT_NE(blocks, nullptr) << line;
  return blocks ? *blocks : std::vector<ContentBlock>{};
}

// The line must hold exactly one block, and it must be a tool result.
ToolResultBlock only_tool_result(std::string_view line) {
  const std::vector<ContentBlock> blocks = user_blocks(line);
  EXPECT_EQ(blocks.size(), 1u) << line;
  if (blocks.size() != 1) return {};
  const auto* result = std::get_if<ToolResultBlock>(&blocks[0]);
  EXPECT_NE(result, nullptr) << line;
  return result ? *result : ToolResultBlock{};
}

// ---------------------------------------------------------------------------
// Errors

struct ErrorCase {
  const char* name;
  const char* line;
  ReadError expected;
};

// The error for content that is neither a string nor a list, shared by the user and assistant
// cases.
const ReadError kShape = ReadError::message("message content is neither a string nor a list");
// Short form for the missing-key error the table expects.
ReadError missing(const char* key) { return ReadError::missing_key(key); }

// Each line must fail with exactly this error. Where a line breaks several rules, the listed error
// shows which read runs first: content before metadata for user entries, blocks before metadata
// before model before usage for assistants, and the usage counts in the order input, output,
// cache_read, cache_creation. Float values and values past the signed 64-bit range fail as missing
// counts.
const ErrorCase kErrorCases[] = {
    // The entry's type.
    {"array entry", R"([{"type":"user"}])", missing("type")},
    {"string entry", R"("user")", missing("type")},
    {"null entry", "null", missing("type")},
    {"numeric type", R"({"type":5,@M})", missing("type")},
    {"no type", R"({@M,"message":{"content":"x"}})", missing("type")},
    // User entries.
    {"user with nothing else", R"({"type":"user"})", missing("message")},
    {"user message is a string", R"({"type":"user",@M,"message":"hi"})", missing("content")},
    {"user message without content", R"({"type":"user",@M,"message":{}})", missing("content")},
    {"user message null", R"({"type":"user",@M,"message":null})", missing("content")},
    {"user content null", R"({"type":"user",@M,"message":{"content":null}})", kShape},
    {"user content number", R"({"type":"user",@M,"message":{"content":3}})", kShape},
    {"user content object", R"({"type":"user",@M,"message":{"content":{"type":"text"}}})", kShape},
    {"user without uuid", R"({"type":"user","sessionId":"s","timestamp":"2024-01-02T03:04:05Z",)"
                          R"("message":{"content":"x"}})",
     missing("uuid")},
    {"user without message and uuid", R"({"type":"user","sessionId":"s"})", missing("message")},
    {"content checked before meta", R"({"type":"user","message":{"content":5}})", kShape},
    {"tool result without content and id", R"({"type":"user",@M,"message":{"content":[{"type":"tool_result"}]}})",
     missing("content")},
    {"tool result without id", R"({"type":"user",@M,"message":{"content":[{"type":"tool_result","content":"x"}]}})",
     missing("tool_use_id")},
    {"tool result numeric id",
     R"({"type":"user",@M,"message":{"content":[{"type":"tool_result","content":"x","tool_use_id":7}]}})",
     missing("tool_use_id")},
    {"tool result error before meta", R"({"type":"user","message":{"content":[{"type":"tool_result","content":1}]}})",
     missing("tool_use_id")},
    {"second tool result fails",
     R"({"type":"user",@M,"message":{"content":[{"type":"tool_result","content":"a","tool_use_id":"t"},)"
     R"({"type":"tool_result"}]}})",
     missing("content")},
    // Assistant entries.
    {"assistant with nothing else", R"({"type":"assistant"})", missing("message")},
    {"assistant message without content", R"({"type":"assistant",@M,"message":{"model":"m"}})", missing("content")},
    {"assistant string content", R"({"type":"assistant",@M,"message":{"model":"m","content":"hi"}})", kShape},
    {"assistant null content", R"({"type":"assistant",@M,"message":{"model":"m","content":null}})", kShape},
    {"assistant element not an object", R"({"type":"assistant",@M,"message":{"model":"m","content":["x"]}})",
     missing("type")},
    {"assistant element numeric type", R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":1}]}})",
     missing("type")},
    {"text block without text", R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"text",)"
                                R"("text":1}]}})",
     missing("text")},
    {"thinking block without thinking",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"thinking"}]}})", missing("thinking")},
    {"tool use without id",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"tool_use","name":"n","input":{}}]}})",
     missing("id")},
    {"tool use without name",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"tool_use","id":"i","input":{}}]}})",
     missing("name")},
    {"tool use without input",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"tool_use","id":"i","name":"n"}]}})",
     missing("input")},
    {"tool use missing id and input",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"tool_use","name":"n"}]}})", missing("id")},
    {"fallback without to",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"fallback","from":{"model":"a"}}]}})",
     missing("to")},
    {"fallback without from",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"fallback","to":{"model":"a"}}]}})",
     missing("from")},
    {"fallback from without model",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"fallback","from":{},"to":{"model":"b"}}]}})",
     missing("model")},
    {"fallback to without model",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"fallback","from":{"model":"a"},"to":"b"}]}})",
     missing("model")},
    {"assistant without model", R"({"type":"assistant",@M,"message":{"content":[]}})", missing("model")},
    {"assistant numeric model", R"({"type":"assistant",@M,"message":{"content":[],"model":4}})", missing("model")},
    {"block error before meta", R"({"type":"assistant","message":{"content":[{"type":"text"}]}})", missing("text")},
    {"meta before model", R"({"type":"assistant","message":{"content":[]}})", missing("uuid")},
    {"model before usage", R"({"type":"assistant",@M,"message":{"content":[],"usage":{}}})", missing("model")},
    {"empty usage", R"({"type":"assistant",@M,"message":{"model":"m","content":[],"usage":{}}})",
     missing("input_tokens")},
    {"cache creation before counts",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[],"usage":{"cache_creation":{}}}})",
     missing("ephemeral_5m_input_tokens")},
    {"cache creation second count",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[],)"
     R"("usage":{"cache_creation":{"ephemeral_5m_input_tokens":1}}}})",
     missing("ephemeral_1h_input_tokens")},
    {"cache creation before server tool use",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[],"usage":{"server_tool_use":{},)"
     R"("cache_creation":{}}}})",
     missing("ephemeral_5m_input_tokens")},
    {"server tool use before counts",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[],)"
     R"("usage":{"server_tool_use":{"web_search_requests":1}}}})",
     missing("web_fetch_requests")},
    {"float count",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[],"usage":{"input_tokens":12.0,"output_tokens":1,)"
     R"("cache_read_input_tokens":1,"cache_creation_input_tokens":1}}})",
     missing("input_tokens")},
    {"out of range count",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[],"usage":{"input_tokens":1,)"
     R"("output_tokens":9223372036854775808,"cache_read_input_tokens":1,"cache_creation_input_tokens":1}}})",
     missing("output_tokens")},
    {"string count",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[],"usage":{"input_tokens":1,"output_tokens":1,)"
     R"("cache_read_input_tokens":"1","cache_creation_input_tokens":1}}})",
     missing("cache_read_input_tokens")},
    {"last count missing",
     R"({"type":"assistant",@M,"message":{"model":"m","content":[],"usage":{"input_tokens":1,"output_tokens":1,)"
     R"("cache_read_input_tokens":1}}})",
     missing("cache_creation_input_tokens")},
    // Metadata, in its reading order.
    {"meta uuid numeric", R"({"type":"system","uuid":1,"sessionId":"s","timestamp":"2024-01-02T03:04:05Z",)"
                          R"("subtype":"x"})",
     missing("uuid")},
    {"meta sessionId before timestamp", R"({"type":"system","uuid":"u","timestamp":"bad","subtype":"x"})",
     missing("sessionId")},
    {"meta timestamp numeric", R"({"type":"system","uuid":"u","sessionId":"s","timestamp":1,"subtype":"x"})",
     missing("timestamp")},
    // System entries.
    {"system without subtype", R"({"type":"system",@M})", missing("subtype")},
    {"system numeric subtype", R"({"type":"system",@M,"subtype":3})", missing("subtype")},
    {"system meta before subtype", R"({"type":"system","sessionId":"s"})", missing("uuid")},
    // Mode entries.
    {"mode without anything", R"({"type":"mode"})", missing("sessionId")},
    {"mode without sessionId", R"({"type":"mode","mode":"plan"})", missing("sessionId")},
    {"mode without mode", R"({"type":"mode","sessionId":"s","permissionMode":"plan"})", missing("mode")},
    {"permission mode without value", R"({"type":"permission-mode","sessionId":"s","mode":"plan"})",
     missing("permissionMode")},
    {"permission mode without sessionId", R"({"type":"permission-mode","permissionMode":"plan"})",
     missing("sessionId")},
    // Attachment entries.
    {"attachment without meta", R"({"type":"attachment","attachment":{"type":"hook_success"}})", missing("uuid")},
    {"attachment without timestamp", R"({"type":"attachment","uuid":"u","sessionId":"s"})", missing("timestamp")},
};

// Every row is read and compared; SCOPED_TRACE adds the case name to any failure.
TEST(ParseEntryErrors, FirstFailingReadWins) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    const Result<TranscriptEntry, ReadError> got = read(c.line);
    // got.value() is evaluated for the message only when the assertion fails, that is, only when
    // the read succeeded.
    ASSERT_FALSE(got.ok()) << expand(c.line) << " read as kind " << got.value().index();
    EXPECT_EQ(got.error(), c.expected) << expand(c.line) << " gave " << got.error().text;
  }
}

// A timestamp that parse_rfc3339 refuses gives "invalid timestamp <text>: <reason>", with the
// reason taken from parse_rfc3339. All four entry kinds report it alike, even before the
// assistant's missing model and the system's missing subtype.
TEST(ParseEntryErrors, TimestampThatDoesNotParseNamesTextAndReason) {
  const char* const texts[] = {"2024-01-02", "", "2024-01-02T03:04:05", "2024-01-02T03:04:05Zjunk",
                               "2024-13-02T03:04:05Z", "yesterday"};
  const char* const lines[] = {
      R"({"type":"user","uuid":"u","sessionId":"s","timestamp":"@T","message":{"content":"x"}})",
      R"({"type":"assistant","uuid":"u","sessionId":"s","timestamp":"@T","message":{"content":[]}})",
      R"({"type":"system","uuid":"u","sessionId":"s","timestamp":"@T"})",
      R"({"type":"attachment","uuid":"u","sessionId":"s","timestamp":"@T"})",
  };
  for (const char* text : texts) {
    const Result<DateTime, std::string> parsed = parse_rfc3339(text);
    ASSERT_FALSE(parsed.ok()) << text;
    const ReadError expected = ReadError::message(std::string("invalid timestamp ") + text + ": " + parsed.error());
    for (std::string line : lines) {
      // Puts the text where @T stands. Each pass of the loop copies line afresh, so one replace
      // per copy is enough.
      line.replace(line.find("@T"), 2, text);
      SCOPED_TRACE(line);
      const Result<TranscriptEntry, ReadError> got = parse_entry(parse(line));
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error(), expected);
    }
  }
}

// ---------------------------------------------------------------------------
// Entry kinds

TEST(ParseEntryKinds, KnownTypesReadAsTheirKind) {
  // The index of the alternative each known type reads into: user 0, assistant 1, system 2, both
  // mode spellings 3, summary 4, attachment 5.
  struct Case {
    const char* line;
    std::size_t kind;
  };
  const Case cases[] = {
      {R"({"type":"user",@M,"message":{"content":"x"}})", 0},
      {R"({"type":"assistant",@M,"message":{"model":"m","content":[]}})", 1},
      {R"({"type":"system",@M,"subtype":"x"})", 2},
      {R"({"type":"mode","sessionId":"s","mode":"plan"})", 3},
      {R"({"type":"permission-mode","sessionId":"s","permissionMode":"plan"})", 3},
      {R"({"type":"summary"})", 4},
      {R"({"type":"attachment",@M})", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const Result<TranscriptEntry, ReadError> got = read(c.line);
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(got.value().index(), c.kind);
  }
}

// The type must match exactly. A change of case, a trailing space, a plural, an underscore or an
// embedded NUL makes it unknown. An unknown type reads without any other member being checked and
// keeps the type text and the whole entry.
TEST(ParseEntryKinds, UnknownTypesKeepTheTypeAsWrittenAndTheWholeEntry) {
  const char* const lines[] = {
      R"({"type":"User","message":5})",
      R"({"type":"USER"})",
      R"({"type":"user "})",
      R"({"type":""})",
      R"({"type":"users"})",
      R"({"type":"sistem","subtype":1})",
      R"({"type":"Attachment"})",
      R"({"type":"permission_mode","sessionId":"s"})",
      R"({"type":"mode\u0000"})",
      R"({"type":"file-history-snapshot","snapshot":{"a":[1,2.5,null]}})",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    const json::JsonValue whole = parse(line);
    const OtherEntry other = read_as<OtherEntry>(line);
    // Every line here has a string type, so get("type") is present and string() applies.
    EXPECT_EQ(other.type, std::string(whole.view().get("type")->string()));
    EXPECT_EQ(other.json, whole);
  }
}

// A mode entry reads only the session and the mode, with no uuid or timestamp. permission-mode
// takes permissionMode, ignores mode and sets the third field.
TEST(ParseEntryKinds, ModeEntriesNeedNoMetadata) {
  EXPECT_EQ(read_as<ModeEntry>(R"({"type":"mode","sessionId":"s","mode":"plan"})"), (ModeEntry{"s", "plan", false}));
  EXPECT_EQ(read_as<ModeEntry>(R"({"type":"permission-mode","sessionId":"s","permissionMode":"acceptEdits",)"
                               R"("mode":"x"})"),
            (ModeEntry{"s", "acceptEdits", true}));
  // An empty session and an empty mode are kept as empty strings.
  EXPECT_EQ(read_as<ModeEntry>(R"({"type":"mode","sessionId":"","mode":""})"), (ModeEntry{"", "", false}));
}

// ---------------------------------------------------------------------------
// Metadata

TEST(EntryMetaRules, EmptyAsAbsentFlagsAndOffset) {
  // A full metadata set. The offset +05:30 becomes 5*3600 + 30*60 = 19800 seconds, and the
  // fraction .123456789 becomes 123456789 nanoseconds.
  const SystemEntry full = read_as<SystemEntry>(
      R"({"type":"system","subtype":"x","uuid":"u","parentUuid":"p","sessionId":"s",
          "timestamp":"2025-06-30T23:59:58.123456789+05:30","cwd":"/w","gitBranch":"main","version":"1.2",
          "isSidechain":true,"isMeta":true,"entrypoint":"cli","isCompactSummary":true,
          "isVisibleInTranscriptOnly":true,"userType":"external","slug":"s-l"})");
  EntryMeta expected;
  expected.uuid = "u";
  expected.parentUuid = "p";
  expected.sessionId = "s";
  expected.timestamp = DateTime{2025, 6, 30, 23, 59, 58, 123456789, 5 * 3600 + 30 * 60};
  expected.cwd = "/w";
  expected.gitBranch = "main";
  expected.version = "1.2";
  expected.isSidechain = true;
  expected.isMeta = true;
  expected.entrypoint = "cli";
  expected.isCompactSummary = true;
  expected.isVisibleInTranscriptOnly = true;
  expected.userType = "external";
  expected.slug = "s-l";
  EXPECT_EQ(full.meta, expected);

  // Some members match an unset field: empty uuid, parentUuid, sessionId and version, a numeric
  // slug, and flags that are not the literal true. Empty cwd, gitBranch, entrypoint and userType
  // stay set. The offset -08:00 becomes -28800 seconds.
  const SystemEntry sparse = read_as<SystemEntry>(
      R"({"type":"system","subtype":"x","uuid":"","parentUuid":"","sessionId":"",
          "timestamp":"2024-01-02T03:04:05-08:00",
          "cwd":"","gitBranch":"","version":"","isSidechain":"true","isMeta":1,"entrypoint":"",
          "isCompactSummary":null,"isVisibleInTranscriptOnly":false,"userType":"","slug":7})");
  EntryMeta expected_sparse;
  expected_sparse.timestamp = DateTime{2024, 1, 2, 3, 4, 5, 0, -8 * 3600};
  expected_sparse.cwd = "";
  expected_sparse.gitBranch = "";
  expected_sparse.entrypoint = "";
  expected_sparse.userType = "";
  EXPECT_EQ(sparse.meta, expected_sparse);
}

// ---------------------------------------------------------------------------
// User entries

TEST(UserEntries, EveryFieldInPlace) {
  // imagePasteIds keeps the integers and drops the string "4", giving {3, 5}; promptSource keeps
  // its empty string.
  const UserEntry user = read_as<UserEntry>(
      R"({"type":"user",@M,"message":{"role":"user","content":"hello"},"promptId":"p","promptSource":"",
          "queuePriority":"later","imagePasteIds":[3,"4",5],"sourceToolUseID":"t","sourceToolAssistantUUID":"a",
          "mcpMeta":{"k":[1]},"permissionMode":"plan","interruptedMessageId":"m"})");
  UserEntry expected;
  expected.content = std::string("hello");
  expected.meta = base_meta();
  expected.promptId = "p";
  expected.promptSource = "";
  expected.queuePriority = "later";
  expected.imagePasteIds = std::vector<std::int64_t>{3, 5};
  expected.sourceToolUseID = "t";
  expected.sourceToolAssistantUUID = "a";
  expected.mcpMeta = parse(R"({"k":[1]})");
  expected.permissionMode = "plan";
  expected.interruptedMessageId = "m";
  EXPECT_EQ(user, expected);
}

TEST(UserEntries, OptionalValueRules) {
  // These read as absent: a numeric promptId, a string imagePasteIds, empty sourceToolUseID and
  // sourceToolAssistantUUID, and a null interruptedMessageId. A null mcpMeta is present as a JSON
  // null, and an empty permissionMode stays set.
  const UserEntry user = read_as<UserEntry>(
      R"({"type":"user",@M,"message":{"content":""},"promptId":5,"imagePasteIds":"1","sourceToolUseID":"",
          "sourceToolAssistantUUID":"","mcpMeta":null,"permissionMode":"","interruptedMessageId":null})");
  UserEntry expected;
  expected.content = std::string();
  expected.meta = base_meta();
  expected.mcpMeta = json::JsonValue();
  expected.permissionMode = "";
  EXPECT_EQ(user, expected);

  // An empty list, or a list without integers, gives a present but empty vector.
  EXPECT_EQ(read_as<UserEntry>(R"({"type":"user",@M,"message":{"content":"x"},"imagePasteIds":[]})").imagePasteIds,
            std::vector<std::int64_t>{});
  EXPECT_EQ(read_as<UserEntry>(R"({"type":"user",@M,"message":{"content":"x"},"imagePasteIds":["x"]})").imagePasteIds,
            std::vector<std::int64_t>{});
  // A missing mcpMeta is absent, unlike the null one above.
  EXPECT_FALSE(read_as<UserEntry>(R"({"type":"user",@M,"message":{"content":"x"}})").mcpMeta.has_value());
}

// Only "text" elements with a string text, and tool_result elements, become blocks. Everything
// else is dropped without an error, "Text" included, while an empty text is kept. A bad text
// element in an assistant entry is an error instead.
TEST(UserContentBlocks, OnlyTextAndToolResultElementsAreKept) {
  struct Case {
    const char* content;
    std::vector<ContentBlock> expected;
  };
  const Case cases[] = {
      {R"([{"type":"text","text":7},{"type":"image"},"x"])", {}},
      {R"([])", {}},
      {R"([null,1,[],{"text":"no type"},{"type":1,"text":"t"}])", {}},
      {R"([{"type":"text","text":""},{"type":"thinking","thinking":"t"},{"type":"text","text":"b"}])",
       {TextBlock{""}, TextBlock{"b"}}},
      {R"([{"type":"tool_use","id":"i"},{"type":"Text","text":"a"},{"type":"text","text":"a"}])", {TextBlock{"a"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(user_blocks(std::string(R"({"type":"user",@M,"message":{"content":)") + c.content + "}}"), c.expected);
  }
}

// String content is used as written. A list joins the string texts of its "text" elements with no
// separator and skips every other element. Any other JSON value gives an empty text.
TEST(UserContentBlocks, ToolResultContentText) {
  struct Case {
    const char* content;
    const char* text;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"([{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}])", "ab"},
      {R"([{"type":"text","text":"a"},{"type":"text"},{"type":"text","text":5},"c",{"text":"d"},{"type":"text",)"
       R"("text":"e"}])",
       "ae"},
      {R"([])", ""},
      {R"({"text":"a"})", ""},
      {R"({"type":"text","text":"a"})", ""},
      {"3", ""},
      {"null", ""},
      {"true", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const ToolResultBlock block = only_tool_result(
        std::string(R"({"type":"user",@M,"message":{"content":[{"type":"tool_result","tool_use_id":"t","content":)") +
        c.content + "}]}}");
    EXPECT_EQ(block.content, c.text);
    EXPECT_EQ(block.tool_use_id, "t");
  }
}

// The entry's string toolDenialKind wins, even when empty and even when the result is not an
// error. Otherwise the kind is user-rejected only when is_error is the literal true and the
// content starts with DENIAL_PREFIX, counting content joined from text parts.
TEST(UserContentBlocks, DenialKind) {
  const std::string prefix(protocol::DENIAL_PREFIX);
  // One character short of the prefix, so it must not count as a denial.
  const std::string short_prefix = prefix.substr(0, prefix.size() - 1);
  struct Case {
    std::string name;
    std::string entry_extra;  // members added to the entry
    std::string is_error;     // JSON value of is_error, or empty for none
    std::string content;      // JSON value of content
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"rejected", "", "true", "\"" + prefix + ". Reason: no\"", "user-rejected"},
      {"exactly the prefix", "", "true", "\"" + prefix + "\"", "user-rejected"},
      {"prefix from text parts", "", "true",
       R"([{"type":"text","text":")" + prefix.substr(0, 10) + R"("},{"type":"text","text":")" + prefix.substr(10) +
           R"("}])",
       "user-rejected"},
      {"not an error", "", "false", "\"" + prefix + "\"", std::nullopt},
      {"error as text", "", "\"true\"", "\"" + prefix + "\"", std::nullopt},
      {"no is_error", "", "", "\"" + prefix + "\"", std::nullopt},
      {"shorter than the prefix", "", "true", "\"" + short_prefix + "\"", std::nullopt},
      {"prefix not at start", "", "true", "\" " + prefix + "\"", std::nullopt},
      {"entry kind wins", R"(,"toolDenialKind":"permission-rule")", "true", "\"" + prefix + "\"",
       "permission-rule"},
      {"empty entry kind", R"(,"toolDenialKind":"")", "false", "\"ok\"", ""},
      {"non-string entry kind", R"(,"toolDenialKind":5)", "true", "\"" + prefix + "\"", "user-rejected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string element = R"({"type":"tool_result","tool_use_id":"t","content":)" + c.content;
    if (!c.is_error.empty()) element += R"(,"is_error":)" + c.is_error;
    element += "}";
    const ToolResultBlock block =
        only_tool_result(R"({"type":"user",@M)" + c.entry_extra + R"(,"message":{"content":[)" + element + "]}}");
    EXPECT_EQ(block.denial_kind, c.expected);
    // is_error is true only for the JSON literal true; the string "true" reads as false.
    EXPECT_EQ(block.is_error, c.is_error == "true");
  }
}

// An empty entry kind reaches each tool result as the empty string rather than as absent, while
// the text block between them is left as it is.
TEST(UserContentBlocks, EmptyEntryDenialKindReachesEveryToolResult) {
  const std::vector<ContentBlock> blocks = user_blocks(
      R"({"type":"user",@M,"toolDenialKind":"","message":{"content":[
          {"type":"tool_result","tool_use_id":"a","content":"x"},{"type":"text","text":"mid"},
          {"type":"tool_result","tool_use_id":"b","content":"y","is_error":true}]}})");
  ASSERT_EQ(blocks.size(), 3u);
  // The fields in order are id, content, is_error, is_async, tool_use_result and denial kind.
  EXPECT_EQ(ContentBlock(ToolResultBlock{"a", "x", false, false, std::nullopt, ""}), blocks[0]);
  EXPECT_EQ(ContentBlock(TextBlock{"mid"}), blocks[1]);
  EXPECT_EQ(ContentBlock(ToolResultBlock{"b", "y", true, false, std::nullopt, ""}), blocks[2]);
}

// The entry's toolUseResult, whatever its JSON kind, is copied into each tool result. is_async is
// set only when it is an object whose isAsync is the literal true.
TEST(UserContentBlocks, ToolUseResultIsCopiedIntoEveryToolResult) {
  struct Case {
    const char* tool_use_result;  // JSON value, or null for none
    bool is_async;
  };
  const Case cases[] = {
      {R"({"isAsync":true,"out":[1]})", true},
      {R"({"isAsync":"true"})", false},
      {R"({"isAsync":false})", false},
      {R"("done")", false},
      {"null", false},
      {"[{\"isAsync\":true}]", false},
      {nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool_use_result ? c.tool_use_result : "(none)");
    std::string line = R"({"type":"user",@M,)";
    if (c.tool_use_result) line += std::string(R"("toolUseResult":)") + c.tool_use_result + ",";
    line += R"("message":{"content":[{"type":"tool_result","tool_use_id":"a","content":"x"},
                                      {"type":"tool_result","tool_use_id":"b","content":"y"}]}})";
    const std::vector<ContentBlock> blocks = user_blocks(line);
    ASSERT_EQ(blocks.size(), 2u);
    for (const ContentBlock& block : blocks) {
      const auto* result = std::get_if<ToolResultBlock>(&block);
      ASSERT_NE(result, nullptr);
      EXPECT_EQ(result->is_async, c.is_async);
      if (c.tool_use_result) {
        ASSERT_TRUE(result->tool_use_result.has_value());
        EXPECT_EQ(*result->tool_use_result, parse(c.tool_use_result));
      } else {
        // With no toolUseResult member the copy is absent, whereas a JSON null is present.
        EXPECT_FALSE(result->tool_use_result.has_value());
      }
    }
  }
}

// With no entry values passed in, the block has no tool_use_result and no denial kind even though
// is_error is true, since "c" does not start with the prefix.
TEST(UserContentBlocks, ReadWithoutEntryValues) {
  const json::JsonValue content = parse(R"([{"type":"tool_result","tool_use_id":"t","content":"c","is_error":true}])");
  const Result<UserContent, ReadError> got = read_user_content(content.view(), std::nullopt, std::nullopt);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got.value(), UserContent(std::vector<ContentBlock>{ToolResultBlock{"t", "c", true, false, std::nullopt,
                                                                               std::nullopt}}));
}

// ---------------------------------------------------------------------------
// Assistant entries

TEST(AssistantEntries, EveryFieldInPlace) {
  // Covers each assistant field. The thinking signature is dropped, and run_in_background,
  // subagent_type and file_path are lifted out of the tool input. A tool_result element becomes an
  // OtherBlock, an empty inference_geo stays set, and a negative server count is kept.
  const AssistantEntry assistant = read_as<AssistantEntry>(
      R"({"type":"assistant",@M,"requestId":"r","forkedFrom":"f","attributionSkill":"sk",
          "isApiErrorMessage":true,"error":"overloaded","apiErrorStatus":529,"errorDetails":"",
          "message":{"model":"model-a","stop_reason":"end_turn","content":[
            {"type":"text","text":"hi"},
            {"type":"thinking","thinking":"hm","signature":"s"},
            {"type":"tool_use","id":"i1","name":"Bash","input":{"command":"ls","run_in_background":false,
                                                                   "subagent_type":"x","file_path":"/f"}},
            {"type":"fallback","from":{"model":"a"},"to":{"model":"b"}},
            {"type":"tool_result","content":"odd"}],
          "usage":{"input_tokens":1,"output_tokens":2,"cache_read_input_tokens":3,"cache_creation_input_tokens":4,
                   "cache_creation":{"ephemeral_5m_input_tokens":5,"ephemeral_1h_input_tokens":6},
                   "service_tier":"standard","inference_geo":"",
                   "server_tool_use":{"web_search_requests":7,"web_fetch_requests":-8}}}})");
  AssistantEntry expected;
  expected.blocks = {
      TextBlock{"hi"},
      ThinkingBlock{"hm"},
      ToolUseBlock{"i1", "Bash",
                   parse(R"({"command":"ls","run_in_background":false,"subagent_type":"x","file_path":"/f"})"), false,
                   "x", "/f", std::nullopt},
      FallbackBlock{"a", "b"},
      OtherBlock{"tool_result", parse(R"({"type":"tool_result","content":"odd"})")},
  };
  expected.meta = base_meta();
  expected.model = "model-a";
  expected.stop_reason = "end_turn";
  expected.usage = Usage{1, 2, 3, 4, CacheCreation{5, 6}, "standard", "", ServerToolUse{7, -8}};
  expected.requestId = "r";
  expected.forkedFrom = "f";
  expected.attribution = Attribution{std::nullopt, "sk", std::nullopt, std::nullopt};
  expected.api_error = ApiError{"overloaded", 529, ""};
  EXPECT_EQ(assistant, expected);
}

// A type other than the known block types keeps its type text and the whole element; the match is
// exact and case-sensitive.
TEST(AssistantEntries, OtherBlocksKeepTypeAndWholeElement) {
  const char* const elements[] = {
      R"({"type":"image","source":{"data":"x"}})",
      R"({"type":""})",
      R"({"type":"Text","text":"t"})",
      R"({"type":"texts"})",
      R"({"type":"redacted_thinking","data":"z"})",
      R"({"type":"server_tool_use","id":"s"})",
  };
  for (const char* element : elements) {
    SCOPED_TRACE(element);
    const AssistantEntry assistant = read_as<AssistantEntry>(
        std::string(R"({"type":"assistant",@M,"message":{"model":"m","content":[)") + element + "]}}");
    ASSERT_EQ(assistant.blocks.size(), 1u);
    const json::JsonValue whole = parse(element);
    EXPECT_EQ(assistant.blocks[0],
              ContentBlock(OtherBlock{std::string(whole.view().get("type")->string()), whole}));
  }
}

// An input that is not an object is kept as written, and every field lifted from it is absent.
TEST(AssistantEntries, ToolUseInputThatIsNotAnObject) {
  for (const char* input : {R"("x")", "null", "[1]", "5"}) {
    SCOPED_TRACE(input);
    const AssistantEntry assistant = read_as<AssistantEntry>(
        std::string(R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"tool_use","id":"i",)"
                    R"("name":"n","input":)") +
        input + "}]}}");
    ASSERT_EQ(assistant.blocks.size(), 1u);
    EXPECT_EQ(assistant.blocks[0], ContentBlock(ToolUseBlock{"i", "n", parse(input), std::nullopt, std::nullopt,
                                                             std::nullopt, std::nullopt}));
  }
}

// Lifted fields of the wrong JSON kind are absent, but an empty file_path string stays set, and an
// empty id and name are accepted.
TEST(AssistantEntries, ToolUseInputValuesOfTheWrongKind) {
  const AssistantEntry assistant = read_as<AssistantEntry>(
      R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"tool_use","id":"","name":"",
          "input":{"run_in_background":"true","subagent_type":1,"file_path":"","questions":{}}}]}})");
  ASSERT_EQ(assistant.blocks.size(), 1u);
  const auto* tool_use = std::get_if<ToolUseBlock>(&assistant.blocks[0]);
  ASSERT_NE(tool_use, nullptr);
  EXPECT_EQ(tool_use->run_in_background, std::nullopt);
  EXPECT_EQ(tool_use->subagent_type, std::nullopt);
  EXPECT_EQ(tool_use->file_path, "");
  EXPECT_EQ(tool_use->questions, std::nullopt);
}

// A usage that is not an object reads as absent instead of causing an error.
TEST(AssistantEntries, UsageThatIsNotAnObjectIsAbsent) {
  for (const char* usage : {"null", "5", R"("u")", "[]"}) {
    SCOPED_TRACE(usage);
    const AssistantEntry assistant = read_as<AssistantEntry>(
        std::string(R"({"type":"assistant",@M,"message":{"model":"m","content":[],"usage":)") + usage + "}}");
    EXPECT_FALSE(assistant.usage.has_value());
  }
  // Counts accept -1 and INT64_MAX. A cache_creation, server_tool_use or service_tier of the wrong
  // kind reads as absent.
  const AssistantEntry nested = read_as<AssistantEntry>(
      R"({"type":"assistant",@M,"message":{"model":"m","content":[],"usage":{"input_tokens":-1,"output_tokens":0,
          "cache_read_input_tokens":9223372036854775807,"cache_creation_input_tokens":0,
          "cache_creation":null,"server_tool_use":[],"service_tier":3}}})");
  EXPECT_EQ(nested.usage, (Usage{-1, 0, INT64_MAX, 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
}

// An ApiError exists only when isApiErrorMessage is the literal true. Inside it, a float status of
// 500.0 and a numeric error read as absent, while an empty error string and a status of -1 are
// kept.
TEST(AssistantEntries, ApiErrorOnlyForTheLiteralTrue) {
  struct Case {
    const char* extra;
    std::optional<ApiError> expected;
  };
  const Case cases[] = {
      {R"("isApiErrorMessage":true)", ApiError{}},
      {R"("isApiErrorMessage":"true","error":"e")", std::nullopt},
      {R"("isApiErrorMessage":false,"error":"e")", std::nullopt},
      {R"("error":"e")", std::nullopt},
      {R"("isApiErrorMessage":true,"error":"","apiErrorStatus":500.0,"errorDetails":"d")",
       ApiError{"", std::nullopt, "d"}},
      {R"("isApiErrorMessage":true,"error":1,"apiErrorStatus":-1)", ApiError{std::nullopt, -1, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const AssistantEntry assistant = read_as<AssistantEntry>(
        std::string(R"({"type":"assistant",@M,"message":{"model":"m","content":[]},)") + c.extra + "}");
    EXPECT_EQ(assistant.api_error, c.expected);
  }
}

// An Attribution exists when at least one of its four keys holds a string, even an empty one;
// values that are not strings count as missing.
TEST(AssistantEntries, AttributionWhenAnyOfFourIsPresent) {
  struct Case {
    const char* extra;
    std::optional<Attribution> expected;
  };
  const Case cases[] = {
      {R"("x":1)", std::nullopt},
      {R"("attributionPlugin":5,"attributionSkill":null)", std::nullopt},
      {R"("attributionPlugin":"")", Attribution{"", std::nullopt, std::nullopt, std::nullopt}},
      {R"("attributionMcpTool":"t")", Attribution{std::nullopt, std::nullopt, std::nullopt, "t"}},
      {R"("attributionPlugin":"p","attributionSkill":"s","attributionMcpServer":"m","attributionMcpTool":"t")",
       Attribution{"p", "s", "m", "t"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    const AssistantEntry assistant = read_as<AssistantEntry>(
        std::string(R"({"type":"assistant",@M,"message":{"model":"m","content":[]},)") + c.extra + "}");
    EXPECT_EQ(assistant.attribution, c.expected);
  }
}

// requestId and forkedFrom come only from the entry, and stop_reason only from the message, so the
// entry's "x" is ignored and the message's empty string is kept.
TEST(AssistantEntries, EntryLevelKeysAreNotReadFromMessage) {
  const AssistantEntry assistant = read_as<AssistantEntry>(
      R"({"type":"assistant",@M,"stop_reason":"x","message":{"model":"m","content":[],"requestId":"r",
          "forkedFrom":"f","stop_reason":""}})");
  EXPECT_EQ(assistant.requestId, std::nullopt);
  EXPECT_EQ(assistant.forkedFrom, std::nullopt);
  EXPECT_EQ(assistant.stop_reason, "");
}

// ---------------------------------------------------------------------------
// Questions

TEST(Questions, ElementsWithoutAQuestionTextAreSkipped) {
  struct Case {
    const char* input;
    std::optional<std::vector<AskedQuestion>> expected;
  };
  const Case cases[] = {
      {R"({"questions":[{"question":1},{"question":"Q","options":[{"label":"A"},{}]}]})",
       std::vector<AskedQuestion>{{"Q", std::nullopt, false, {"A"}}}},
      {R"({"questions":[]})", std::vector<AskedQuestion>{}},
      {R"({"questions":["Q",null]})", std::vector<AskedQuestion>{}},
      {R"({"questions":[{"question":"","header":"","multiSelect":true,"options":"A"}]})",
       std::vector<AskedQuestion>{{"", "", true, {}}}},
      {R"({"questions":[{"question":"a","multiSelect":"true","header":5,
                          "options":[{"label":"x"},{"label":2},"y",{"label":""}]},
                        {"question":"b","header":"h"}]})",
       std::vector<AskedQuestion>{{"a", std::nullopt, false, {"x", ""}}, {"b", "h", false, {}}}},
      {R"({"questions":{"question":"Q"}})", std::nullopt},
      {R"({"questions":null})", std::nullopt},
      {R"({})", std::nullopt},
      {R"([{"question":"Q"}])", std::nullopt},
      {R"("questions")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // read_questions takes the whole tool input object, not the list inside it.
    EXPECT_EQ(read_questions(parse(c.input).view()), c.expected);
  }
}

// An AskUserQuestion input reaches the questions field of the tool use.
TEST(Questions, ToolUseCarriesItsQuestions) {
  const AssistantEntry assistant = read_as<AssistantEntry>(
      R"({"type":"assistant",@M,"message":{"model":"m","content":[{"type":"tool_use","id":"i","name":"AskUserQuestion",
          "input":{"questions":[{"question":"Pick?","header":"H","multiSelect":true,
                                 "options":[{"label":"A"},{"label":"B"}]}]}}]}})");
  ASSERT_EQ(assistant.blocks.size(), 1u);
  const auto* tool_use = std::get_if<ToolUseBlock>(&assistant.blocks[0]);
  ASSERT_NE(tool_use, nullptr);
  EXPECT_EQ(tool_use->questions,
            (std::vector<AskedQuestion>{{"Pick?", "H", true, {"A", "B"}}}));
}

// ---------------------------------------------------------------------------
// System entries

TEST(SystemEntries, FieldsAndDetail) {
  // The turn_duration subtype reads durationMs into a TurnDuration detail.
  const SystemEntry system = read_as<SystemEntry>(
      R"({"type":"system",@M,"subtype":"turn_duration","durationMs":12,"content":"c","level":"info"})");
  EXPECT_EQ(system, (SystemEntry{base_meta(), "turn_duration", "c", "info", TurnDuration{12, {}, {}, {}}}));

  // Non-string content reads as absent, an empty subtype and level stay set, and an unknown
  // subtype keeps the whole entry as OtherSystemDetail.
  const SystemEntry odd = read_as<SystemEntry>(R"({"type":"system",@M,"subtype":"","content":{"a":1},"level":""})");
  EXPECT_EQ(odd.subtype, "");
  EXPECT_EQ(odd.content, std::nullopt);
  EXPECT_EQ(odd.level, "");
  EXPECT_EQ(odd.detail, SystemDetail(OtherSystemDetail{parse(expand(
                            R"({"type":"system",@M,"subtype":"","content":{"a":1},"level":""})"))}));
}

// ---------------------------------------------------------------------------
// Attachment entries

TEST(AttachmentEntries, DetailByAttachmentType) {
  struct Case {
    const char* attachment;  // JSON value of `attachment`, or null for none
    AttachmentDetail expected;
    std::string attachment_type;
  };
  const json::JsonValue blocking = parse(R"({"reason":["r"]})");
  const json::JsonValue response = parse("null");
  // Across the cases, a float exitCode, a string durationMs, a timedOut that is not a boolean, an
  // empty toolUseID and content of the wrong kind read as absent or empty. hook_additional_context
  // keeps only string items, and a null blockingError or response is kept as a JSON null.
  const std::vector<Case> cases = {
      {R"({"type":"hook_success","hookName":"h","hookEvent":"Stop","toolUseID":"","command":"c","content":"",
          "stdout":"o","stderr":"e","exitCode":1.5,"durationMs":30})",
       HookSuccess{"h", "Stop", std::nullopt, "c", "", "o", "e", std::nullopt, 30}, "hook_success"},
      {R"({"type":"hook_success","toolUseID":"t","exitCode":-2,"content":["x"]})",
       HookSuccess{std::nullopt, std::nullopt, "t", std::nullopt, std::nullopt, std::nullopt, std::nullopt, -2,
                   std::nullopt},
       "hook_success"},
      {R"({"type":"hook_blocking_error","hookName":"h","toolUseID":"","blockingError":{"reason":["r"]}})",
       HookBlockingError{"h", std::nullopt, std::nullopt, blocking}, "hook_blocking_error"},
      {R"({"type":"hook_blocking_error","blockingError":null})",
       HookBlockingError{std::nullopt, std::nullopt, std::nullopt, json::JsonValue()}, "hook_blocking_error"},
      {R"({"type":"hook_non_blocking_error","hookName":"h","hookEvent":"e","toolUseID":"t","command":"c","stdout":"",
          "stderr":"boom","exitCode":2,"durationMs":"5"})",
       HookNonBlockingError{"h", "e", "t", "c", "", "boom", 2, std::nullopt}, "hook_non_blocking_error"},
      {R"({"type":"hook_cancelled","command":"c","durationMs":9,"timedOut":"yes","timeoutMs":1000})",
       HookCancelled{std::nullopt, std::nullopt, std::nullopt, "c", 9, std::nullopt, 1000}, "hook_cancelled"},
      {R"({"type":"hook_cancelled","timedOut":false,"toolUseID":""})",
       HookCancelled{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, std::nullopt},
       "hook_cancelled"},
      {R"({"type":"hook_additional_context","hookName":"h","content":["a",1,"b"]})",
       HookAdditionalContext{"h", std::nullopt, std::nullopt, {"a", "b"}}, "hook_additional_context"},
      {R"({"type":"hook_additional_context","content":"a"})",
       HookAdditionalContext{std::nullopt, std::nullopt, std::nullopt, {}}, "hook_additional_context"},
      {R"({"type":"async_hook_response","hookName":"h","hookEvent":"e","processId":"p","stdout":"o","stderr":"",
          "exitCode":0,"response":null,"toolUseID":"t"})",
       AsyncHookResponse{"h", "e", "p", "o", "", 0, response}, "async_hook_response"},
      {R"({"type":"async_hook_response"})",
       AsyncHookResponse{std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt},
       "async_hook_response"},
      {R"({"type":"queued_command","prompt":"do it","commandMode":""})", QueuedCommand{"do it", ""},
       "queued_command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attachment);
    const AttachmentEntry entry = read_as<AttachmentEntry>(
        std::string(R"({"type":"attachment",@M,"attachment":)") + c.attachment + "}");
    EXPECT_EQ(entry.detail, c.expected);
    EXPECT_EQ(entry.attachment_type, c.attachment_type);
    // Every attachment entry still reads its metadata from @M.
    EXPECT_EQ(entry.meta, base_meta());
  }
}

// A missing, non-object or untyped attachment reads as OtherAttachment holding the whole entry,
// and so does any type other than the known ones, matched exactly. attachment_type is the string
// type when there is one and empty otherwise.
TEST(AttachmentEntries, UnknownOrMissingAttachmentKeepsTheWholeEntry) {
  struct Case {
    const char* line;
    std::string attachment_type;
  };
  const Case cases[] = {
      {R"({"type":"attachment",@M})", ""},
      {R"({"type":"attachment",@M,"attachment":null})", ""},
      {R"({"type":"attachment",@M,"attachment":"hook_success"})", ""},
      {R"({"type":"attachment",@M,"attachment":{"hookName":"h"}})", ""},
      {R"({"type":"attachment",@M,"attachment":{"type":7}})", ""},
      {R"({"type":"attachment",@M,"attachment":{"type":"todo_list","items":[1]}})", "todo_list"},
      {R"({"type":"attachment",@M,"attachment":{"type":"Hook_success"}})", "Hook_success"},
      {R"({"type":"attachment",@M,"attachment":{"type":"hook_success "}})", "hook_success "},
      {R"({"type":"attachment",@M,"attachment":{"type":""}})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const AttachmentEntry entry = read_as<AttachmentEntry>(c.line);
    EXPECT_EQ(entry.detail, AttachmentDetail(OtherAttachment{parse(expand(c.line))}));
    EXPECT_EQ(entry.attachment_type, c.attachment_type);
  }
}

// ---------------------------------------------------------------------------
// Ownership

TEST(Ownership, RecordsOutliveTheParsedLine) {
  // read() parses the line into a temporary that is gone when it returns, so the tool_use_result
  // read here must own its data. The long string keeps it out of any small inline buffer.
  Result<TranscriptEntry, ReadError> got = read(
      R"({"type":"user",@M,"toolUseResult":{"stdout":"long enough to not be inlined anywhere at all"},
          "message":{"content":[{"type":"tool_result","tool_use_id":"t","content":"c"}]}})");
  ASSERT_TRUE(got.ok());
  // Moving the entry out of the Result checks that the copied tool_use_result survives the move as
  // well.
  TranscriptEntry entry = std::move(got).value();
  const auto& user = std::get<UserEntry>(entry);
  const auto& result = std::get<ToolResultBlock>(std::get<std::vector<ContentBlock>>(user.content)[0]);
  ASSERT_TRUE(result.tool_use_result.has_value());
  EXPECT_EQ(result.tool_use_result->view().get("stdout")->string(), "long enough to not be inlined anywhere at all");
}

}  // namespace
}  // namespace quillon::event
