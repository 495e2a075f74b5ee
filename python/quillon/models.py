"""The objects that ``quillon._parser_rs`` builds from transcripts.

Every event, content block, metadata record, usage record, system or
attachment detail and print-mode result handed to Python is an instance of
one of the classes below. The native reader creates them by calling each
class with positional arguments only, in the order of its fields, so the
field order of every class is part of the interface and must not change.

The classes are ``msgspec.Struct`` types: construction runs at C speed
(it happens once per event and once per block), and they come with readable
reprs, field-wise equality and hashing. They are frozen: an event is a
record of what the transcript said, not a working copy. Classes whose fields
can only hold texts, numbers, flags, timestamps or tuples of texts are also
left out of the cyclic garbage collector (``gc=False``); being frozen, they
cannot be made to take part in a reference cycle. JSON values (tool inputs,
tool results, whole unknown entries) are plain ``dict``/``list`` objects and
are not frozen.

Field names are the snake_case forms of the transcript's keys, with two
deliberate names: ``EntryMeta.qorv_version`` holds the client version, and
the content blocks of ``UserEvent``, ``AssistantEvent`` and ``PrintMessage``
are stored as ``blocks``.
"""

from __future__ import annotations

import datetime
from typing import Any, Union

import msgspec

__all__ = [
    # events
    "UserEvent",
    "AssistantEvent",
    "SystemEvent",
    "ModeEvent",
    "OtherEvent",
    "AttachmentEvent",
    # metadata
    "EntryMeta",
    # content blocks
    "TextBlock",
    "ThinkingBlock",
    "ToolUseBlock",
    "ToolResultBlock",
    "FallbackBlock",
    "OtherBlock",
    "AskedQuestion",
    # parts of an assistant event
    "Usage",
    "CacheCreation",
    "ServerToolUse",
    "Attribution",
    "ApiError",
    # system details
    "TurnDuration",
    "CompactBoundary",
    "PreservedSegment",
    "PreservedMessages",
    "StopHookSummary",
    "HookInfo",
    "ModelRefusalFallback",
    "OtherSystemDetail",
    # attachment details
    "HookSuccess",
    "HookBlockingError",
    "HookNonBlockingError",
    "HookCancelled",
    "HookAdditionalContext",
    "AsyncHookResponse",
    "QueuedCommand",
    "OtherAttachment",
    # print-mode result
    "PrintResult",
    "ModelUsage",
    "InitInfo",
    "McpServer",
    "Plugin",
    "PrintMessage",
]


class _Record(msgspec.Struct, frozen=True):
    """Base of the classes that may hold JSON values or other objects."""


class _Scalars(msgspec.Struct, frozen=True, gc=False):
    """Base of the classes whose fields hold only texts, numbers, flags,
    timestamps and tuples of texts: they cannot be part of a reference cycle,
    so the garbage collector need not track them (faster construction)."""


# ---------------------------------------------------------------------------
# Metadata


class EntryMeta(_Scalars):
    """The keys common to user, assistant, system and attachment entries."""

    uuid: str
    parent_uuid: str | None
    session_id: str
    timestamp: datetime.datetime
    cwd: str | None
    git_branch: str | None
    qorv_version: str | None
    is_sidechain: bool
    is_meta: bool
    entrypoint: str | None
    is_compact_summary: bool
    is_visible_in_transcript_only: bool
    user_type: str | None
    slug: str | None


# ---------------------------------------------------------------------------
# Content blocks


class TextBlock(_Scalars):
    """A block of plain text."""

    text: str


class ThinkingBlock(_Scalars):
    """A block of the model's reasoning."""

    thinking: str


class AskedQuestion(_Scalars):
    """One question of an AskUserQuestion tool use, derived from its input."""

    question: str
    header: str | None
    multi_select: bool
    labels: tuple[str, ...]


def _questions_of(value: Any) -> tuple[AskedQuestion, ...] | None:
    # Mirrors the transcript reader: elements that are not objects with a
    # string "question" are skipped, and only string labels of object
    # options count.
    if not isinstance(value, dict):
        return None
    questions = value.get("questions")
    if not isinstance(questions, list):
        return None
    out = []
    for element in questions:
        if not isinstance(element, dict):
            continue
        question = element.get("question")
        if not isinstance(question, str):
            continue
        header = element.get("header")
        options = element.get("options")
        labels: tuple[str, ...] = ()
        if isinstance(options, list):
            labels = tuple(
                option["label"]
                for option in options
                if isinstance(option, dict) and isinstance(option.get("label"), str)
            )
        out.append(
            AskedQuestion(
                question,
                header if isinstance(header, str) else None,
                element.get("multiSelect") is True,
                labels,
            )
        )
    return tuple(out)


