"""The classes of quillon.models: positional argument order, the attributes
that are read back from them, and the derived attributes of ToolUseBlock."""

import datetime
import gc

import pytest

from quillon import models as m

UTC = datetime.timezone.utc
STAMP = datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=UTC)

# The forty classes that the reader calls, with their fields in argument order.
CATALOGUE = {
    "UserEvent": (
        "meta text blocks interrupted agent_injection prompt_id prompt_source queue_priority image_paste_ids "
        "source_tool_use_id source_tool_assistant_uuid mcp_meta permission_mode interrupted_message_id"
    ),
    "AssistantEvent": "meta model text blocks stop_reason usage request_id forked_from attribution api_error",
    "SystemEvent": "meta subtype content level detail",
    "ModeEvent": "session_id channel value",
    "OtherEvent": "type json",
    "AttachmentEvent": "meta attachment_type detail",
    "EntryMeta": (
        "uuid parent_uuid session_id timestamp cwd git_branch qorv_version is_sidechain is_meta entrypoint "
        "is_compact_summary is_visible_in_transcript_only user_type slug"
    ),
    "TextBlock": "text",
    "ThinkingBlock": "thinking",
    "ToolUseBlock": "id name input",
    "ToolResultBlock": "tool_use_id content is_error is_async tool_use_result denial_kind",
    "FallbackBlock": "from_model to_model",
    "OtherBlock": "type json",
    "Usage": (
        "input_tokens output_tokens cache_read_input_tokens cache_creation_input_tokens cache_creation "
        "service_tier inference_geo server_tool_use"
    ),
    "CacheCreation": "ephemeral_5m_input_tokens ephemeral_1h_input_tokens",
    "ServerToolUse": "web_search_requests web_fetch_requests",
    "Attribution": "attribution_plugin attribution_skill attribution_mcp_server attribution_mcp_tool",
    "ApiError": "error api_error_status error_details",
    "TurnDuration": "duration_ms message_count pending_workflow_count pending_background_agent_count",
    "CompactBoundary": (
        "trigger pre_tokens post_tokens duration_ms cumulative_dropped_tokens pre_compact_discovered_tools "
        "preserved_segment preserved_messages logical_parent_uuid precomputed"
    ),
    "PreservedSegment": "head_uuid anchor_uuid tail_uuid",
    "PreservedMessages": "anchor_uuid uuids all_uuids",
    "StopHookSummary": (
        "hook_count hook_infos hook_errors hook_additional_context prevented_continuation stop_reason "
        "has_output tool_use_id"
    ),
    "HookInfo": "command duration_ms",
    "ModelRefusalFallback": (
        "api_refusal_category api_refusal_explanation trigger direction original_model fallback_model "
        "retracted_message_uuids refused_user_message_uuid"
    ),
    "OtherSystemDetail": "json",
    "HookSuccess": "hook_name hook_event tool_use_id command content stdout stderr exit_code duration_ms",
    "HookBlockingError": "hook_name hook_event tool_use_id blocking_error",
    "HookNonBlockingError": "hook_name hook_event tool_use_id command stdout stderr exit_code duration_ms",
    "HookCancelled": "hook_name hook_event tool_use_id command duration_ms timed_out timeout_ms",
    "HookAdditionalContext": "hook_name hook_event tool_use_id content",
    "AsyncHookResponse": "hook_name hook_event process_id stdout stderr exit_code response",
    "QueuedCommand": "prompt command_mode",
    "OtherAttachment": "json",
    "PrintResult": (
        "total_cost_usd model_usage usage structured_output num_turns is_error result session_id "
        "fast_mode_state stop_reason permission_denials init messages"
    ),
    "ModelUsage": (
        "input_tokens output_tokens cache_read_input_tokens cache_creation_input_tokens web_search_requests "
        "cost_usd context_window max_output_tokens"
    ),
    "InitInfo": "mcp_servers plugins tools skills",
    "McpServer": "name status",
    "Plugin": "name path source",
    "PrintMessage": "role model text blocks uuid session_id",
}


@pytest.mark.parametrize("name", sorted(CATALOGUE))
def test_each_class_takes_its_fields_positionally_in_order(name):
    cls = getattr(m, name)
    fields = CATALOGUE[name].split()
    values = [f"v{i}" for i in range(len(fields))]
    obj = cls(*values)
    assert [getattr(obj, f) for f in fields] == values
    with pytest.raises(TypeError):
        cls(*values, "one too many")
    with pytest.raises(TypeError):
        cls(*values[:-1])


def test_the_catalogue_is_complete():
    assert set(CATALOGUE) == set(m.__all__) - {"AskedQuestion"}
    assert len(CATALOGUE) == 40


def meta(**changes):
    fields = dict(
        uuid="u1",
        parent_uuid=None,
        session_id="s1",
        timestamp=STAMP,
        cwd="/w",
        git_branch="main",
        qorv_version="2.1.0",
        is_sidechain=True,
        is_meta=False,
        entrypoint="cli",
        is_compact_summary=False,
        is_visible_in_transcript_only=False,
        user_type="external",
        slug=None,
    )
    fields.update(changes)
    return m.EntryMeta(*fields.values())


