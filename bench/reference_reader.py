#!/usr/bin/env python3
"""Pure-Python reference reader of session transcripts, for the benchmark.

It reads a transcript file the way ``quillon._parser_rs.stream_parse`` does
and builds the same ``quillon.models`` objects, with the same positional
arguments, on one thread:

- the file is read whole and cut at every "\\n"; blank lines (only spaces,
  tabs, CR, LF), lines that are not JSON and lines whose value is not a JSON
  object are skipped;
- an entry that lacks a required key (or has it with the wrong JSON kind), has
  impossible message content or an unparsable timestamp rejects the whole
  file: ``read_file`` then returns None, as the native stream sends no batch;
- an entry whose objects cannot be built (a timestamp year Python's datetime
  cannot hold) is left out, the rest of the file is kept.

It has two jobs: be the baseline the native reader is measured against, and
be an independent second implementation to compare its objects with.  It is
written plainly but without waste, so the speed comparison is fair.

JSON back-ends: ``orjson.loads`` (default when installed) or ``json.loads``;
both turn numbers into int/float themselves, which matches the native
conversion for every number the corpus generator writes.
"""

from __future__ import annotations

import json
import re
import sys
import warnings
from datetime import datetime, timedelta, timezone
from pathlib import Path

try:
    import orjson
except ImportError:  # the json back-end still works
    orjson = None


def import_models():
    """``quillon.models``, also when the installed package predates it and
    only the work tree has it (the native module then finds it the same way,
    through the package's search path)."""
    try:
        from quillon import models
        return models
    except ImportError:
        pass
    repo_pkg = Path(__file__).resolve().parent.parent / "python" / "quillon"
    try:
        import quillon
    except ImportError:
        sys.path.insert(0, str(repo_pkg.parent))
        import quillon
    if str(repo_pkg) not in list(quillon.__path__):
        quillon.__path__.append(str(repo_pkg))
    from quillon import models
    return models


M = import_models()

UserEvent = M.UserEvent
AssistantEvent = M.AssistantEvent
SystemEvent = M.SystemEvent
ModeEvent = M.ModeEvent
OtherEvent = M.OtherEvent
AttachmentEvent = M.AttachmentEvent
EntryMeta = M.EntryMeta
TextBlock = M.TextBlock
ThinkingBlock = M.ThinkingBlock
ToolUseBlock = M.ToolUseBlock
ToolResultBlock = M.ToolResultBlock
FallbackBlock = M.FallbackBlock
OtherBlock = M.OtherBlock
Usage = M.Usage
CacheCreation = M.CacheCreation
ServerToolUse = M.ServerToolUse
Attribution = M.Attribution
ApiError = M.ApiError
TurnDuration = M.TurnDuration
CompactBoundary = M.CompactBoundary
PreservedSegment = M.PreservedSegment
PreservedMessages = M.PreservedMessages
StopHookSummary = M.StopHookSummary
HookInfo = M.HookInfo
ModelRefusalFallback = M.ModelRefusalFallback
OtherSystemDetail = M.OtherSystemDetail
HookSuccess = M.HookSuccess
HookBlockingError = M.HookBlockingError
HookNonBlockingError = M.HookNonBlockingError
HookCancelled = M.HookCancelled
HookAdditionalContext = M.HookAdditionalContext
AsyncHookResponse = M.AsyncHookResponse
QueuedCommand = M.QueuedCommand
OtherAttachment = M.OtherAttachment

# ---------------------------------------------------------------------------
# Protocol texts
# ---------------------------------------------------------------------------

DENIAL_PREFIX = "The user doesn't want to proceed with this tool use. The tool use was rejected"
DENIAL_KIND_USER_REJECTED = "user-rejected"

# Unicode White_Space, spelled out: Python's own \s also takes U+001C..U+001F,
# which the native engine does not.
_WS = "\t\n\x0b\x0c\r \x85\xa0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000"
_WS_CLASS = "[" + "".join("\\x%02x" % ord(c) if ord(c) < 0x100 else "\\u%04x" % ord(c) for c in _WS) + "]"