class ToolUseBlock(_Record):
    """A tool call of the model; ``input`` is the call's input as written.

    ``file_path`` and ``questions`` are derived from ``input`` on every
    access (``input`` is a mutable dict, so a cached value could go stale).
    """

    id: str
    name: str
    input: Any

    @property
    def file_path(self) -> str | None:
        """``input["file_path"]`` when the input is a dict holding a str there."""
        value = self.input
        if isinstance(value, dict):
            path = value.get("file_path")
            if isinstance(path, str):
                return path
        return None

    @property
    def questions(self) -> tuple[AskedQuestion, ...] | None:
        """The questions of an AskUserQuestion input, or None when the input
        has no "questions" list."""
        return _questions_of(self.input)


class ToolResultBlock(_Record):
    """The result of a tool call; ``tool_use_result`` is the entry's
    ``toolUseResult`` as written (shared by every result block of the entry)."""

    tool_use_id: str
    content: str
    is_error: bool
    is_async: bool
    tool_use_result: Any
    denial_kind: str | None


class FallbackBlock(_Scalars):
    """A switch from one model to another within a reply."""

    from_model: str
    to_model: str


class OtherBlock(_Record):
    """A block of a type the reader does not know, kept whole."""

    type: str
    json: Any


Block = Union[TextBlock, ThinkingBlock, ToolUseBlock, ToolResultBlock, FallbackBlock, OtherBlock]


# ---------------------------------------------------------------------------
# Parts of an assistant event


class CacheCreation(_Scalars):
    """Prompt-cache creation counts of a usage record."""

    ephemeral_5m_input_tokens: int
    ephemeral_1h_input_tokens: int


class ServerToolUse(_Scalars):
    """Server-side tool request counts of a usage record."""

    web_search_requests: int
    web_fetch_requests: int


class Usage(_Record):
    """The token usage of one assistant reply or of a print-mode result."""

    input_tokens: int
    output_tokens: int
    cache_read_input_tokens: int
    cache_creation_input_tokens: int
    cache_creation: CacheCreation | None
    service_tier: str | None
    inference_geo: str | None
    server_tool_use: ServerToolUse | None


class Attribution(_Scalars):
    """What produced an assistant reply."""

    attribution_plugin: str | None
    attribution_skill: str | None
    attribution_mcp_server: str | None
    attribution_mcp_tool: str | None


class ApiError(_Scalars):
    """The error details of an assistant entry flagged as an API error."""

    error: str | None
    api_error_status: int | None
    error_details: str | None


# ---------------------------------------------------------------------------
# System details


class TurnDuration(_Scalars):
    """How long a turn took."""

    duration_ms: int | None
    message_count: int | None
    pending_workflow_count: int | None
    pending_background_agent_count: int | None


class PreservedSegment(_Scalars):
    """The part of the conversation a compaction kept verbatim."""

    head_uuid: str | None
    anchor_uuid: str | None
    tail_uuid: str | None


class PreservedMessages(_Scalars):
    """The messages a compaction kept."""

    anchor_uuid: str | None
    uuids: tuple[str, ...]
    all_uuids: tuple[str, ...]


class CompactBoundary(_Record):
    """A compaction of the conversation."""

    trigger: str | None
    pre_tokens: int | None
    post_tokens: int | None
    duration_ms: int | None
    cumulative_dropped_tokens: int | None
    pre_compact_discovered_tools: tuple[str, ...]
    preserved_segment: PreservedSegment | None
    preserved_messages: PreservedMessages | None
    logical_parent_uuid: str | None
    precomputed: bool | None


class HookInfo(_Scalars):
    """One stop hook that ran."""

    command: str
    duration_ms: int | None


class StopHookSummary(_Record):
    """The outcome of the stop hooks of a turn."""

    hook_count: int | None
    hook_infos: tuple[HookInfo, ...]
    hook_errors: tuple[str, ...]
    hook_additional_context: tuple[str, ...]
    prevented_continuation: bool
    stop_reason: str | None
    has_output: bool
    tool_use_id: str | None


class ModelRefusalFallback(_Scalars):
    """A model refusal that made the agent fall back to another model."""

    api_refusal_category: str | None
    api_refusal_explanation: str | None
    trigger: str | None
    direction: str | None
    original_model: str | None
    fallback_model: str | None
    retracted_message_uuids: tuple[str, ...]
    refused_user_message_uuid: str | None


class OtherSystemDetail(_Record):
    """A system entry of any other subtype: the whole entry."""

    json: Any


SystemDetail = Union[TurnDuration, CompactBoundary, StopHookSummary, ModelRefusalFallback, OtherSystemDetail]


# ---------------------------------------------------------------------------
# Attachment details


class HookSuccess(_Scalars):
    """A hook that ran and succeeded."""

    hook_name: str | None
    hook_event: str | None
    tool_use_id: str | None
    command: str | None
    content: str | None
    stdout: str | None
    stderr: str | None
    exit_code: int | None
    duration_ms: int | None


