// The typed details of system entries: exact subtype matching, where each
// field is read from (entry or compaction metadata) and the value rules of
// each field.
#include "test_lines.h"
#include "event/system_detail.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/json_value.h"

namespace quillon::event {
namespace {

using test::parse;


// Parses one line and returns the variant read_system_detail picks. The parsed value is a
// temporary, so a result that only borrowed from it could not be used afterwards; the ownership
// test at the end checks this.
SystemDetail read(std::string_view line) { return read_system_detail(parse(line).view()); }

// Reads the line and takes alternative T out of the variant. On another kind it records a failure
// naming the index found, and returns a default T so the caller's field checks still run.
template <class T>
T read_as(std::string_view line) {
  const SystemDetail detail = read(line);
  const T* typed = std::get_if<T>(&detail);
  EXPECT_NE(typed, nullptr) << line << " read as kind " << detail.index();
  return typed ? *typed : T{};
}

TEST(SystemDetailKind, SubtypeMustMatchExactly) {
  struct Case {
    const char* subtype;  // JSON value of `subtype`
    std::size_t kind;
  };
  // Indices: 0 turn duration, 1 compact boundary, 2 stop hook summary, 3 model refusal fallback, 4
  // the catch-all. Matching is exact and case-sensitive, so a changed letter, a shortened or
  // extended name, a trailing space, the empty string, a number or null all fall to index 4.
  const Case cases[] = {
      {R"("turn_duration")", 0},
      {R"("compact_boundary")", 1},
      {R"("stop_hook_summary")", 2},
      {R"("model_refusal_fallback")", 3},
      {R"("Turn_duration")", 4},
      {R"("turn_duration ")", 4},
      {R"("turn_duratio")", 4},
      {R"("compact_boundarY")", 4},
      {R"("stop_hook_summarx")", 4},
      {R"("stop_hook_summar")", 4},
      {R"("stop_hook_summary_")", 4},
      {R"("model_refusal_fallbacK")", 4},
      {R"("model_refusal_Fallback")", 4},
      {R"("model_xefusal_fallback")", 4},
      {R"("modelxrefusal_fallback")", 4},
      {R"("model_refusal_fa")", 4},
      {R"("")", 4},
      {"5", 4},
      {"null", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subtype);
    // durationMs gives the line a member beyond subtype, so the catch-all comparison below shows
    // the whole entry is kept.
    const std::string line = std::string(R"({"type":"system","subtype":)") + c.subtype + R"(,"durationMs":1})";
    const SystemDetail detail = read(line);
    EXPECT_EQ(detail.index(), c.kind);
    if (c.kind == 4) {
      // The catch-all must equal one built from the same parsed line, so it holds the entire
      // object and not just its subtype.
      EXPECT_EQ(detail, SystemDetail(OtherSystemDetail{parse(line)}));
    }
  }
}

TEST(SystemDetailKind, EntryWithoutSubtypeKeepsTheWholeEntry) {
  const char* line = R"({"type":"system","content":"x"})";
  // An entry without a subtype also lands in the catch-all, carrying the whole entry.
  EXPECT_EQ(read(line), SystemDetail(OtherSystemDetail{parse(line)}));
}

TEST(TurnDurationDetail, IntegerRuleOnEveryCount) {
  struct Case {
    const char* duration;
    std::optional<std::int64_t> expected;
  };
  // The same text feeds both durationMs and messageCount, so one rule holds for both counts. Only
  // JSON integers within int64 are kept; 1500.0, 1e3, one past INT64_MAX, a string and null all
  // read as absent.
  const Case cases[] = {
      {"1500.0", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", INT64_MIN},
      {"-3", -3},
      {"1e3", std::nullopt},
      {R"("1500")", std::nullopt},
      {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.duration);
    const TurnDuration d = read_as<TurnDuration>(std::string(R"({"subtype":"turn_duration","durationMs":)") +
                                                 c.duration + R"(,"messageCount":)" + c.duration + "}");
    EXPECT_EQ(d.durationMs, c.expected);
    EXPECT_EQ(d.messageCount, c.expected);
  }
}

TEST(TurnDurationDetail, AllFourFromTheEntry) {
  // All four counts are read from the entry itself, and missing members leave every one absent,
  // equal to a default TurnDuration.
  EXPECT_EQ(read_as<TurnDuration>(R"({"subtype":"turn_duration","durationMs":1,"messageCount":2,
                                      "pendingWorkflowCount":3,"pendingBackgroundAgentCount":4})"),
            (TurnDuration{1, 2, 3, 4}));
  EXPECT_EQ(read_as<TurnDuration>(R"({"subtype":"turn_duration"})"), TurnDuration{});
}

TEST(StopHookSummaryDetail, HookInfosKeepElementsWithAStringCommand) {
  // An element is kept only if it is an object with a string command. So {"durationMs":5}, 7,
  // {"command":3}, "c" and null are dropped, while an empty command is kept. durationMs of 2.5
  // reads as absent, but -1 is kept, so negative integers pass.
  const StopHookSummary d = read_as<StopHookSummary>(
      R"({"subtype":"stop_hook_summary",
          "hookInfos":[{"command":"a"},{"durationMs":5},7,{"command":"b","durationMs":2.5},
          {"command":3},{"command":"","durationMs":-1},"c",null]})");
  EXPECT_EQ(d.hookInfos,
            (std::vector<HookInfo>{{"a", std::nullopt}, {"b", std::nullopt}, {"", -1}}));
}

TEST(StopHookSummaryDetail, HookInfosThatAreNotAnArrayAreEmpty) {
  // A hookInfos member that is not an array (an object, a string, null or a number) gives an empty
  // list.
  for (const char* infos : {R"({"command":"a"})", R"("a")", "null", "1"}) {
    SCOPED_TRACE(infos);
    EXPECT_TRUE(read_as<StopHookSummary>(std::string(R"({"subtype":"stop_hook_summary","hookInfos":)") + infos + "}")
                    .hookInfos.empty());
  }
}

TEST(StopHookSummaryDetail, EveryFieldAndItsRule) {
  // The first entry sets every field, and hookErrors keeps only its string elements. In the second
  // entry, hookCount 2.0 is not an integer, the booleans need the literal true, and a string
  // hookErrors gives an empty list. The empty stopReason in the first entry is kept as "", while
  // the empty toolUseID in the second reads as absent.
  EXPECT_EQ(read_as<StopHookSummary>(R"({"subtype":"stop_hook_summary","hookCount":2,
                                         "hookInfos":[{"command":"x","durationMs":4}],
                                         "hookErrors":["e",1],"hookAdditionalContext":["c"],
                                         "preventedContinuation":true,
                                         "stopReason":"","hasOutput":true,"toolUseID":"t"})"),
            (StopHookSummary{2, {{"x", 4}}, {"e"}, {"c"}, true, "", true, "t"}));
  EXPECT_EQ(read_as<StopHookSummary>(R"({"subtype":"stop_hook_summary","hookCount":2.0,"hookErrors":"e",
                                         "preventedContinuation":"true","hasOutput":1,"toolUseID":"","stopReason":5})"),
            StopHookSummary{});
}