# "$" becomes "\Z": Python's "$" also matches before a final newline.
_INTERRUPT_RE = re.compile(r"(?i)(?:^\s*\[Request (?-i:[Ii])nterrupted by user)".replace(r"\s", _WS_CLASS))
_AGENT_INJECTION_RE = re.compile(
    (r"(?i)(?:\A\s*<(?:teammate-message|scheduled-task)(?:[\s/>]|\Z))|(?:\A\s*# Augment Agent(?:\s|\Z))"
     r"|(?:\A\s*\[Role Rem(?-i:[Ii])nder(?:[\s:\]]|\Z))").replace(r"[\s/>]", "[/>" + _WS_CLASS[1:-1] + "]")
    .replace(r"[\s:\]]", "[:\\]" + _WS_CLASS[1:-1] + "]").replace(r"\s", _WS_CLASS)
)


def _interrupted_text(text: str) -> bool:
    # The marker must open the text once leading white space is removed.
    return _INTERRUPT_RE.match(text.lstrip(_WS)) is not None


# ---------------------------------------------------------------------------
# Value rules
# ---------------------------------------------------------------------------

class Rejected(Exception):
    """An entry the native reader refuses; the whole file yields nothing."""


class _Skip(Exception):
    """An entry whose objects cannot be built; only that entry is left out."""


_I64_MIN = -(1 << 63)
_I64_MAX = (1 << 63) - 1


def _str(o, k):
    v = o.get(k)
    return v if type(v) is str else None


def _str_ne(o, k):
    """Optional text where the empty string reads as absent."""
    v = o.get(k)
    return v if type(v) is str and v else None


def _req_str(o, k):
    v = o.get(k) if type(o) is dict else None
    if type(v) is not str:
        raise Rejected(k)
    return v


def _i64(o, k):
    v = o.get(k)
    if type(v) is int and _I64_MIN <= v <= _I64_MAX:
        return v
    return None


def _req_i64(o, k):
    v = o.get(k)
    if type(v) is int and _I64_MIN <= v <= _I64_MAX:
        return v
    raise Rejected(k)


def _tri(o, k):
    v = o.get(k)
    return v if v is True or v is False else None


def _str_list(o, k):
    v = o.get(k)
    if type(v) is list:
        return tuple([x for x in v if type(x) is str])
    return ()


# ---------------------------------------------------------------------------
# Timestamps (RFC 3339: date, "T"/"t"/" ", time, optional fraction, "Z"/"z"
# or a +hh:mm/-hh:mm offset)
# ---------------------------------------------------------------------------

_TS_RE = re.compile(
    r"(\d{4})-(\d{2})-(\d{2})[Tt ](\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:[Zz]|([+-])(\d{2}):(\d{2}))\Z", re.ASCII
)
_DAYS = (31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31)
_TZ_CACHE: dict[int, timezone] = {}


def _parse_ts(text: str):
    """The timestamp's fields, or Rejected when the text is no RFC 3339
    date-time."""
    m = _TS_RE.match(text)
    if m is None:
        raise Rejected("timestamp")
    y, mo, d, h, mi, s, frac, sign, oh, om = m.groups()
    y = int(y)
    mo = int(mo)
    d = int(d)
    h = int(h)
    mi = int(mi)
    s = int(s)
    if not (1 <= mo <= 12 and 1 <= d <= 31 and h <= 23 and mi <= 59 and s <= 60):
        raise Rejected("timestamp")
    dim = 29 if mo == 2 and (y % 4 == 0 and y % 100 != 0 or y % 400 == 0) else _DAYS[mo - 1]
    if d > dim:
        raise Rejected("timestamp")
    off = 0
    if sign is not None:
        oh = int(oh)
        om = int(om)
        if oh > 23 or om > 59:
            raise Rejected("timestamp")
        off = oh * 3600 + om * 60
        if sign == "-":
            off = -off
    # Fraction digits beyond the sixth are cut, not rounded.
    us = int((frac + "00000")[:6]) if frac else 0
    return y, mo, d, h, mi, s, us, off