class HookBlockingError(_Record):
    """A hook that blocked the action; ``blocking_error`` as written."""

    hook_name: str | None
    hook_event: str | None
    tool_use_id: str | None
    blocking_error: Any


class HookNonBlockingError(_Scalars):
    """A hook that failed without blocking."""

    hook_name: str | None
    hook_event: str | None
    tool_use_id: str | None
    command: str | None
    stdout: str | None
    stderr: str | None
    exit_code: int | None
    duration_ms: int | None


class HookCancelled(_Scalars):
    """A hook that was cancelled (possibly by its time limit)."""

    hook_name: str | None
    hook_event: str | None
    tool_use_id: str | None
    command: str | None
    duration_ms: int | None
    timed_out: bool | None
    timeout_ms: int | None


class HookAdditionalContext(_Scalars):
    """Context texts that a hook added to the conversation."""

    hook_name: str | None
    hook_event: str | None
    tool_use_id: str | None
    content: tuple[str, ...]


class AsyncHookResponse(_Record):
    """The late response of a hook that ran in the background."""

    hook_name: str | None
    hook_event: str | None
    process_id: str | None
    stdout: str | None
    stderr: str | None
    exit_code: int | None
    response: Any


class QueuedCommand(_Scalars):
    """A command the human queued while the agent was busy."""

    prompt: str | None
    command_mode: str | None


class OtherAttachment(_Record):
    """An attachment of any other kind: the whole entry."""

    json: Any


AttachmentDetail = Union[
    HookSuccess,
    HookBlockingError,
    HookNonBlockingError,
    HookCancelled,
    HookAdditionalContext,
    AsyncHookResponse,
    QueuedCommand,
    OtherAttachment,
]


# ---------------------------------------------------------------------------
# Events


class UserEvent(_Record):
    """A user message. ``text`` is the message text; ``blocks`` holds its
    text blocks first, then its tool results (empty for a plain-text
    message)."""

    meta: EntryMeta
    text: str
    blocks: tuple[Block, ...]
    interrupted: bool
    agent_injection: bool
    prompt_id: str | None
    prompt_source: str | None
    queue_priority: str | None
    image_paste_ids: tuple[int, ...] | None
    source_tool_use_id: str | None
    source_tool_assistant_uuid: str | None
    mcp_meta: Any
    permission_mode: str | None
    interrupted_message_id: str | None


class AssistantEvent(_Record):
    """One reply of the model; ``text`` joins its text blocks."""

    meta: EntryMeta
    model: str
    text: str
    blocks: tuple[Block, ...]
    stop_reason: str | None
    usage: Usage | None
    request_id: str | None
    forked_from: str | None
    attribution: Attribution | None
    api_error: ApiError | None


class SystemEvent(_Record):
    """A system entry with its typed detail."""

    meta: EntryMeta
    subtype: str
    content: str | None
    level: str | None
    detail: SystemDetail


class ModeEvent(_Scalars):
    """A new mode of a session; ``channel`` is "mode" or "permission-mode"."""

    session_id: str
    channel: str
    value: str


class OtherEvent(_Record):
    """An entry of a type the reader does not know, kept whole."""

    type: str
    json: Any


class AttachmentEvent(_Record):
    """An attachment entry; ``attachment_type`` is "" when it had none."""

    meta: EntryMeta
    attachment_type: str
    detail: AttachmentDetail


# ---------------------------------------------------------------------------
# Print-mode result


class ModelUsage(_Scalars):
    """The usage of one model in a print-mode result."""

    input_tokens: int
    output_tokens: int
    cache_read_input_tokens: int
    cache_creation_input_tokens: int
    web_search_requests: int
    cost_usd: float
    context_window: int
    max_output_tokens: int


class McpServer(_Scalars):
    """An MCP server of a print-mode session."""

    name: str
    status: str


class Plugin(_Scalars):
    """A plugin of a print-mode session."""

    name: str
    path: str
    source: str


class InitInfo(_Record):
    """The initialisation record of a print-mode session."""

    mcp_servers: tuple[McpServer, ...]
    plugins: tuple[Plugin, ...]
    tools: tuple[str, ...]
    skills: tuple[str, ...]


class PrintMessage(_Record):
    """One message of a print-mode result; ``role`` is "user" or "assistant"."""

    role: str
    model: str | None
    text: str
    blocks: tuple[Block, ...]
    uuid: str | None
    session_id: str


class PrintResult(_Record):
    """The result of a print-mode run."""

    total_cost_usd: float
    model_usage: dict[str, ModelUsage]
    usage: Usage
    structured_output: Any
    num_turns: int
    is_error: bool
    result: str | None
    session_id: str
    fast_mode_state: str | None
    stop_reason: str | None
    permission_denials: tuple[Any, ...]
    init: InitInfo | None
    messages: tuple[PrintMessage, ...]