TEST(ModelRefusalFallbackDetail, EveryFieldAndItsRule) {
  // retractedMessageUuids drops its null element.
  EXPECT_EQ(read_as<ModelRefusalFallback>(
                R"({"subtype":"model_refusal_fallback","apiRefusalCategory":"cat","apiRefusalExplanation":"why",
                    "trigger":"t","direction":"down","originalModel":"a","fallbackModel":"b",
                    "retractedMessageUuids":["u1",null,"u2"],"refusedUserMessageUuid":"r"})"),
            (ModelRefusalFallback{"cat", "why", "t", "down", "a", "b", {"u1", "u2"}, "r"}));
  // The empty apiRefusalCategory is kept as "", while the empty refusedUserMessageUuid reads as
  // absent. An object retractedMessageUuids gives an empty list, and the number trigger reads as
  // absent.
  EXPECT_EQ(read_as<ModelRefusalFallback>(
                R"({"subtype":"model_refusal_fallback","apiRefusalCategory":"","refusedUserMessageUuid":"",
                    "retractedMessageUuids":{},"trigger":1})"),
            (ModelRefusalFallback{"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, {},
                                  std::nullopt}));
}

TEST(CompactBoundaryDetail, EveryFieldFromMetadataButTheParentLink) {
  // Every field except logicalParentUuid comes from compactMetadata. The entry's own trigger and
  // preTokens are ignored, and so is the metadata's logicalParentUuid. The non-string 2 is dropped
  // from the tool list, and the empty anchorUuid reads as absent.
  const CompactBoundary d = read_as<CompactBoundary>(
      R"({"subtype":"compact_boundary","logicalParentUuid":"lp","trigger":"top-level","preTokens":1,
          "compactMetadata":{"trigger":"auto","preTokens":100,"postTokens":10,"durationMs":5,
                             "cumulativeDroppedTokens":90,"preCompactDiscoveredTools":["Read",2,"Bash"],
                             "preservedSegment":{"headUuid":"h","anchorUuid":"","tailUuid":"t"},
                             "preservedMessages":{"anchorUuid":"a","uuids":["x"],"allUuids":["x","y"]},
                             "logicalParentUuid":"ignored","precomputed":true}})");
  CompactBoundary expected;
  expected.trigger = "auto";
  expected.preTokens = 100;
  expected.postTokens = 10;
  expected.durationMs = 5;
  expected.cumulativeDroppedTokens = 90;
  expected.preCompactDiscoveredTools = {"Read", "Bash"};
  expected.preservedSegment = PreservedSegment{"h", std::nullopt, "t"};
  expected.preservedMessages = PreservedMessages{"a", {"x"}, {"x", "y"}};
  expected.logicalParentUuid = "lp";
  expected.precomputed = true;
  EXPECT_EQ(d, expected);
}