def _make_dt(fields):
    y, mo, d, h, mi, s, us, off = fields
    tz = _TZ_CACHE.get(off)
    if tz is None:
        tz = _TZ_CACHE[off] = timezone(timedelta(seconds=off))
    leap = s == 60
    try:
        dt = datetime(y, mo, d, h, mi, 59 if leap else s, us, tz)
    except ValueError:  # year 0: the entry is left out, not the file
        raise _Skip()
    if leap:
        warnings.warn("ignored leap-second, `datetime` does not support leap-seconds", UserWarning, stacklevel=1)
    return dt


# ---------------------------------------------------------------------------
# Entry metadata: read (may reject) first, build (may skip) last, so that a
# rejecting key read later in the same entry still rejects the file.
# ---------------------------------------------------------------------------

def _read_meta(e):
    uuid = _req_str(e, "uuid")
    parent = _str_ne(e, "parentUuid")
    sid = _req_str(e, "sessionId")
    ts = _parse_ts(_req_str(e, "timestamp"))
    return (uuid, parent, sid, ts, _str(e, "cwd"), _str(e, "gitBranch"), _str_ne(e, "version"),
            e.get("isSidechain") is True, e.get("isMeta") is True, _str(e, "entrypoint"),
            e.get("isCompactSummary") is True, e.get("isVisibleInTranscriptOnly") is True,
            _str(e, "userType"), _str(e, "slug"))


def _build_meta(r):
    return EntryMeta(r[0], r[1], r[2], _make_dt(r[3]), r[4], r[5], r[6], r[7], r[8], r[9], r[10], r[11], r[12], r[13])


# ---------------------------------------------------------------------------
# Entries
# ---------------------------------------------------------------------------

def _user(e):
    has_tur = "toolUseResult" in e
    tur = e.get("toolUseResult")
    denial = _str(e, "toolDenialKind")
    if "message" not in e:
        raise Rejected("message")
    msg = e["message"]
    if type(msg) is not dict or "content" not in msg:
        raise Rejected("content")
    content = msg["content"]
    if type(content) is str:
        text = content
        blocks = ()
    elif type(content) is list:
        texts = []
        results = []
        is_async = has_tur and type(tur) is dict and tur.get("isAsync") is True
        for el in content:
            if type(el) is not dict:
                continue
            t = el.get("type")
            if t == "text":
                tx = el.get("text")
                if type(tx) is str:
                    texts.append(tx)
            elif t == "tool_result":
                if "content" not in el:
                    raise Rejected("content")
                c = el["content"]
                if type(c) is str:
                    ctext = c
                elif type(c) is list:
                    ctext = "".join([x["text"] for x in c
                                     if type(x) is dict and x.get("type") == "text" and type(x.get("text")) is str])
                else:
                    ctext = ""
                is_error = el.get("is_error") is True
                if denial is not None:
                    dk = denial
                elif is_error and ctext.startswith(DENIAL_PREFIX):  # the prefix is ASCII: bytes == chars
                    dk = DENIAL_KIND_USER_REJECTED
                else:
                    dk = None
                tid = _req_str(el, "tool_use_id")
                results.append((tid, ctext, is_error, dk))
        text = " ".join(texts)
        blocks = tuple([TextBlock(t) for t in texts] +
                       [ToolResultBlock(tid, c, err, is_async, tur if has_tur else None, dk)
                        for tid, c, err, dk in results])
    else:
        raise Rejected("message content is neither a string nor a list")
    meta = _read_meta(e)
    imgs = e.get("imagePasteIds")
    imgs = tuple([x for x in imgs if type(x) is int and _I64_MIN <= x <= _I64_MAX]) if type(imgs) is list else None
    interrupted_id = _str(e, "interruptedMessageId")
    interrupted = interrupted_id is not None or _interrupted_text(text)
    agent = _AGENT_INJECTION_RE.search(text) is not None
    return UserEvent(_build_meta(meta), text, blocks, interrupted, agent,
                     _str(e, "promptId"), _str(e, "promptSource"), _str(e, "queuePriority"), imgs,
                     _str_ne(e, "sourceToolUseID"), _str_ne(e, "sourceToolAssistantUUID"), e.get("mcpMeta"),
                     _str(e, "permissionMode"), interrupted_id)