def test_read_back_attributes_of_events():
    text = m.TextBlock("a")
    result = m.ToolResultBlock("r1", "out", True, False, {"k": 1}, "user-rejected")
    user = m.UserEvent(meta(), "a", (text, result), False, False, *[None] * 9)
    assert (user.text, user.blocks, user.meta.uuid) == ("a", (text, result), "u1")
    assert (user.meta.session_id, user.meta.timestamp, user.meta.qorv_version, user.meta.is_sidechain) == (
        "s1",
        STAMP,
        "2.1.0",
        True,
    )
    assistant = m.AssistantEvent(meta(uuid="u2"), "model", "", (text,), None, None, None, None, None, None)
    assert (assistant.blocks, assistant.meta.uuid) == ((text,), "u2")
    mode = m.ModeEvent("s", "permission-mode", "plan")
    assert (mode.session_id, mode.channel, mode.value) == ("s", "permission-mode", "plan")
    assert (result.tool_use_id, result.content, result.is_error, result.tool_use_result, result.denial_kind) == (
        "r1",
        "out",
        True,
        {"k": 1},
        "user-rejected",
    )


ASK = "AskUserQuestion"


@pytest.mark.parametrize(
    ("tool_input", "file_path"),
    [
        pytest.param({"file_path": "/a/b.py", "old": "x"}, "/a/b.py", id="str"),
        pytest.param({"file_path": ""}, "", id="empty-str-kept"),
        pytest.param({"file_path": 5}, None, id="not-a-str"),
        pytest.param({"file_path": None}, None, id="null"),
        pytest.param({"path": "/a"}, None, id="other-key"),
        pytest.param(["file_path", "/a"], None, id="list-input"),
        pytest.param("/a", None, id="str-input"),
        pytest.param(None, None, id="null-input"),
    ],
)
def test_tool_use_file_path(tool_input, file_path):
    assert m.ToolUseBlock("t", "Edit", tool_input).file_path == file_path


def q(question, header=None, multi_select=False, labels=()):
    return m.AskedQuestion(question, header, multi_select, labels)


@pytest.mark.parametrize(
    ("tool_input", "questions"),
    [
        pytest.param({"questions": []}, (), id="empty-list"),
        pytest.param({}, None, id="absent"),
        pytest.param({"questions": "what?"}, None, id="not-a-list"),
        pytest.param({"questions": {"question": "q"}}, None, id="object-not-list"),
        pytest.param([{"question": "q"}], None, id="input-not-a-dict"),
        pytest.param(
            {
                "questions": [
                    {
                        "question": "Which?",
                        "header": "Pick",
                        "multiSelect": True,
                        "options": [{"label": "A"}, {"label": 2}, "B", {"description": "no label"}, {"label": "C"}],
                    }
                ]
            },
            (q("Which?", "Pick", True, ("A", "C")),),
            id="full",
        ),
        pytest.param(
            {"questions": [{"question": "x", "multiSelect": "true"}, {"question": "y", "multiSelect": 1}]},
            (q("x"), q("y")),
            id="multi-select-only-literal-true",
        ),
        pytest.param(
            {"questions": [{"question": "x", "header": 3, "options": {"label": "A"}}]},
            (q("x"),),
            id="bad-header-and-options",
        ),
        pytest.param(
            {"questions": [5, None, {"header": "h"}, {"question": 7}, {"question": ""}]},
            (q(""),),
            id="skips-non-questions",
        ),
    ],
)
def test_tool_use_questions(tool_input, questions):
    assert m.ToolUseBlock("t", ASK, tool_input).questions == questions


def test_derived_attributes_follow_the_input():
    tool_input = {"file_path": "/a"}
    block = m.ToolUseBlock("t", "Edit", tool_input)
    assert block.file_path == "/a"
    tool_input["file_path"] = "/b"
    assert block.file_path == "/b"


def test_repr_equality_and_hash():
    assert repr(m.TextBlock("a")) == "TextBlock(text='a')"
    assert repr(m.ModeEvent("s", "mode", "auto")) == "ModeEvent(session_id='s', channel='mode', value='auto')"
    assert m.TextBlock("a") == m.TextBlock("a")
    assert m.TextBlock("a") != m.TextBlock("b")
    assert m.TextBlock("a") != m.ThinkingBlock("a")
    assert meta() == meta() and meta() != meta(slug="x")
    assert hash(m.FallbackBlock("a", "b")) == hash(m.FallbackBlock("a", "b"))


def test_objects_are_frozen():
    block = m.TextBlock("a")
    with pytest.raises(AttributeError):
        block.text = "b"
    with pytest.raises(AttributeError):
        meta().uuid = "other"


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda v: m.ToolUseBlock("t", "Edit", v), id="ToolUseBlock"),
        pytest.param(lambda v: m.ToolResultBlock("r", "", False, False, v, None), id="ToolResultBlock"),
        pytest.param(lambda v: m.OtherBlock("x", v), id="OtherBlock"),
        pytest.param(lambda v: m.OtherEvent("x", v), id="OtherEvent"),
        pytest.param(lambda v: m.OtherSystemDetail(v), id="OtherSystemDetail"),
        pytest.param(lambda v: m.OtherAttachment(v), id="OtherAttachment"),
        pytest.param(lambda v: m.HookBlockingError(None, None, None, v), id="HookBlockingError"),
        pytest.param(lambda v: m.AsyncHookResponse(None, None, None, None, None, None, v), id="AsyncHookResponse"),
        pytest.param(lambda v: m.UserEvent(meta(), "", (), False, False, *[None] * 6, v, None, None), id="UserEvent"),
    ],
)
def test_objects_holding_json_values_are_collected_in_cycles(make):
    # A JSON value is a mutable dict that may come to refer back to its
    # holder; the holder must stay visible to the cycle collector.
    payload = {}
    obj = make(payload)
    payload["self"] = obj
    assert gc.is_tracked(obj)