TEST(CompactBoundaryDetail, WithoutMetadataOnlyTheParentLinkIsRead) {
  // When compactMetadata is missing or is not an object (a string, null or an array), only the
  // entry's logicalParentUuid is read. The entry's trigger and precomputed are not used as
  // fallbacks.
  for (const char* metadata : {"", R"(,"compactMetadata":"x")", R"(,"compactMetadata":null)",
                               R"(,"compactMetadata":[{"trigger":"auto"}])"}) {
    SCOPED_TRACE(metadata);
    const CompactBoundary d = read_as<CompactBoundary>(
        std::string(R"({"subtype":"compact_boundary","logicalParentUuid":"lp","trigger":"t","precomputed":true)") +
        metadata + "}");
    CompactBoundary expected;
    expected.logicalParentUuid = "lp";
    EXPECT_EQ(d, expected);
  }
}

TEST(CompactBoundaryDetail, ParentLinkInMetadataOnlyIsAbsent) {
  // The parent link is read from the entry alone, so a link that appears only in the metadata
  // leaves the field absent.
  const CompactBoundary d =
      read_as<CompactBoundary>(R"({"subtype":"compact_boundary","compactMetadata":{"logicalParentUuid":"lp"}})");
  EXPECT_EQ(d, CompactBoundary{});
  // An empty parent link also reads as absent, and an empty metadata object adds nothing.
  EXPECT_EQ(
      read_as<CompactBoundary>(R"({"subtype":"compact_boundary","logicalParentUuid":"","compactMetadata":{}})"),
      CompactBoundary{});
}