def _assistant(e):
    if "message" not in e:
        raise Rejected("message")
    msg = e["message"]
    if type(msg) is not dict or "content" not in msg:
        raise Rejected("content")
    content = msg["content"]
    if type(content) is not list:
        raise Rejected("message content is neither a string nor a list")
    blocks = []
    texts = []
    for el in content:
        t = el.get("type") if type(el) is dict else None
        if type(t) is not str:
            raise Rejected("type")
        if t == "text":
            tx = _req_str(el, "text")
            texts.append(tx)
            blocks.append(TextBlock(tx))
        elif t == "tool_use":
            tid = _req_str(el, "id")
            name = _req_str(el, "name")
            if "input" not in el:
                raise Rejected("input")
            blocks.append(ToolUseBlock(tid, name, el["input"]))
        elif t == "thinking":
            blocks.append(ThinkingBlock(_req_str(el, "thinking")))
        elif t == "fallback":
            if "from" not in el:
                raise Rejected("from")
            frm = _req_str(el["from"], "model")
            if "to" not in el:
                raise Rejected("to")
            blocks.append(FallbackBlock(frm, _req_str(el["to"], "model")))
        else:
            blocks.append(OtherBlock(t, el))
    meta = _read_meta(e)
    model = _req_str(msg, "model")
    stop = _str(msg, "stop_reason")
    u = msg.get("usage")
    usage = None
    if type(u) is dict:
        cc = u.get("cache_creation")
        if type(cc) is dict:
            cc = CacheCreation(_req_i64(cc, "ephemeral_5m_input_tokens"), _req_i64(cc, "ephemeral_1h_input_tokens"))
        else:
            cc = None
        st = u.get("server_tool_use")
        if type(st) is dict:
            st = ServerToolUse(_req_i64(st, "web_search_requests"), _req_i64(st, "web_fetch_requests"))
        else:
            st = None
        usage = Usage(_req_i64(u, "input_tokens"), _req_i64(u, "output_tokens"), _req_i64(u, "cache_read_input_tokens"),
                      _req_i64(u, "cache_creation_input_tokens"), cc, _str(u, "service_tier"), _str(u, "inference_geo"), st)
    ap, ask, ams, amt = (_str(e, "attributionPlugin"), _str(e, "attributionSkill"),
                         _str(e, "attributionMcpServer"), _str(e, "attributionMcpTool"))
    attribution = None
    if ap is not None or ask is not None or ams is not None or amt is not None:
        attribution = Attribution(ap, ask, ams, amt)
    api_error = None
    if e.get("isApiErrorMessage") is True:
        api_error = ApiError(_str(e, "error"), _i64(e, "apiErrorStatus"), _str(e, "errorDetails"))
    return AssistantEvent(_build_meta(meta), model, " ".join(texts), tuple(blocks), stop, usage,
                          _str(e, "requestId"), _str(e, "forkedFrom"), attribution, api_error)


