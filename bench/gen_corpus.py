#!/usr/bin/env python3
"""Deterministic generator of a synthetic corpus of session transcripts.

Each output file is one JSON Lines session transcript of the coding agent, as
``quillon._parser_rs.stream_parse`` reads them: user prompts and tool results,
assistant text / thinking / tool-use entries, system entries, hook
attachments, mode entries and bookkeeping lines of other types.  Nothing is
copied from real sessions: all text is produced here from fixed word lists and
templates, seeded, so a given ``--seed`` and ``--total-mb`` always produce the
same bytes.

The corpus is written outside version control (``build/bench-corpus`` by
default) together with ``manifest.json``, which records the parameters and, per
file, its size, line count and the number of entries the readers should keep.
A corpus whose manifest matches the requested parameters is reused as is.

Usage::

    python3 bench/gen_corpus.py [--out DIR] [--total-mb 300] [--seed 1] [--jobs N]
"""

from __future__ import annotations

import argparse
import json
import math
import multiprocessing
import os
import random
import sys
import time
from datetime import datetime, timedelta, timezone
from pathlib import Path

try:
    import orjson

    def _dumps(obj) -> bytes:
        return orjson.dumps(obj)

except ImportError:  # the standard module is slower but gives the same text
    orjson = None

    def _dumps(obj) -> bytes:
        return json.dumps(obj, ensure_ascii=False, separators=(",", ":")).encode()


# Bumped whenever the output for a given seed changes, so that an old corpus
# is not silently reused with a new generator.
GENERATOR_VERSION = 6

REPO_ROOT = Path(__file__).resolve().parent.parent
DEFAULT_OUT = REPO_ROOT / "build" / "bench-corpus"

# Sessions are stored per project in a folder named after the project's path.
PROJECT_DIR_PREFIX = "-home-dev-src-"

DENIAL_PREFIX = "The user doesn't want to proceed with this tool use. The tool use was rejected"

# ---------------------------------------------------------------------------
# Text material.  Long texts are windows into a few large pools built once per
# process; slicing a pool is far cheaper than composing text word by word, and
# keeps generation at hundreds of MB per minute.
# ---------------------------------------------------------------------------

_EN_WORDS = (
    "the a an and or but if then else when while for with without into onto from to of in on at by "
    "this that these those it its we you they he she I me my our your their file files function "
    "test tests build error errors warning value values type types module package import export "
    "config configuration option options parser reader writer stream buffer line lines entry entries "
    "session sessions transcript user assistant system tool tools result results output input "
    "command commands shell path paths directory branch commit merge rebase diff patch change changes "
    "fix fixed fixing add added adding remove removed update updated check checked run running ran "
    "should would could must can will may might need needs want wants make makes made use used using "
    "read reads write writes open close start stop first last next previous new old same other "
    "because since so therefore however also only just still already again now later before after "
    "memory thread threads pool queue channel lock mutex atomic vector string map set list dict "
    "class struct method field fields argument arguments return returns call calls callback handler "
    "performance fast slow latency throughput benchmark profile cache caches cached allocation "
    "python rust cpp javascript typescript json yaml toml markdown docker linux macos windows "
    "server client request response header body status code timeout retry retries network socket "
    "database query index table schema migration row column transaction rollback snapshot "
    "look see seems like think let me now here there where what which why how all any some none "
    "works working broken failing passes passed green red clean dirty staged unstaged tracked"
).split()

_INTL_WORDS = (
    "café naïve résumé façade über straße Größe Übersetzung mañana señor niño corazón"
    " élève déjà vu crème brûlée smørrebrød Ångström Łódź Żółć Ærø Þingvellir"
    " привет мир файл ошибка проверка γειά σου κόσμε αρχείο σφάλμα"
    " 你好 世界 文件 错误 测试 函数 变量 日本語 テスト ファイル エラー 関数 한국어 테스트 파일"
    " مرحبا العالم שלום עולם नमस्ते दुनिया ภาษาไทย"
    " 🚀 👍 🙂 🔥 ✅ ❌ ⚠️ 🐛 📦 🎉 🤔 💡 🧪 👀 🙏 ✨ 📝 🔧 ⏱️ 🇫🇷 👩‍💻"
).split()

_CODE_LINES = (
    'def {n}(self, path: str, *, limit: int = 100) -> list[str]:',
    '    """Return the first {k} lines of the file at `path`."""',
    '    with open(path, "r", encoding="utf-8") as fh:',
    '        return [line.rstrip("\\n") for line in fh][:limit]',
    '\tif (err != nullptr) {{ return Status::Error("bad {n}: " + std::to_string(code)); }}',
    'const {n} = async (req, res) => {{ const body = JSON.parse(req.body ?? "{{}}"); }};',
    'for (std::size_t i = 0; i < {k}; ++i) {{ out.push_back(buf[i] ^ 0x{k:02x}); }}',
    '    raise ValueError(f"unexpected token {{tok!r}} at line {{lineno}}")',
    'import os, sys, re  # noqa: E401',
    'PATTERN = re.compile(r"^\\s*(?P<key>[A-Za-z_]+)\\s*=\\s*\\"(?P<val>[^\\"]*)\\"$")',
    '#include <string_view>',
    'template <typename T> struct {n}Visitor {{ T* target = nullptr; }};',
    'fn {n}(input: &str) -> Result<Vec<u8>, Error> {{ Ok(input.bytes().collect()) }}',
    '    assert result == {{"path": "/tmp/x", "ok": True}}, result',
    'SELECT id, name FROM users WHERE created_at > \'2024-01-01\' ORDER BY id LIMIT {k};',
    '    print("progress: {k}%\\r", end="", flush=True)',
    'let re = /\\d{{4}}-\\d{{2}}-\\d{{2}}T[\\d:.]+Z/u;',
    '    "windows_path": "C:\\\\Users\\\\dev\\\\{n}\\\\config.json",',
    '    # TODO(perf): avoid the copy here; {n} is called once per line',
    '}}',
    '',
    '    return {n}',
    'class {N}(Base):',
    '    __slots__ = ("_{n}", "_size")',
    '  - name: run tests',
    '    run: pytest -q tests/{n}_test.py',
)

