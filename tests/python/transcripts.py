"""Small builders of transcript lines for the tests."""

import json

_SEQ = iter(range(1, 1 << 30))


def meta(**extra):
    n = next(_SEQ)
    entry = {
        "uuid": f"u-{n}",
        "parentUuid": None,
        "sessionId": "session-1",
        "timestamp": "2025-01-02T03:04:05.123Z",
        "cwd": "/work",
        "version": "1.0.0",
    }
    entry.update(extra)
    return entry


def user(text="hello", **extra):
    return {"type": "user", "message": {"role": "user", "content": text}, **meta(**extra)}


def assistant(*blocks, model="m-1", **extra):
    content = list(blocks) or [{"type": "text", "text": "ok"}]
    return {"type": "assistant", "message": {"model": model, "content": content}, **meta(**extra)}


def system(subtype="turn_duration", **extra):
    return {"type": "system", "subtype": subtype, **meta(**extra)}


def mode(value="plan"):
    return {"type": "permission-mode", "sessionId": "session-1", "permissionMode": value}


def other(kind="summary", **extra):
    return {"type": kind, **extra}


def attachment(**attachment):
    return {"type": "attachment", "attachment": attachment, **meta()}


def lines(*entries, end="\n"):
    """JSON Lines bytes: dicts are dumped, bytes and str are taken as written."""
    out = []
    for e in entries:
        if isinstance(e, bytes):
            out.append(e)
        elif isinstance(e, str):
            out.append(e.encode())
        else:
            out.append(json.dumps(e).encode())
    return end.encode().join(out) + (end.encode() if out else b"")