TEST(CompactBoundaryDetail, NestedRecordsOnlyFromObjects) {
  struct Case {
    const char* metadata;
    std::optional<PreservedSegment> segment;
    std::optional<PreservedMessages> messages;
  };
  // preservedSegment and preservedMessages exist only when their member is an object, and an empty
  // object gives a record with every field absent. Inside, empty or non-string ids read as absent,
  // a non-array uuids gives an empty list, and allUuids keeps only its strings.
  const Case cases[] = {
      {R"({"preservedSegment":{},"preservedMessages":{}})", PreservedSegment{}, PreservedMessages{}},
      {R"({"preservedSegment":"s","preservedMessages":["m"]})", std::nullopt, std::nullopt},
      {R"({"preservedSegment":null})", std::nullopt, std::nullopt},
      {R"({"preservedSegment":{"headUuid":"","anchorUuid":"a","tailUuid":4},
           "preservedMessages":{"anchorUuid":"","uuids":"u","allUuids":[1,"z"]}})",
       PreservedSegment{std::nullopt, "a", std::nullopt}, PreservedMessages{std::nullopt, {}, {"z"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metadata);
    const CompactBoundary d = read_as<CompactBoundary>(
        std::string(R"({"subtype":"compact_boundary","compactMetadata":)") + c.metadata + "}");
    EXPECT_EQ(d.preservedSegment, c.segment);
    EXPECT_EQ(d.preservedMessages, c.messages);
  }
}

TEST(CompactBoundaryDetail, EmptyTextRules) {
  // The empty-text rule differs by field: the empty trigger is kept as "", but the empty headUuid
  // reads as absent while its segment still exists.
  const CompactBoundary d = read_as<CompactBoundary>(
      R"({"subtype":"compact_boundary","compactMetadata":{"trigger":"","preservedSegment":{"headUuid":""}}})");
  EXPECT_EQ(d.trigger, "");
  ASSERT_TRUE(d.preservedSegment.has_value());
  EXPECT_EQ(d.preservedSegment->headUuid, std::nullopt);
}

TEST(CompactBoundaryDetail, PrecomputedIsTriState) {
  struct Case {
    const char* value;
    std::optional<bool> expected;
  };
  // Only JSON booleans set precomputed, so it has three states. 1, "true" and null all leave it
  // absent.
  const Case cases[] = {
      {"true", true}, {"false", false}, {"1", std::nullopt}, {R"("true")", std::nullopt}, {"null", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(read_as<CompactBoundary>(std::string(R"({"subtype":"compact_boundary",)"
                                                   R"("compactMetadata":{"precomputed":)") +
                                       c.value + "}}")
                  .precomputed,
              c.expected);
  }
}

TEST(HookInfoStep, OneElement) {
  struct Case {
    const char* element;
    std::optional<HookInfo> expected;
  };
  // parse_hook_info works on one element. It gives nullopt unless the element is an object with a
  // string command; a non-integer durationMs keeps the command and leaves the duration absent.
  const Case cases[] = {
      {R"({"command":"a","durationMs":3})", HookInfo{"a", 3}},
      {R"({"command":"a","durationMs":"3"})", HookInfo{"a", std::nullopt}},
      {R"({"durationMs":3})", std::nullopt},
      {R"({"command":null})", std::nullopt},
      {R"(["command","a"])", std::nullopt},
      {R"("a")", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(parse_hook_info(parse(c.element).view()), c.expected);
  }
}

TEST(SystemDetailOwnership, OtherDetailOutlivesTheParsedLine) {
  SystemDetail detail;
  {
    // entry is destroyed at the end of this block, before the detail is inspected.
    const json::JsonValue entry = parse(R"({"subtype":"api_error","retryInMs":5})");
    detail = read_system_detail(entry.view());
  }
  const auto* other = std::get_if<OtherSystemDetail>(&detail);
  ASSERT_NE(other, nullptr);
  // Reading retryInMs after entry is gone relies on OtherSystemDetail owning its own JSON value.
  EXPECT_EQ(other->json.view().get("retryInMs")->as_i64(), 5);
}

}  // namespace
}  // namespace quillon::event
