"""Shell command lines as a coding agent writes them, and a peer that
reduces them to command prefixes in Python.

``generate_command_lines(n, seed)`` builds seeded, real-looking lines:
version control, package managers, builds and tests, searches, pipelines,
lists, subshells, loops, here-documents, wrappers with their options,
redirections, command substitutions, quoting of every kind, non-ASCII text,
and now and then a line that is cut off or malformed.

``PeerPrefixes`` applies the same walk and prefix rules with the
``tree-sitter`` and ``tree-sitter-bash`` wheels: the independent reading
that ``command_prefixes`` is compared against.
"""

from __future__ import annotations

import random
import re

WRAPPER_COMMANDS = frozenset(
    ["command", "doas", "env", "exec", "nice", "nohup", "sudo", "time", "timeout", "xargs"]
)
MULTI_LEVEL_TOOLS = frozenset(
    ["aws", "brew", "cargo", "docker", "gcloud", "gh", "git", "go", "jj", "kubectl",
     "npm", "npx", "pip", "pnpm", "terraform", "uv", "uvx", "yarn"]
)
COMPOUND_OPS = frozenset(["&", "&&", ";", "|", "||"])
WORD_TYPES = frozenset(
    ["word", "string", "raw_string", "number", "expansion", "simple_expansion", "concatenation"]
)
# Python's \w is close to, not the same as, Unicode's word characters (it
# leaves out combining marks); the generated lines keep to letters, digits
# and "_" in assignments, where both agree.
ASSIGNMENT = re.compile(r"^\w+=")


class PeerPrefixes:
    """The prefix walk over the py-tree-sitter bindings."""

    def __init__(self):
        import tree_sitter
        import tree_sitter_bash

        self._parser = tree_sitter.Parser(tree_sitter.Language(tree_sitter_bash.language()))

    def prefixes(self, line: str) -> list[str]:
        data = line.encode("utf-8")
        tree = self._parser.parse(data)
        out = []
        for name, args in self._simple_commands(tree.root_node, data):
            prefix = command_prefix(name, args)
            if prefix is not None:
                out.append(prefix)
        return out

    def _simple_commands(self, root, data):
        pending = [root]
        while pending:
            node = pending.pop()
            kind = node.type
            if kind == "command":
                yield self._command(node, data)
                continue
            if kind == "list":
                keep = [c for c in node.children if not _is_separator(c, data, COMPOUND_OPS)]
            elif kind == "pipeline":
                keep = [c for c in node.children if not _is_separator(c, data, {"|"})]
            elif kind == "program":
                keep = [c for c in node.children if not _is_separator(c, data, {";"})]
            elif kind == "redirected_statement":
                keep = [c for c in node.children if c.type != "file_redirect"]
            else:
                keep = node.children
            pending.extend(reversed(keep))

    @staticmethod
    def _command(node, data):
        name = ""
        args = []
        for child in node.children:
            if child.type == "command_name":
                name = node_text(child, data)
            elif child.type in WORD_TYPES:
                text = node_text(child, data)
                if name == "":
                    name = text
                else:
                    args.append(text)
        return name, args


def _is_separator(node, data, separators):
    return node.type in separators or node_text(node, data) in separators


def node_text(node, data: bytes) -> str:
    try:
        text = data[node.start_byte:node.end_byte].decode("utf-8")
    except UnicodeDecodeError:
        return ""
    if node.type in ("string", "raw_string") and len(text.encode("utf-8")) >= 2:
        if text[0] == text[-1] and text[0] in "\"'":
            text = text[1:-1]
    return text


def command_prefix(name: str, args: list[str]) -> str | None:
    tokens = [name, *args]
    while True:
        head = tokens[0]
        if head == "":
            return None
        if head in WRAPPER_COMMANDS:
            rest = tokens[1:]
            while rest and rest[0] != "" and (
                rest[0].startswith("-") or (rest[0].isascii() and rest[0].isdigit()) or ASSIGNMENT.match(rest[0])
            ):
                rest = rest[1:]
            if not rest:
                return None
            tokens = rest
            continue
        if head in MULTI_LEVEL_TOOLS:
            for word in tokens[1:]:
                if word == "":
                    break
                if word.startswith("-"):
                    continue
                return f"{head} {word}"
        return head