def _system_detail(e, subtype):
    if subtype == "turn_duration":
        return TurnDuration(_i64(e, "durationMs"), _i64(e, "messageCount"), _i64(e, "pendingWorkflowCount"),
                            _i64(e, "pendingBackgroundAgentCount"))
    if subtype == "compact_boundary":
        md = e.get("compactMetadata")
        lp = _str_ne(e, "logicalParentUuid")
        if type(md) is not dict:
            return CompactBoundary(None, None, None, None, None, (), None, None, lp, None)
        ps = md.get("preservedSegment")
        if type(ps) is dict:
            ps = PreservedSegment(_str_ne(ps, "headUuid"), _str_ne(ps, "anchorUuid"), _str_ne(ps, "tailUuid"))
        else:
            ps = None
        pm = md.get("preservedMessages")
        if type(pm) is dict:
            pm = PreservedMessages(_str_ne(pm, "anchorUuid"), _str_list(pm, "uuids"), _str_list(pm, "allUuids"))
        else:
            pm = None
        return CompactBoundary(_str(md, "trigger"), _i64(md, "preTokens"), _i64(md, "postTokens"), _i64(md, "durationMs"),
                               _i64(md, "cumulativeDroppedTokens"), _str_list(md, "preCompactDiscoveredTools"), ps, pm,
                               lp, _tri(md, "precomputed"))
    if subtype == "stop_hook_summary":
        infos = e.get("hookInfos")
        hooks = ()
        if type(infos) is list:
            hooks = tuple([HookInfo(h["command"], _i64(h, "durationMs")) for h in infos
                           if type(h) is dict and type(h.get("command")) is str])
        return StopHookSummary(_i64(e, "hookCount"), hooks, _str_list(e, "hookErrors"), _str_list(e, "hookAdditionalContext"),
                               e.get("preventedContinuation") is True, _str(e, "stopReason"), e.get("hasOutput") is True,
                               _str_ne(e, "toolUseID"))
    if subtype == "model_refusal_fallback":
        return ModelRefusalFallback(_str(e, "apiRefusalCategory"), _str(e, "apiRefusalExplanation"), _str(e, "trigger"),
                                    _str(e, "direction"), _str(e, "originalModel"), _str(e, "fallbackModel"),
                                    _str_list(e, "retractedMessageUuids"), _str_ne(e, "refusedUserMessageUuid"))
    return OtherSystemDetail(e)


def _system(e):
    meta = _read_meta(e)
    subtype = _req_str(e, "subtype")
    detail = _system_detail(e, subtype)
    return SystemEvent(_build_meta(meta), subtype, _str(e, "content"), _str(e, "level"), detail)


def _attachment_detail(e, a, t):
    if t == "hook_success":
        return HookSuccess(_str(a, "hookName"), _str(a, "hookEvent"), _str_ne(a, "toolUseID"), _str(a, "command"),
                           _str(a, "content"), _str(a, "stdout"), _str(a, "stderr"), _i64(a, "exitCode"), _i64(a, "durationMs"))
    if t == "hook_additional_context":
        return HookAdditionalContext(_str(a, "hookName"), _str(a, "hookEvent"), _str_ne(a, "toolUseID"), _str_list(a, "content"))
    if t == "queued_command":
        return QueuedCommand(_str(a, "prompt"), _str(a, "commandMode"))
    if t == "hook_non_blocking_error":
        return HookNonBlockingError(_str(a, "hookName"), _str(a, "hookEvent"), _str_ne(a, "toolUseID"), _str(a, "command"),
                                    _str(a, "stdout"), _str(a, "stderr"), _i64(a, "exitCode"), _i64(a, "durationMs"))
    if t == "hook_cancelled":
        return HookCancelled(_str(a, "hookName"), _str(a, "hookEvent"), _str_ne(a, "toolUseID"), _str(a, "command"),
                             _i64(a, "durationMs"), _tri(a, "timedOut"), _i64(a, "timeoutMs"))
    if t == "hook_blocking_error":
        return HookBlockingError(_str(a, "hookName"), _str(a, "hookEvent"), _str_ne(a, "toolUseID"), a.get("blockingError"))
    if t == "async_hook_response":
        return AsyncHookResponse(_str(a, "hookName"), _str(a, "hookEvent"), _str(a, "processId"), _str(a, "stdout"),
                                 _str(a, "stderr"), _i64(a, "exitCode"), a.get("response"))
    return OtherAttachment(e)


