"""Builders for the mining tests: transcript blocks, sessions parsed by
stream_parse, mining specs and event objects made by hand."""

import datetime
import json

import quillon._parser_rs as m
from quillon import models
from transcripts import lines, meta

DENIAL = "The user doesn't want to proceed with this tool use. The tool use was rejected"
SAID = "To tell you how to proceed, the user said:\n"
INTERRUPT = "[Request interrupted by user]"
INTERRUPT_TOOL = "[Request interrupted by user for tool use]"
ALL_DETECTORS = [
    "transcript_message", "exit_plan_rejection", "plan_reentry", "denial", "interrupt", "review_comment",
    "ask_user_question",
]


def tool_use(id, name, **input):
    return {"type": "tool_use", "id": id, "name": name, "input": input}


def tool_result(tool_use_id, content, is_error=False):
    return {"type": "tool_result", "tool_use_id": tool_use_id, "content": content, "is_error": is_error}


def rejected(tool_use_id, said=None):
    """A rejected tool result, with the human's words when `said` is given."""
    content = DENIAL if said is None else f"{DENIAL}. {SAID}{said}"
    return tool_result(tool_use_id, content, is_error=True)


def user_blocks(*blocks, **extra):
    return {"type": "user", "message": {"role": "user", "content": list(blocks)}, **meta(**extra)}


def session(tmp_path, *entries):
    """The event objects stream_parse makes of `entries`, in file order."""
    path = tmp_path / f"s{len(list(tmp_path.iterdir()))}.jsonl"
    path.write_bytes(lines(*entries))
    batch = m.stream_parse([(str(path), 0.0)], 1).recv()
    assert batch is not None, "the session file was rejected"
    return batch[2]


def spec(**members):
    """A valid mining spec with every detector of this build on and empty
    stage lists; `members` replace or add members."""
    out = {
        "detectors": ALL_DETECTORS,
        "reentry_lookback": 8,
        "edit_tools": ["Edit", "Write"],
        "plan_tools": ["ExitPlanMode"],
        "denial_excluded_tools": [],
        "provenance": {"subagent_tools": ["Task"]},
        "user_message": {"stages": []},
        "calibrated": {"stages": []},
        "review": {},
    }
    out.update(members)
    return json.dumps(out)


def mine(events, detectors=None, formats=(), **members):
    if detectors is not None:
        members["detectors"] = detectors
    return m.mine_events(events, spec(**members), list(formats))


def brief(events):
    """(detector, event_index, text) of each mined event."""
    return [(e["detector"], e["event_index"], e["text"]) for e in events]


UTC = datetime.timezone.utc


def event_meta(uuid="u-1", timestamp=None, version="1.0.0", sidechain=False):
    timestamp = timestamp or datetime.datetime(2025, 1, 2, 3, 4, 5, tzinfo=UTC)
    return models.EntryMeta(
        uuid, None, "session-1", timestamp, None, None, version, sidechain, False, None, False, False, None, None
    )


def user_event(text="hello", blocks=(), meta=None):
    return models.UserEvent(
        meta or event_meta(), text, tuple(blocks), False, False, None, None, None, None, None, None, None, None, None
    )


def assistant_event(*blocks, meta=None):
    return models.AssistantEvent(meta or event_meta(), "m", "", tuple(blocks), None, None, None, None, None, None)


def result_block(tool_use_id="t1", content="done", is_error=False, tool_use_result=None, denial_kind=None):
    return models.ToolResultBlock(tool_use_id, content, is_error, False, tool_use_result, denial_kind)