_LOG_LINES = (
    "\x1b[32mPASS\x1b[0m tests/{n}.test.ts ({k} ms)",
    "\x1b[31mFAIL\x1b[0m tests/{n}_test.py::test_{n}_{k} - AssertionError: assert {k} == {k2}",
    "[{k:3d}/{k2}] Building CXX object src/CMakeFiles/{n}.dir/{n}.cpp.o",
    "warning: unused variable '{n}' [-Wunused-variable]",
    "src/{n}.rs:{k}:{k2}: error[E0308]: mismatched types",
    "npm WARN deprecated {n}@{k}.{k2}.0: this package is no longer maintained",
    "Downloading {n}-{k}.{k2}.tar.gz (1.{k} MB)",
    "  File \"/home/dev/project/{n}.py\", line {k}, in {n}",
    "ok {k} - {n} handles empty input",
    "collected {k} items / {k2} deselected",
    "{k} passed, {k2} warnings in {k}.{k2}s",
    "\tmodified:   src/{n}/{n}_{k}.py",
    "commit {h}",
    "Author: Dev Person <dev@example.com>",
    "+    return {n}({k})",
    "-    return {n}({k2})",
    "@@ -{k},{k2} +{k},{k} @@ def {n}():",
    "drwxr-xr-x  {k} dev dev  4096 Jun {k2:2d} 10:{k:02d} {n}",
    "-rw-r--r--  1 dev dev {k}{k2} Jun {k2:2d} 09:{k2:02d} {n}.json",
    "time=2025-06-{k2:02d}T10:{k:02d}:00Z level=info msg=\"request done\" path=/api/{n} status=200",
)

_IDENTS = (
    "parse entry reader stream batch worker pool channel config loader session transcript "
    "handler visitor builder tokenizer lexer scanner index cache store client server router "
    "metrics report summary filter matcher pattern encoder decoder buffer slice"
).split()


def _fmt_line(rng: random.Random, tmpl: str) -> str:
    n = rng.choice(_IDENTS)
    return tmpl.format(
        n=n, N=n.capitalize(), k=rng.randrange(1, 99), k2=rng.randrange(1, 28), h="%040x" % rng.getrandbits(160)
    )


def _build_pools(seed: int) -> dict[str, str]:
    rng = random.Random(seed * 7919 + 17)

    def prose(words, approx_chars, intl_share=0.0):
        parts = []
        size = 0
        while size < approx_chars:
            n = rng.randrange(4, 22)
            ws = []
            for _ in range(n):
                if intl_share and rng.random() < intl_share:
                    ws.append(rng.choice(_INTL_WORDS))
                else:
                    ws.append(rng.choice(words))
            s = " ".join(ws)
            s = s[0].upper() + s[1:]
            r = rng.random()
            if r < 0.07:
                s = "`" + s + "`"
            elif r < 0.12:
                s = '"' + s + '"'
            end = rng.choice(".....?!:")
            if rng.random() < 0.18:
                s += end + "\n\n"
            elif rng.random() < 0.08:
                s = "- " + s + "\n"
            else:
                s += end + " "
            parts.append(s)
            size += len(s)
        return "".join(parts)

    def lines(templates, approx_chars):
        out = []
        size = 0
        while size < approx_chars:
            s = _fmt_line(rng, rng.choice(templates))
            out.append(s)
            size += len(s) + 1
        return "\n".join(out)

    return {
        "prose": prose(_EN_WORDS, 600_000),
        "intl": prose(_EN_WORDS, 250_000, intl_share=0.35),
        "code": lines(_CODE_LINES, 600_000),
        "log": lines(_LOG_LINES, 400_000),
    }


_POOLS: dict[str, str] | None = None
_POOL_SEED: int | None = None


def _pools(seed: int) -> dict[str, str]:
    global _POOLS, _POOL_SEED
    if _POOLS is None or _POOL_SEED != seed:
        _POOLS = _build_pools(seed)
        _POOL_SEED = seed
    return _POOLS


# ---------------------------------------------------------------------------
# One session
# ---------------------------------------------------------------------------

_MODELS = (
    "model-a-preview-2025-01-01",
    "model-b-large-2025-02-02",
    "model-c-latest-2025-03-03",
    "model-d-small-2025-04-04",
)
_VERSIONS = ("1.0.98", "2.0.14", "2.0.31", "2.0.42", "2.1.3")
_BRANCHES = ("main", "master", "develop", "feature/stream-parse", "fix/timestamps", "perf/json", "")
_OFFSETS = ("Z",) * 9 + ("+02:00", "-07:00", "+05:30", "+00:00", "-03:30", "+09:00")
_PERMISSION_MODES = ("default", "acceptEdits", "plan", "bypassPermissions")