def _attachment(e):
    a = e.get("attachment")
    t = _str(a, "type") if type(a) is dict else None
    detail = _attachment_detail(e, a, t)
    meta = _read_meta(e)
    return AttachmentEvent(_build_meta(meta), t if t is not None else "", detail)


def entry_to_event(e: dict):
    """The event object of one entry (a dict); raises Rejected for an entry
    the native reader refuses and _Skip for one it cannot convert."""
    t = e.get("type")
    if type(t) is not str:
        raise Rejected("type")
    if t == "assistant":
        return _assistant(e)
    if t == "user":
        return _user(e)
    if t == "system":
        return _system(e)
    if t == "attachment":
        return _attachment(e)
    if t == "mode":
        return ModeEvent(_req_str(e, "sessionId"), "mode", _req_str(e, "mode"))
    if t == "permission-mode":
        return ModeEvent(_req_str(e, "sessionId"), "permission-mode", _req_str(e, "permissionMode"))
    return OtherEvent(t, e)


# ---------------------------------------------------------------------------
# Files
# ---------------------------------------------------------------------------

_BLANK = b" \t\r\n"


def loads_for(backend: str):
    if backend == "orjson":
        if orjson is None:
            raise RuntimeError("orjson is not installed")
        return orjson.loads
    if backend == "json":
        return json.loads
    raise ValueError(f"unknown JSON back-end {backend!r}")


def read_bytes(data: bytes, loads=None) -> list | None:
    """The events of one file's bytes, or None when an entry rejects the file."""
    if loads is None:
        loads = orjson.loads if orjson is not None else json.loads
    lines = data.split(b"\n")
    if lines and not lines[-1]:
        lines.pop()  # a final "\n" ends the last line, it does not open an empty one
    events = []
    append = events.append
    for line in lines:
        if not line.strip(_BLANK):
            continue
        try:
            e = loads(line)
        except Exception:  # invalid JSON or UTF-8, too deep: skipped like the native reader
            continue
        if type(e) is not dict:
            continue
        try:
            append(entry_to_event(e))
        except _Skip:
            pass
        except Rejected:
            return None
    return events


def read_file(path, loads=None) -> list | None:
    """The events of one transcript file, or None when it cannot be read or an
    entry rejects it (the native stream then sends no batch)."""
    try:
        with open(path, "rb") as fh:
            data = fh.read()
    except OSError:
        return None
    return read_bytes(data, loads)


def read_files(paths, backend: str = "orjson"):
    """(path, events) for every file that yields a batch, in the given order."""
    loads = loads_for(backend)
    for p in paths:
        ev = read_file(p, loads)
        if ev is not None:
            yield p, ev


def main(argv=None) -> int:
    import argparse
    import time
    ap = argparse.ArgumentParser(description="Read transcripts with the pure-Python reference reader.")
    ap.add_argument("paths", nargs="+", type=Path, help="files or folders (searched for *.jsonl)")
    ap.add_argument("--json", dest="backend", action="store_const", const="json", default="orjson",
                    help="use the standard json module instead of orjson")
    a = ap.parse_args(argv)
    files = []
    for p in a.paths:
        files.extend(sorted(p.rglob("*.jsonl")) if p.is_dir() else [p])
    t0 = time.perf_counter()
    n_files = n_events = n_bytes = rejected = 0
    for p in files:
        ev = read_file(p, loads_for(a.backend))
        n_bytes += p.stat().st_size
        if ev is None:
            rejected += 1
            continue
        n_files += 1
        n_events += len(ev)
    dt = time.perf_counter() - t0
    print(f"{n_files} files read, {rejected} without batch, {n_events} events, {n_bytes / 1e6:.1f} MB in {dt:.2f} s "
          f"({n_bytes / 1e6 / dt:.1f} MB/s, {n_events / dt:.0f} events/s) with {a.backend}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