# ---------------------------------------------------------------------------
# Generated lines

_FILES = ["src/main.rs", "README.md", "tests/test_api.py", "package.json", "lib/utils.ts",
          "docs/guide.md", "Cargo.toml", "app/models/user.rb", "cmd/server/main.go", "setup.py"]
_DIRS = ["src", "tests", "lib", "docs", ".", "app", "build", "/tmp/work", "~/project", "packages/core"]
_BRANCHES = ["main", "feature/login", "fix-123", "release/v2.1", "dev"]
_WORDS = ["TODO", "fn main", "import os", "class User", "error", "def test_", "useState", "panic!", "FIXME"]
_TEXTS = ["fix: handle empty input", "Add retry logic", "Ünïcödé tëst", "修复错误", "тест коммит",
          "emoji 🚀 launch", "it's done", 'say "hi"', "$HOME path", "tab\there"]
_ENV = ["RUST_LOG=debug", "NODE_ENV=test", "PYTHONPATH=.", "CI=1", "DEBUG=true", "FOO_BAR=baz", "ÉTÉ=1"]


def _quote(rng: random.Random, text: str) -> str:
    kind = rng.random()
    if kind < 0.4:
        return "'" + text.replace("'", "'\\''") + "'"
    if kind < 0.8:
        return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("$", "\\$") + '"'
    return "$'" + text.replace("\\", "\\\\").replace("'", "\\'") + "'"


def _git(rng):
    return rng.choice([
        "git status", "git status --short", "git diff", "git diff --stat HEAD~1",
        f"git log --oneline -n {rng.randint(1, 50)}", f"git checkout -b {rng.choice(_BRANCHES)}",
        f"git add {rng.choice(_FILES)}", f"git commit -m {_quote(rng, rng.choice(_TEXTS))}",
        f"git -C {rng.choice(_DIRS)} status", "git push origin HEAD", "git --no-pager log -1",
        "git rev-parse --show-toplevel", f"git show HEAD:{rng.choice(_FILES)}", "git stash pop",
        f"git rebase -i HEAD~{rng.randint(2, 9)}", "git --version", "git",
    ])


def _package(rng):
    return rng.choice([
        "npm test", "npm run build", "npm install --save-dev typescript", "npx tsc --noEmit",
        "pnpm -r build", "yarn add react", "pip install -e .", "pip install -r requirements.txt",
        "uv run pytest -q", "uvx ruff check .", "cargo build --release", "cargo test -- --nocapture",
        "go test ./...", "go build -o bin/server ./cmd/server", "brew install jq",
        "docker build -t app:latest .", "docker compose up -d", "kubectl get pods -n default",
        "terraform plan", "gh pr create --fill", "aws s3 ls", "gcloud config list", "jj log",
        "npm", "cargo --version", "pip --help",
    ])


def _tool(rng):
    f = rng.choice(_FILES)
    d = rng.choice(_DIRS)
    w = rng.choice(_WORDS)
    return rng.choice([
        f"ls -la {d}", f"cat {f}", f"head -n {rng.randint(5, 200)} {f}", f"tail -f {f}",
        f"grep -rn {_quote(rng, w)} {d}", f"rg {_quote(rng, w)} --type py", f"find {d} -name '*.py' -type f",
        f"sed -i 's/foo/bar/g' {f}", "awk '{print $1}' data.txt", f"wc -l {f}", f"mkdir -p {d}/out",
        f"rm -rf {d}/build", f"cp {f} {f}.bak", f"mv {f} /tmp/", "pwd", "make", "make -j8 test",
        "python3 -m pytest -x tests/", f"python -c {_quote(rng, 'import sys; print(sys.version)')}",
        "node scripts/build.js", "./configure --prefix=/usr", "/usr/bin/env python3 script.py",
        f"echo {_quote(rng, rng.choice(_TEXTS))}", f"printf '%s\\n' {_quote(rng, rng.choice(_TEXTS))}",
        "curl -sSL https://example.com/api | jq '.items[] | .name'", "date +%s", "which python3",
        f"chmod +x {d}/run.sh", "true", "exit 0", f"touch {f}", "Git status", '"git" status',
    ])