class Session:
    """State of one synthetic session: identity, clock, parent chain, RNG."""

    def __init__(self, rng: random.Random, pools: dict[str, str], sidechain: bool, project: str, scale: float = 1.0):
        self.rng = rng
        # Small sessions get proportionally shorter texts, so that files of a
        # few KB still hold several entries rather than one huge tool result.
        self.scale = scale
        self.pools = pools
        self.session_id = self.uuid()
        self.sidechain = sidechain
        self.agent_id = "%08x" % rng.getrandbits(32) if sidechain else None
        self.cwd = "/home/dev/src/" + project + rng.choice(("", "", "/python", "/src/parse", "/tests"))
        self.branch = rng.choice(_BRANCHES)
        self.version = rng.choice(_VERSIONS)
        self.model = rng.choice(_MODELS)
        self.offset = rng.choice(_OFFSETS)
        if self.offset == "Z":
            self.tz = timezone.utc
        else:
            sign = -1 if self.offset[0] == "-" else 1
            h, m = int(self.offset[1:3]), int(self.offset[4:6])
            self.tz = timezone(sign * timedelta(hours=h, minutes=m))
        base = datetime(2025, 3, 1, tzinfo=timezone.utc) + timedelta(seconds=rng.randrange(0, 240 * 86400))
        self.t_ms = int(base.timestamp() * 1000)
        self.parent: str | None = None
        self.slug = rng.choice((None, None, "brave-quiet-otter", "swift-green-falcon", "calm-amber-heron"))
        self.entrypoint = rng.choice(("cli", "cli", "cli", "sdk-ts", None))
        self.permission_mode = rng.choice(_PERMISSION_MODES)
        self.files = ["src/%s/%s.%s" % (rng.choice(_IDENTS), rng.choice(_IDENTS), rng.choice(("py", "cpp", "h", "ts", "rs", "md", "json")))
                      for _ in range(rng.randrange(4, 30))]
        self.pending_tools: list[tuple[str, str, dict]] = []

    # -- small helpers -----------------------------------------------------

    def uuid(self) -> str:
        h = "%032x" % self.rng.getrandbits(128)
        return f"{h[:8]}-{h[8:12]}-4{h[13:16]}-{'89ab'[int(h[16], 16) & 3]}{h[17:20]}-{h[20:32]}"

    def tool_id(self) -> str:
        alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
        return "tool_id_" + "".join(self.rng.choices(alphabet, k=22))

    def ts(self, advance_ms: int | None = None) -> str:
        self.t_ms += advance_ms if advance_ms is not None else self.rng.randrange(5, 4000)
        dt = datetime.fromtimestamp(self.t_ms / 1000, self.tz)
        # Milliseconds only, as the agent writes them.
        base = dt.strftime("%Y-%m-%dT%H:%M:%S") + ".%03d" % (self.t_ms % 1000)
        return base + ("Z" if self.offset == "Z" else self.offset)

    def size(self, median: float, sigma: float, lo: int, hi: int) -> int:
        median = max(4.0, median * self.scale)
        hi = max(lo + 1, int(hi * self.scale))
        return int(min(hi, max(lo, self.rng.lognormvariate(math.log(median), sigma))))

    def snip(self, pool: str, n: int) -> str:
        text = self.pools[pool]
        if n >= len(text):
            return (text * (n // len(text) + 1))[:n]
        start = self.rng.randrange(0, len(text) - n)
        return text[start:start + n]

    def words(self, lo: int = 3, hi: int = 40, intl: float = 0.08) -> str:
        n = self.rng.randrange(lo, hi)
        pool = "intl" if self.rng.random() < intl else "prose"
        s = self.snip(pool, n * 6).strip()
        return s or "ok"

    def prose(self, median: float, sigma: float = 1.0, hi: int = 20_000, intl: float = 0.1) -> str:
        n = self.size(median, sigma, 8, hi)
        return self.snip("intl" if self.rng.random() < intl else "prose", n)

    def path(self) -> str:
        return self.cwd + "/" + self.rng.choice(self.files)

    def common(self, kind: str) -> dict:
        """The keys shared by user, assistant, system and attachment entries,
        in the order in which the agent writes them."""
        uid = self.uuid()
        e = {
            "parentUuid": self.parent,
            "isSidechain": self.sidechain,
            "userType": "external",
            "cwd": self.cwd,
            "sessionId": self.session_id,
            "version": self.version,
            "gitBranch": self.branch,
        }
        if self.agent_id:
            e["agentId"] = self.agent_id
        if self.slug:
            e["slug"] = self.slug
        if self.entrypoint:
            e["entrypoint"] = self.entrypoint
        e["type"] = kind
        e["uuid"] = uid
        e["timestamp"] = None  # filled by caller order-preservingly
        self.parent = uid
        return e

    # -- entries -----------------------------------------------------------

    def user_prompt(self) -> list[dict]:
        rng = self.rng
        out = []
        e = self.common("user")
        r = rng.random()
        if r < 0.06:
            text = rng.choice(("<teammate-message from=\"reviewer\">", "<scheduled-task name=\"nightly\">",
                               "# Augment Agent\n", "[Role Reminder] ")) + self.words(5, 60)
        elif r < 0.10:
            text = "  " + self.words(3, 30, intl=0.5) + " 🙂"
        else:
            text = self.prose(180, 1.3, 12_000, intl=0.15)
        if rng.random() < 0.25:
            content = [{"type": "text", "text": text}]
            if rng.random() < 0.15:
                content.append({"type": "image", "source": {"type": "base64", "media_type": "image/png",
                                                           "data": self.snip("code", 400).encode().hex()}})
                e["imagePasteIds"] = [rng.randrange(1, 9)]
            if rng.random() < 0.2:
                content.append({"type": "text", "text": self.words(2, 12)})
        else:
            content = text
        e["message"] = {"role": "user", "content": content}
        e["timestamp"] = self.ts(rng.randrange(2000, 300_000))
        if rng.random() < 0.7:
            e["promptId"] = self.uuid()
        if rng.random() < 0.3:
            e["permissionMode"] = self.permission_mode
        if rng.random() < 0.05:
            e["queuePriority"] = rng.choice(("next", "later"))
        if rng.random() < 0.05:
            e["promptSource"] = rng.choice(("keyboard", "paste", "queue"))
        out.append(e)
        return out

    def meta_command(self) -> list[dict]:
        """A slash command as the agent records it: caveat, command, stdout."""
        rng = self.rng
        out = []
        cmd = rng.choice(("/model", "/clear", "/compact", "/cost", "/context", "/review"))
        for text, meta in (
            ("<local-command-caveat>Caveat: The messages below were generated by the user while running local commands. "
             "DO NOT respond to these messages or otherwise consider them in your response unless the user explicitly asks you to.</local-command-caveat>", True),
            (f"<command-name>{cmd}</command-name>\n<command-message>{cmd[1:]}</command-message>\n<command-args></command-args>", False),
            ("<local-command-stdout>" + self.snip("log", self.size(200, 1.0, 10, 4000)) + "</local-command-stdout>", False),
        ):
            e = self.common("user")
            e["message"] = {"role": "user", "content": text}
            if meta:
                e["isMeta"] = True
            e["timestamp"] = self.ts()
            out.append(e)
        return out

    def tool_input(self, name: str) -> dict:
        rng = self.rng
        if name == "Bash":
            cmd = rng.choice((
                "git status --short", "pytest -q tests/python -k stream", "cmake --build build -j8",
                "ls -la src/", "rg -n 'parse_entry' src | head -50", "python3 -c \"import sys; print(sys.version)\"",
                "cat pyproject.toml", "git diff --stat HEAD~1", "npm test -- --watch=false", "cargo build --release 2>&1 | tail -20",
                "find . -name '*.jsonl' -size +1M | wc -l", "echo \"done\\t$?\"",
            ))
            inp = {"command": cmd, "description": self.words(3, 10)}
            if rng.random() < 0.2:
                inp["timeout"] = rng.choice((60000, 120000, 600000))
            if rng.random() < 0.08:
                inp["run_in_background"] = True
            return inp
        if name == "Read":
            inp = {"file_path": self.path()}
            if rng.random() < 0.3:
                inp["offset"] = rng.randrange(1, 500)
                inp["limit"] = rng.choice((50, 100, 200))
            return inp
        if name == "Edit":
            return {"file_path": self.path(), "old_string": self.snip("code", self.size(300, 1.2, 5, 8000)),
                    "new_string": self.snip("code", self.size(350, 1.2, 0, 9000)), "replace_all": rng.random() < 0.05}
        if name == "Write":
            return {"file_path": self.path(), "content": self.snip("code", self.size(3000, 1.3, 50, 80_000))}
        if name == "Grep":
            return {"pattern": rng.choice(("def \\w+\\(", "TODO|FIXME", "parse_entry", "\"type\":\\s*\"user\"")),
                    "path": self.cwd + "/src", "output_mode": rng.choice(("content", "files_with_matches", "count")),
                    "-n": True, "glob": rng.choice(("*.py", "*.{cpp,h}", "**/*.ts"))}
        if name == "Glob":
            return {"pattern": rng.choice(("**/*.py", "src/**/*.cpp", "tests/**/test_*.py")), "path": self.cwd}
        if name == "TodoWrite":
            return {"todos": [{"content": self.words(3, 12), "status": rng.choice(("pending", "in_progress", "completed")),
                               "activeForm": self.words(2, 8)} for _ in range(rng.randrange(1, 8))]}
        if name == "Task":
            return {"description": self.words(2, 6), "prompt": self.prose(900, 0.8, 8000),
                    "subagent_type": rng.choice(("general-purpose", "Explore", "code-reviewer"))}
        if name == "AskUserQuestion":
            return {"questions": [{
                "question": self.words(5, 20) + "?",
                "header": self.words(1, 3)[:12],
                "multiSelect": rng.random() < 0.3,
                "options": [{"label": self.words(1, 4)[:30], "description": self.words(4, 20)} for _ in range(rng.randrange(2, 5))],
            } for _ in range(rng.randrange(1, 4))]}
        if name == "WebFetch":
            return {"url": "https://example.com/docs/" + rng.choice(_IDENTS), "prompt": self.words(5, 20)}
        if name == "WebSearch":
            return {"query": self.words(3, 10)}
        # An MCP server's tool with a nested argument object.
        return {"owner": "example", "repo": rng.choice(_IDENTS), "title": self.words(3, 10),
                "body": self.prose(400, 1.0, 6000), "labels": ["bench", rng.choice(_IDENTS)],
                "options": {"draft": rng.random() < 0.5, "priority": rng.randrange(0, 4), "score": round(rng.random(), 3)}}

    def assistant(self, blocks: list[dict], msg_id: str, stop_reason, usage: dict | None) -> dict:
        e = self.common("assistant")
        msg = {"model": self.model, "id": msg_id, "type": "message", "role": "assistant", "content": blocks,
               "stop_reason": stop_reason, "stop_sequence": None}
        if usage is not None:
            msg["usage"] = usage
        e["message"] = msg
        e["requestId"] = "req_0001" + "%020x" % self.rng.getrandbits(80)
        e["timestamp"] = self.ts()
        return e

    def usage(self) -> dict:
        rng = self.rng
        cc = rng.randrange(0, 40_000)
        u = {"input_tokens": rng.randrange(1, 5000), "cache_creation_input_tokens": cc,
             "cache_read_input_tokens": rng.randrange(0, 180_000)}
        if rng.random() < 0.85:
            one_h = rng.randrange(0, cc + 1)
            u["cache_creation"] = {"ephemeral_5m_input_tokens": cc - one_h, "ephemeral_1h_input_tokens": one_h}
        u["output_tokens"] = rng.randrange(1, 8000)
        u["service_tier"] = "standard"
        if rng.random() < 0.6:
            u["server_tool_use"] = {"web_search_requests": rng.randrange(0, 3), "web_fetch_requests": rng.randrange(0, 3)}
        if rng.random() < 0.3:
            u["inference_geo"] = rng.choice(("us", "eu", ""))
        return u

    def assistant_step(self) -> list[dict]:
        """One model response, written (as the agent does) as one entry per
        content block, all sharing the message id, then the tool results."""
        rng = self.rng
        out = []
        msg_id = "mid_01" + "%024x" % rng.getrandbits(96)
        usage = self.usage()
        if rng.random() < 0.45:
            out.append(self.assistant([{"type": "thinking", "thinking": self.prose(600, 1.1, 20_000, intl=0.05),
                                        "signature": self.snip("code", 300).encode().hex()[:rng.randrange(200, 600)]}],
                                      msg_id, None, usage))
        if rng.random() < 0.7:
            out.append(self.assistant([{"type": "text", "text": self.prose(250, 1.2, 15_000, intl=0.08)}], msg_id, None, usage))
        if rng.random() < 0.02:
            out.append(self.assistant([{"type": rng.choice(("redacted_thinking", "server_tool_use")),
                                        "data": self.snip("code", 80), "id": self.tool_id()}], msg_id, None, usage))
        if rng.random() < 0.005:
            out.append(self.assistant([{"type": "fallback", "from": {"model": self.model},
                                        "to": {"model": rng.choice(_MODELS)}}], msg_id, None, usage))
        tools = []
        n_tools = rng.choice((0, 1, 1, 1, 1, 2, 2, 3))
        for _ in range(n_tools):
            name = rng.choices(
                ("Bash", "Read", "Edit", "Write", "Grep", "Glob", "TodoWrite", "Task", "AskUserQuestion", "WebFetch",
                 "WebSearch", "mcp__github__create_issue"),
                weights=(30, 25, 15, 4, 8, 4, 5, 2, 1, 2, 1, 2))[0]
            tid = self.tool_id()
            inp = self.tool_input(name)
            tools.append((tid, name, inp))
            out.append(self.assistant([{"type": "tool_use", "id": tid, "name": name, "input": inp}], msg_id,
                                      "tool_use" if _ == n_tools - 1 else None, usage))
        if not out:
            out.append(self.assistant([{"type": "text", "text": self.words(1, 20)}], msg_id, "end_turn", usage))
        elif not tools:
            out[-1]["message"]["stop_reason"] = rng.choice(("end_turn", "end_turn", "max_tokens", "stop_sequence"))
        for tid, name, inp in tools:
            out.extend(self.tool_result(tid, name, inp))
        return out

    def tool_result(self, tid: str, name: str, inp: dict) -> list[dict]:
        rng = self.rng
        out = []
        if rng.random() < 0.25 and name in ("Edit", "Write", "Bash"):
            # PreToolUse hook output recorded as an attachment.
            out.append(self.attachment_hook("PreToolUse", tid))
        e = self.common("user")
        r = rng.random()
        tur: object
        is_error = False
        extra_text = None
        if r < 0.04:
            # The human rejected the tool use, sometimes with words of their own.
            content = DENIAL_PREFIX + " (eg. if it was a file edit, the new_string was NOT written to the file). "
            if rng.random() < 0.5:
                content += "To tell you how to proceed, the user said:\n" + self.words(3, 30, intl=0.3)
            else:
                content += "STOP what you are doing and wait for the user to tell you how to proceed."
            is_error = True
            tur = "User rejected tool use"
            if rng.random() < 0.1:
                e["toolDenialKind"] = "permission-rule"
        elif r < 0.08:
            content = "<tool_use_error>" + rng.choice(("File has not been read yet. Read it first before writing to it.",
                                                       "String to replace not found in file.",
                                                       "Exit code 1\n" + self.snip("log", 400))) + "</tool_use_error>"
            is_error = True
            tur = "Error: " + content[16:60]
        elif name == "Bash":
            stdout = self.snip("log", self.size(900, 1.6, 0, 60_000))
            content = stdout
            tur = {"stdout": stdout, "stderr": "", "interrupted": False, "isImage": False}
            if inp.get("run_in_background"):
                tur = {"backgroundTaskId": "%06x" % rng.getrandbits(24), "isAsync": True}
                content = "Command running in background with ID: " + tur["backgroundTaskId"]
        elif name == "Read":
            body = self.snip("code", self.size(5000, 1.3, 20, 90_000))
            numbered = "\n".join("%6d\u2192%s" % (i + 1, ln) for i, ln in enumerate(body.split("\n")))
            content = numbered
            tur = {"type": "text", "file": {"filePath": inp["file_path"], "content": body, "numLines": body.count("\n") + 1,
                                            "startLine": inp.get("offset", 1), "totalLines": rng.randrange(10, 3000)}}
        elif name == "Edit":
            content = "The file %s has been updated. Here's the result of running `cat -n` on a snippet of the edited file:\n" % inp["file_path"] + self.snip("code", 600)
            original = self.snip("code", self.size(6000, 1.2, 100, 120_000))
            tur = {"filePath": inp["file_path"], "oldString": inp["old_string"], "newString": inp["new_string"],
                   "originalFile": original,
                   "structuredPatch": [{"oldStart": rng.randrange(1, 400), "oldLines": 6, "newStart": rng.randrange(1, 400), "newLines": 7,
                                        "lines": [" " + ln for ln in self.snip("code", 300).split("\n")] + ["-" + inp["old_string"][:80], "+" + inp["new_string"][:80]]}],
                   "userModified": False, "replaceAll": inp["replace_all"]}
        elif name == "Write":
            content = "File created successfully at: " + inp["file_path"]
            tur = {"type": "create", "filePath": inp["file_path"], "content": inp["content"], "structuredPatch": []}
        elif name == "Grep":
            body = self.snip("log", self.size(700, 1.4, 0, 30_000))
            content = body or "No matches found"
            tur = {"mode": inp["output_mode"], "numFiles": rng.randrange(0, 40), "filenames": [], "content": body,
                   "numLines": body.count("\n")}
        elif name == "Glob":
            names = [self.path() for _ in range(rng.randrange(0, 60))]
            content = "\n".join(names) or "No files found"
            tur = {"filenames": names, "durationMs": rng.randrange(1, 400), "numFiles": len(names), "truncated": False}
        elif name == "TodoWrite":
            content = "Todos have been modified successfully. Ensure that you continue to use the todo list to track your progress."
            tur = {"oldTodos": [], "newTodos": inp["todos"]}
        elif name == "AskUserQuestion":
            answers = {q["question"]: rng.choice(q["options"])["label"] for q in inp["questions"]}
            content = "Your questions have been answered: " + ", ".join(f'"{q}"="{a}"' for q, a in answers.items()) + \
                ". You can now continue with these answers in mind."
            tur = {"questions": inp["questions"], "answers": answers}
        elif name == "Task":
            parts = [{"type": "text", "text": self.prose(1500, 1.2, 40_000)}]
            if rng.random() < 0.3:
                parts.append({"type": "text", "text": "agentId: %08x" % rng.getrandbits(32)})
            content = parts
            if rng.random() < 0.2:
                tur = {"isAsync": True, "status": "async_launched", "agentId": "%08x" % rng.getrandbits(32),
                       "description": inp["description"], "prompt": inp["prompt"][:200]}
            else:
                tur = {"status": "completed", "prompt": inp["prompt"], "content": parts,
                       "totalDurationMs": rng.randrange(1000, 900_000), "totalTokens": rng.randrange(1000, 90_000),
                       "totalToolUseCount": rng.randrange(1, 60), "usage": self.usage()}
        else:
            text = self.prose(600, 1.2, 20_000, intl=0.2)
            if rng.random() < 0.5:
                content = [{"type": "text", "text": text}]
                if rng.random() < 0.2:
                    content.insert(0, {"type": "image", "source": {"type": "base64", "media_type": "image/png", "data": "iVBORw0KGgo="}})
            else:
                content = text
            tur = [{"type": "text", "text": text}] if rng.random() < 0.5 else {"result": text, "durationSeconds": round(rng.random() * 9, 3)}
        block = {"tool_use_id": tid, "type": "tool_result", "content": content}
        if is_error or rng.random() < 0.5:
            block["is_error"] = is_error
        blocks = [block]
        if rng.random() < 0.04:
            # A text block written after the result in the same message.
            extra_text = self.words(3, 25, intl=0.2)
            blocks.append({"type": "text", "text": extra_text})
        e["message"] = {"role": "user", "content": blocks}
        e["toolUseResult"] = tur
        e["timestamp"] = self.ts(rng.randrange(20, 30_000))
        if rng.random() < 0.3:
            e["sourceToolAssistantUUID"] = self.uuid()
        out.append(e)
        if name in ("Edit", "Write") and rng.random() < 0.5:
            out.append(self.attachment_hook("PostToolUse", tid))
        if is_error and content.startswith(DENIAL_PREFIX) and rng.random() < 0.5:
            out.append(self.interrupt())
        return out

    def interrupt(self) -> dict:
        rng = self.rng
        e = self.common("user")
        marker = rng.choice(("[Request interrupted by user]", "[Request interrupted by user for tool use]"))
        e["message"] = {"role": "user", "content": [{"type": "text", "text": marker}] if rng.random() < 0.7 else marker}
        e["timestamp"] = self.ts()
        if rng.random() < 0.2:
            e["interruptedMessageId"] = "mid_01" + "%024x" % rng.getrandbits(96)
        return e

    def attachment_hook(self, event: str, tid: str | None) -> dict:
        rng = self.rng
        e = self.common("attachment")
        r = rng.random()
        name = f"{event}:{rng.choice(('Edit', 'Bash', 'Write', 'startup', 'resume'))}"
        cmd = rng.choice(("$AGENT_WORKSPACE_DIR/.agent/hooks/check.sh", "python3 hooks/lint.py", "npx prettier --check ."))
        if r < 0.55:
            a = {"type": "hook_success", "hookName": name, "toolUseID": tid or "", "hookEvent": event,
                 "content": self.words(0, 12) if rng.random() < 0.5 else "", "stdout": self.snip("log", self.size(120, 1.5, 0, 9000)),
                 "stderr": "", "exitCode": 0, "command": cmd, "durationMs": rng.randrange(3, 4000)}
        elif r < 0.75:
            a = {"type": "hook_additional_context", "content": [self.words(5, 40) for _ in range(rng.randrange(1, 3))],
                 "hookName": name, "toolUseID": tid or "", "hookEvent": event}
        elif r < 0.82:
            a = {"type": "hook_non_blocking_error", "hookName": name, "toolUseID": tid or "", "hookEvent": event,
                 "stderr": self.snip("log", 200), "stdout": "", "exitCode": rng.choice((1, 2, 127)), "command": cmd,
                 "durationMs": rng.randrange(3, 4000)}
        elif r < 0.86:
            a = {"type": "hook_cancelled", "hookName": name, "toolUseID": tid or "", "hookEvent": event, "command": cmd,
                 "durationMs": rng.randrange(3, 60000), "timedOut": rng.random() < 0.5, "timeoutMs": 60000}
        elif r < 0.90:
            a = {"type": "hook_blocking_error", "hookName": name, "toolUseID": tid or "", "hookEvent": event,
                 "blockingError": {"blockingError": self.words(4, 20), "command": cmd}}
        elif r < 0.94:
            a = {"type": "async_hook_response", "hookName": name, "hookEvent": event, "processId": str(rng.randrange(1000, 99999)),
                 "stdout": self.snip("log", 100), "stderr": "", "exitCode": 0,
                 "response": {"decision": rng.choice(("approve", "block")), "reason": self.words(2, 10), "n": rng.randrange(0, 9)}}
        else:
            a = {"type": rng.choice(("todo_reminder", "edited_text_file", "critical_system_reminder", "nested_memory")),
                 "content": [{"content": self.words(3, 10), "status": "pending"}] if rng.random() < 0.5 else self.words(3, 20),
                 "itemCount": rng.randrange(0, 9)}
        e["attachment"] = a
        e["timestamp"] = self.ts(rng.randrange(1, 50))
        return e

    def attachment_misc(self) -> dict:
        rng = self.rng
        r = rng.random()
        if r < 0.5:
            e = self.common("attachment")
            e["attachment"] = {"type": "queued_command", "prompt": self.words(3, 30, intl=0.2),
                               "commandMode": rng.choice(("prompt", "bash"))}
        elif r < 0.95:
            e = self.common("attachment")
            e["attachment"] = {"type": rng.choice(("plan_mode", "todo_reminder", "date_change", "file")),
                               "filename": self.path(), "reminderType": "full",
                               "content": {"type": "text", "file": {"filePath": self.path(), "content": self.snip("code", 800)}}}
        else:
            e = self.common("attachment")  # no attachment object at all
        e["timestamp"] = self.ts(rng.randrange(1, 50))
        return e

    def system(self, subtype: str) -> dict:
        rng = self.rng
        e = self.common("system")
        e["subtype"] = subtype
        if subtype == "turn_duration":
            e["durationMs"] = rng.randrange(500, 900_000)
            if rng.random() < 0.7:
                e["messageCount"] = rng.randrange(2, 300)
            if rng.random() < 0.2:
                e["pendingBackgroundAgentCount"] = rng.randrange(0, 3)
            e["isMeta"] = False
        elif subtype == "compact_boundary":
            e["content"] = "Conversation compacted"
            e["level"] = "info"
            e["logicalParentUuid"] = self.uuid()
            md = {"trigger": rng.choice(("auto", "manual")), "preTokens": rng.randrange(100_000, 200_000)}
            if rng.random() < 0.5:
                md["postTokens"] = rng.randrange(5_000, 30_000)
                md["durationMs"] = rng.randrange(10_000, 120_000)
                md["preCompactDiscoveredTools"] = ["Bash", "Read", "Edit", "mcp__github__create_issue"][:rng.randrange(0, 5)]
                md["preservedSegment"] = {"headUuid": self.uuid(), "anchorUuid": self.uuid(), "tailUuid": rng.choice((self.uuid(), ""))}
                md["preservedMessages"] = {"anchorUuid": self.uuid(), "uuids": [self.uuid() for _ in range(rng.randrange(0, 6))],
                                           "allUuids": [self.uuid() for _ in range(rng.randrange(0, 12))]}
                md["precomputed"] = rng.random() < 0.5
            e["compactMetadata"] = md
        elif subtype == "stop_hook_summary":
            n = rng.randrange(0, 4)
            e["hookCount"] = n
            e["hookInfos"] = [{"command": "python3 hooks/stop_%d.py" % i, "durationMs": rng.randrange(2, 3000)} for i in range(n)]
            e["hookErrors"] = [self.words(3, 10)] if rng.random() < 0.1 else []
            e["preventedContinuation"] = rng.random() < 0.1
            e["stopReason"] = "" if rng.random() < 0.8 else self.words(2, 8)
            e["hasOutput"] = rng.random() < 0.3
            e["level"] = "suggestion"
            e["toolUseID"] = self.tool_id()
        elif subtype == "model_refusal_fallback":
            e["apiRefusalCategory"] = "cyber"
            e["apiRefusalExplanation"] = self.words(5, 20)
            e["trigger"] = "refusal"
            e["direction"] = "downgrade"
            e["originalModel"] = self.model
            e["fallbackModel"] = rng.choice(_MODELS)
            e["retractedMessageUuids"] = [self.uuid() for _ in range(rng.randrange(0, 3))]
            e["refusedUserMessageUuid"] = self.uuid()
        elif subtype == "api_error":
            e["level"] = "error"
            e["error"] = {"status": 529, "headers": {"retry-after": "3"}, "error": {"type": "overloaded_error", "message": "Overloaded"}}
            e["retryInMs"] = round(rng.random() * 8000, 3)
            e["retryAttempt"] = rng.randrange(1, 10)
            e["maxRetries"] = 10
        else:
            e["content"] = self.words(2, 30)
            e["level"] = rng.choice(("info", "warning", "suggestion"))
        e["timestamp"] = self.ts(rng.randrange(1, 200))
        return e

    def compact(self) -> list[dict]:
        out = [self.system("compact_boundary")]
        e = self.common("user")
        e["message"] = {"role": "user", "content": "This session is being continued from a previous conversation that ran out of context. "
                        "The conversation is summarized below:\n" + self.prose(9000, 0.7, 60_000, intl=0.05)}
        e["isCompactSummary"] = True
        e["isVisibleInTranscriptOnly"] = True
        e["timestamp"] = self.ts()
        out.append(e)
        return out

    def api_error_message(self) -> dict:
        e = self.common("assistant")
        e["message"] = {"id": self.uuid(), "model": "<synthetic>", "role": "assistant", "stop_reason": "stop_sequence",
                        "stop_sequence": "", "type": "message",
                        "usage": {"input_tokens": 0, "output_tokens": 0, "cache_creation_input_tokens": 0, "cache_read_input_tokens": 0,
                                  "server_tool_use": {"web_search_requests": 0, "web_fetch_requests": 0}, "service_tier": None,
                                  "cache_creation": {"ephemeral_1h_input_tokens": 0, "ephemeral_5m_input_tokens": 0}},
                        "content": [{"type": "text", "text": "API Error: 529 {\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}"}]}
        e["isApiErrorMessage"] = True
        e["error"] = "unknown"
        if self.rng.random() < 0.5:
            e["apiErrorStatus"] = 529
        e["timestamp"] = self.ts()
        if self.rng.random() < 0.3:
            e["attributionPlugin"] = "bench-plugin"
            e["attributionSkill"] = ""
        return e

    def other_entries(self) -> list[dict]:
        rng = self.rng
        r = rng.random()
        if r < 0.6:
            mid = self.uuid()
            backups = {self.path(): {"backupFileName": "%016x@v%d" % (rng.getrandbits(64), v), "version": v,
                                     "backupTime": self.ts(0)} for v in range(1, rng.randrange(1, 5))}
            return [{"type": "file-history-snapshot", "messageId": mid,
                     "snapshot": {"messageId": mid, "trackedFileBackups": backups, "timestamp": self.ts(0)},
                     "isSnapshotUpdate": rng.random() < 0.4}]
        if r < 0.8:
            self.permission_mode = rng.choice(_PERMISSION_MODES)
            return [{"type": "permission-mode", "permissionMode": self.permission_mode, "sessionId": self.session_id}]
        if r < 0.9:
            return [{"type": "mode", "mode": rng.choice(("normal", "plan", "auto")), "sessionId": self.session_id}]
        return [{"type": "queue-operation", "operation": rng.choice(("enqueue", "dequeue", "remove")), "timestamp": self.ts(0),
                 "sessionId": self.session_id, "content": self.words(2, 20)}]

    def preamble(self) -> list[dict]:
        out = []
        for _ in range(self.rng.choice((0, 0, 1, 2, 5))):
            out.append({"type": "summary", "summary": self.words(3, 12), "leafUuid": self.uuid()})
        e = self.attachment_hook("SessionStart", None)
        out.append(e)
        return out

    def turn(self) -> list[dict]:
        rng = self.rng
        out: list[dict] = []
        if rng.random() < 0.3:
            out.extend(self.other_entries())
        if rng.random() < 0.05:
            out.extend(self.meta_command())
        out.extend(self.user_prompt())
        if rng.random() < 0.2:
            out.append(self.attachment_hook("UserPromptSubmit", None))
        if rng.random() < 0.1:
            out.append(self.attachment_misc())
        for _ in range(rng.choice((1, 1, 2, 3, 4, 6, 9))):
            if rng.random() < 0.01:
                out.append(self.api_error_message())
                out.append(self.system("api_error"))
            out.extend(self.assistant_step())
            if rng.random() < 0.03:
                out.append(self.interrupt())
                break
        if rng.random() < 0.3:
            out.append(self.system("stop_hook_summary"))
        if rng.random() < 0.6:
            out.append(self.system("turn_duration"))
        r = rng.random()
        if r < 0.03:
            out.extend(self.compact())
        elif r < 0.05:
            out.append(self.system(rng.choice(("local_command", "informational", "microcompact_boundary", "model_refusal_fallback"))))
        return out


def _bad_entry(sess: Session) -> dict:
    """An entry the readers reject (a required key is missing): the whole file
    then yields nothing, exercising the rejection path on both sides."""
    if sess.rng.random() < 0.5:
        e = sess.assistant([{"type": "text", "text": "no model here"}], "msg_bad", "end_turn", None)
        del e["message"]["model"]
    else:
        e = sess.user_prompt()[0]
        del e["uuid"]
    return e


def _approx_size(items: list[dict]) -> int:
    return sum(len(_dumps(e)) + 1 for e in items)


def _serialize(rng: random.Random, e: dict) -> bytes:
    # A share of the lines use \\uXXXX escapes for every non-ASCII character
    # (as other JSON writers do), so readers see both forms.
    if rng.random() < 0.04:
        return json.dumps(e, ensure_ascii=True, separators=(",", ":")).encode()
    return _dumps(e)


def generate_file(args: tuple) -> dict:
    """Writes one transcript file; returns its manifest record."""
    index, seed, target, path, flags = args
    rng = random.Random(f"{seed}:{index}")
    pools = _pools(seed)
    project = path.parent.name[len(PROJECT_DIR_PREFIX):]
    sess = Session(rng, pools, sidechain=flags.get("sidechain", False), project=project,
                   scale=min(1.0, target / (256 * 1024)))
    chunks: list[bytes] = []
    size = 0
    entries = 0
    lines = 0
    newline = b"\r\n" if flags.get("crlf") else b"\n"

    def emit(items):
        nonlocal size, entries, lines
        for e in items:
            b = _serialize(rng, e)
            chunks.append(b)
            chunks.append(newline)
            size += len(b) + len(newline)
            entries += 1
            lines += 1

    emit(sess.preamble())
    bad_at = int(target * rng.uniform(0.6, 0.95)) if flags.get("bad") else None
    while size < target:
        turn = sess.turn()
        # A turn that would overshoot a small file by far is replaced by
        # another draw (a few tries), keeping the size distribution honest.
        tries = 0
        while (tries < 4 and entries > 2 and 2 * target - size < 400_000
               and size + _approx_size(turn) > 2 * target):
            turn = sess.turn()
            tries += 1
        if tries == 4:
            break
        emit(turn)
        if rng.random() < 0.01:
            chunks.append(b"\n")  # a stray blank line
            size += 1
            lines += 1
        if bad_at is not None and size >= bad_at:
            emit([_bad_entry(sess)])
            bad_at = None
    if bad_at is not None:
        emit([_bad_entry(sess)])
    if flags.get("truncated"):
        # A session cut off mid-write: the last line is incomplete JSON and has no newline.
        b = _dumps(sess.user_prompt()[0])
        chunks.append(b[: max(1, len(b) // 2)])
        lines += 1
    path.parent.mkdir(parents=True, exist_ok=True)
    tmp = path.with_suffix(".tmp")
    with open(tmp, "wb") as fh:
        fh.write(b"".join(chunks))
    os.replace(tmp, path)
    return {"path": str(path), "bytes": path.stat().st_size, "lines": lines,
            "entries": 0 if flags.get("bad") else entries, "rejected": bool(flags.get("bad")),
            "sidechain": bool(flags.get("sidechain")), "crlf": bool(flags.get("crlf")),
            "truncated": bool(flags.get("truncated"))}


def plan_files(total_mb: float, seed: int, out: Path, min_kb: float = 3, max_mb: float = 8) -> list[tuple]:
    """File sizes follow a clipped log-normal (median ~150 KB): many small
    sessions and a long tail of multi-megabyte ones, until the total is met."""
    rng = random.Random(seed)
    total = int(total_mb * 1024 * 1024)
    projects = [PROJECT_DIR_PREFIX + p for p in ("quillon", "webapp", "infra", "ml-pipeline", "docs-site", "cli-tool",
                                                "game-engine", "data-etl", "mobile-app", "api-gateway")]
    plan = []
    acc = 0
    i = 0
    while acc < total:
        size = int(min(max_mb * 1024 * 1024, max(min_kb * 1024, rng.lognormvariate(math.log(150 * 1024), 1.6))))
        size = min(size, max(int(min_kb * 1024), total - acc + 1024))
        flags = {}
        if rng.random() < 0.12:
            flags["sidechain"] = True
        if rng.random() < 0.005:
            flags["bad"] = True
        if rng.random() < 0.01:
            flags["truncated"] = True
        if rng.random() < 0.01:
            flags["crlf"] = True
        h = "%032x" % rng.getrandbits(128)
        name = f"{h[:8]}-{h[8:12]}-{h[12:16]}-{h[16:20]}-{h[20:]}"
        if flags.get("sidechain"):
            name = "agent-" + h[:8]
        path = out / rng.choice(projects) / f"{name}.jsonl"
        plan.append((i, seed, size, path, flags))
        acc += size
        i += 1
    # Make sure the tail is represented: the largest planned file is at least
    # several MB even for small corpora, capped by the requested total.
    big = max(range(len(plan)), key=lambda j: plan[j][2])
    want = int(min(max_mb * 1024 * 1024 * 0.75, total * 0.2))
    if plan[big][2] < want:
        j, s, _, p, f = plan[big]
        plan[big] = (j, s, want, p, f)
    return plan


def manifest_path(out: Path) -> Path:
    return out / "manifest.json"


def load_manifest(out: Path) -> dict | None:
    try:
        with open(manifest_path(out)) as fh:
            return json.load(fh)
    except (OSError, ValueError):
        return None


def generate(out: Path, total_mb: float, seed: int, jobs: int | None = None, force: bool = False, quiet: bool = False) -> dict:
    out = Path(out)
    m = load_manifest(out)
    if (not force and m and m.get("generator_version") == GENERATOR_VERSION and m.get("seed") == seed
            and m.get("total_mb") == total_mb and all(Path(f["path"]).exists() for f in m["files"])):
        if not quiet:
            print(f"corpus in {out} is up to date ({m['total_bytes'] / 1e6:.1f} MB, {len(m['files'])} files)")
        return m
    t0 = time.perf_counter()
    out.mkdir(parents=True, exist_ok=True)
    # Files of an earlier corpus would otherwise be picked up by the benchmark.
    for old in out.rglob("*.jsonl"):
        old.unlink()
    plan = plan_files(total_mb, seed, out)
    _pools(seed)  # built before forking so workers share it
    jobs = jobs or os.cpu_count() or 1
    if jobs > 1:
        ctx = multiprocessing.get_context("fork")
        with ctx.Pool(jobs) as pool:
            # Largest first keeps the pool busy to the end.
            order = sorted(plan, key=lambda p: -p[2])
            records = pool.map(generate_file, order, chunksize=1)
    else:
        records = [generate_file(p) for p in plan]
    records.sort(key=lambda r: r["path"])
    m = {
        "generator_version": GENERATOR_VERSION,
        "seed": seed,
        "total_mb": total_mb,
        "total_bytes": sum(r["bytes"] for r in records),
        "entries": sum(r["entries"] for r in records),
        "lines": sum(r["lines"] for r in records),
        "largest_file_bytes": max(r["bytes"] for r in records),
        "rejected_files": sum(1 for r in records if r["rejected"]),
        "files": records,
    }
    with open(manifest_path(out), "w") as fh:
        json.dump(m, fh, indent=1)
    if not quiet:
        dt = time.perf_counter() - t0
        print(f"wrote {len(records)} files, {m['total_bytes'] / 1e6:.1f} MB, {m['entries']} kept entries, "
              f"largest {m['largest_file_bytes'] / 1e6:.2f} MB, {m['rejected_files']} rejected files, to {out} in {dt:.1f} s")
    return m


def main(argv=None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--out", type=Path, default=DEFAULT_OUT, help="output folder (default: %(default)s)")
    ap.add_argument("--total-mb", type=float, default=300, help="total corpus size in MiB (default: %(default)s)")
    ap.add_argument("--seed", type=int, default=1, help="random seed (default: %(default)s)")
    ap.add_argument("--jobs", type=int, default=None, help="worker processes (default: CPU count)")
    ap.add_argument("--force", action="store_true", help="regenerate even when the manifest matches")
    a = ap.parse_args(argv)
    generate(a.out, a.total_mb, a.seed, a.jobs, a.force)
    return 0


if __name__ == "__main__":
    sys.exit(main())