def _wrapped(rng, inner):
    return rng.choice([
        f"sudo {inner}", f"sudo -E {inner}", f"sudo -u admin {inner}", f"timeout {rng.randint(5, 600)} {inner}",
        f"timeout -s KILL 30 {inner}", f"nice -n 10 {inner}", f"nohup {inner} &", f"time {inner}",
        f"env {rng.choice(_ENV)} {inner}", f"env -i {rng.choice(_ENV)} {rng.choice(_ENV)} {inner}",
        f"command -v {inner}", f"exec {inner}", f"doas {inner}", f"xargs -0 -n 1 {inner}",
        f"{rng.choice(_ENV)} {inner}", f"sudo env {rng.choice(_ENV)} {inner}",
    ])


def _simple(rng):
    r = rng.random()
    if r < 0.3:
        cmd = _git(rng)
    elif r < 0.55:
        cmd = _package(rng)
    else:
        cmd = _tool(rng)
    if rng.random() < 0.15:
        cmd = _wrapped(rng, cmd)
    if rng.random() < 0.15:
        cmd += rng.choice([" > out.txt", " 2>&1", " >> log.txt 2>&1", " 2>/dev/null", " < input.txt", " &> all.log"])
    if rng.random() < 0.08:
        cmd += f" $(git rev-parse {rng.choice(['HEAD', '--abbrev-ref HEAD'])})"
    if rng.random() < 0.04:
        cmd += " `date +%F`"
    return cmd


def _compound(rng, depth=0):
    r = rng.random()
    if r < 0.35 or depth > 2:
        return _simple(rng)
    if r < 0.55:
        return f"{_simple(rng)} {rng.choice(['&&', '||', ';', '&&', '|'])} {_compound(rng, depth + 1)}"
    if r < 0.65:
        return " | ".join(_simple(rng) for _ in range(rng.randint(2, 4)))
    if r < 0.7:
        return f"cd {rng.choice(_DIRS)} && {_compound(rng, depth + 1)}"
    if r < 0.75:
        return f"({_compound(rng, depth + 1)}; {_simple(rng)})"
    if r < 0.79:
        return f"for f in {rng.choice(_DIRS)}/*.py; do {_simple(rng)} \"$f\"; done"
    if r < 0.83:
        return f"if [ -f {rng.choice(_FILES)} ]; then {_simple(rng)}; else {_simple(rng)}; fi"
    if r < 0.86:
        body = "\n".join(rng.choice(_TEXTS) for _ in range(rng.randint(1, 6)))
        return f"cat > {rng.choice(_FILES)} <<'EOF'\n{body}\nEOF"
    if r < 0.88:
        return f"{_simple(rng)} \\\n  && {_simple(rng)}"
    if r < 0.9:
        return f"# {rng.choice(_TEXTS)}\n{_simple(rng)}"
    if r < 0.92:
        return f"{{ {_simple(rng)}; {_simple(rng)}; }} > combined.log"
    if r < 0.94:
        return f"while read -r line; do echo \"$line\"; done < {rng.choice(_FILES)}"
    if r < 0.96:
        return f"export {rng.choice(_ENV)}; {_simple(rng)}"
    return f"{_simple(rng)}\n{_simple(rng)}"


def _malformed(rng, line):
    cut = rng.randint(0, len(line))
    return rng.choice([
        line[:cut],
        line + rng.choice(["'", '"', "$(", "`", "(", "{", "&&", "|", "\\"]),
        line.replace(" ", "  ", 1),
        rng.choice(["", " ", "\n", ";;", "&&", "|", "$(", "'unterminated", "))", "fi", "done"]),
    ])


def generate_command_lines(n: int, seed: int = 1) -> list[str]:
    rng = random.Random(seed)
    lines = []
    for _ in range(n):
        line = _compound(rng)
        if rng.random() < 0.03:
            line = _malformed(rng, line)
        lines.append(line)
    return lines
