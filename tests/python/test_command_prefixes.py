"""command_prefixes: shell command lines to the prefixes of their commands."""

import os
import subprocess
import sys
import threading
import time

import pytest

import quillon._parser_rs as m

UNDER_ASAN = "asan" in os.environ.get("LD_PRELOAD", "")

CASES = [
    ("git status", ["git status"], "multi-level-tool"),
    ("ls -la", ["ls"], "plain-program"),
    ("cd repo && npm test | tee log.txt", ["cd", "npm test", "tee"], "list-and-pipeline"),
    ("sudo -u admin ls", ["admin"], "option-value-stops-wrapper-removal"),
    ("timeout 30 npm run build", ["npm run"], "count-after-wrapper"),
    ("nice -n 10 make", ["make"], "option-and-count-after-wrapper"),
    ("env FOO=1 BAR=2 python x.py", ["python"], "assignments-after-wrapper"),
    ("env ÉTÉ=1 make", ["make"], "unicode-assignment-after-wrapper"),
    ("sudo env X=1 git push", ["git push"], "nested-wrappers"),
    ("sudo", [], "wrapper-alone"),
    ("sudo -E", [], "wrapper-with-options-alone"),
    ("timeout 1.5 ls", ["1.5"], "only-ascii-digit-counts-are-skipped"),
    ('sudo "" ls', [], "empty-word-after-wrapper"),
    ("git -C repo status", ["git repo"], "option-values-are-not-skipped"),
    ("docker", ["docker"], "tool-alone"),
    ("git --version", ["git"], "tool-with-options-only"),
    ('git "" status', ["git"], "empty-word-ends-subcommand-search"),
    ("npm -- test", ["npm test"], "double-dash-is-an-option"),
    ("FOO=1 git status", ["git status"], "leading-assignment"),
    ("FOO=1", [], "assignment-only"),
    ("export FOO=1", [], "declaration-is-no-command"),
    ("git status > out.txt", ["git status"], "redirect"),
    ("(cd a; make)", ["cd", "make"], "subshell"),
    ("echo $(git rev-parse HEAD)", ["echo"], "substitution-in-argument"),
    ("echo `git status`", ["echo"], "backticks-in-argument"),
    ("x=$(ls) y", ["y"], "substitution-in-assignment"),
    ("Git status", ["Git"], "case-sensitive"),
    ("/usr/bin/git status", ["/usr/bin/git"], "path-is-not-the-tool"),
    ("git 'status'", ["git status"], "raw-string-loses-quotes"),
    ('git "status"', ["git status"], "string-loses-quotes"),
    ('"git" status', ['"git"'], "quoted-program-keeps-quotes"),
    ("git st\"at\"us", ['git st"at"us'], "concatenation-keeps-quotes"),
    ("$CMD arg", ["$CMD"], "expansion-as-program"),
    ("echo a && echo a", ["echo", "echo"], "duplicates-kept"),
    ("ls; ls\nls", ["ls", "ls", "ls"], "statements"),
    ("x | y |& z", ["x", "y", "z"], "pipe-with-stderr"),
    ("while true; do sleep 1; done", ["true", "sleep"], "loop"),
    ("if [ -f a ]; then make; else ls; fi", ["make", "ls"], "test-command-is-not-a-command"),
    ("cat <<'EOF'\ngit push\nEOF", ["cat"], "heredoc-body-is-text"),
    ("ls # git push", ["ls"], "comment"),
    ("echo 'unterminated", ["echo"], "unbalanced-quote"),
    ("&& ls", ["ls"], "parse-error-keeps-what-it-finds"),
    ("ls\0 -la; pwd", ["ls\0", "pwd"], "nul-is-a-word-character"),
    ("", [], "empty-line"),
    ("   \n\t", [], "blank-line"),
]


@pytest.mark.parametrize("line, expected", [c[:2] for c in CASES], ids=[c[2] for c in CASES])
def test_prefixes_of_a_line(line, expected):
    assert m.command_prefixes([line]) == [expected]


def test_empty_list_gives_empty_list():
    assert m.command_prefixes([]) == []


def test_any_sequence_of_str_and_str_subclasses():
    class S(str):
        pass

    assert m.command_prefixes(("ls", S("git push"))) == [["ls"], ["git push"]]
    assert m.command_prefixes(commands=["pwd"]) == [["pwd"]]


def test_repeated_lines_get_equal_but_separate_lists():
    out = m.command_prefixes(["git status", "ls", "git status", "git status"])
    assert out == [["git status"], ["ls"], ["git status"], ["git status"]]
    out[0].append("changed")
    assert out[2] == out[3] == ["git status"]
    assert out[2] is not out[3]


def test_results_keep_input_order():
    lines = [f"tool{i} --flag && git commit{i}" for i in range(5000)]
    expected = [[f"tool{i}", f"git commit{i}"] for i in range(5000)]
    assert m.command_prefixes(lines) == expected


@pytest.mark.parametrize(
    "commands, exc, message",
    [
        ("git status", TypeError, "argument 'commands': Can't extract `str` to a list"),
        (5, TypeError, "argument 'commands': 'int' object cannot be converted to 'Sequence'"),
        ((c for c in ["ls"]), TypeError, "argument 'commands': 'generator' object cannot be converted to 'Sequence'"),
        (["ls", b"ls"], TypeError, "argument 'commands': 'bytes' object cannot be converted to 'str'"),
        (["ls", "\ud800"], UnicodeEncodeError, None),
    ],
    ids=["str", "not-a-sequence", "generator", "bytes-element", "lone-surrogate"],
)
def test_argument_errors(commands, exc, message):
    with pytest.raises(exc) as info:
        m.command_prefixes(commands)
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value) == message


DEPTH = 20000

DEEP = [
    ("echo " + "$(echo " * DEPTH + ")" * DEPTH, ["echo"], "nested-substitutions"),
    ("( " * DEPTH + "ls" + " )" * DEPTH, ["ls"], "nested-subshells"),
    ("if a; then " * 2000 + "b; " + "fi; " * 2000, ["a"] * 2000 + ["b"], "nested-ifs"),
]


@pytest.mark.parametrize("line, expected", [c[:2] for c in DEEP], ids=[c[2] for c in DEEP])
def test_deeply_nested_line(line, expected):
    assert m.command_prefixes([line]) == [expected]


def test_long_line_and_many_lines():
    body = "\n".join(f"line {i} with git push and $(ls) in it" for i in range(20000))
    heredoc = f"cat > notes.txt <<'EOF'\n{body}\nEOF\ngit add notes.txt && git commit -m notes"
    lines = ["git status", heredoc] * 500
    assert m.command_prefixes(lines) == [["git status"], ["cat", "git add", "git commit"]] * 500


# Lines on which the grammar's error recovery is slow or deep (written as
# expressions, built by the child process): each must give a result (what
# the parse could make of it, or nothing once it takes too long), never a
# hang or a crash.
PATHOLOGICAL = [
    '"$(" * 50000',
    '"echo " + "$(echo " * 15000',
    """'"' * 100001""",
    """"\\"'`" * 33333""",
    '"ls \\0" * 25000',
    '"a | " * 25000',
    '"${" * 50000',
    '"a=(" * 33000',
    '"`" * 100001',
    '"\\\\" * 100000',
    '"ÿ€𝄞 " * 10000',
]


def run_child(tmp_path, source, timeout):
    """Runs `source` in a fresh interpreter, with the module imported as m:
    its exit status, stripped standard output and standard error."""
    script = tmp_path / "child.py"
    script.write_text("import quillon._parser_rs as m\n" + source, encoding="utf-8")
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout.strip(), done.stderr


def test_pathological_lines_give_results(tmp_path):
    source = (
        f"lines = [{', '.join(PATHOLOGICAL)}]\n"
        "assert any('\\0' in line for line in lines)\n"
        "out = m.command_prefixes(lines)\n"
        "assert len(out) == len(lines)\n"
        "assert all(isinstance(p, list) and all(isinstance(s, str) for s in p) for p in out)\n"
        "print('ok')\n"
    )
    status, out, err = run_child(tmp_path, source, timeout=600)
    assert (status, out) == (0, "ok"), err


# Error recovery on these takes time and memory that grow with the square
# of the line (seconds and gigabytes at 15 kB); each parse stops once it has
# used the work budget of its line's length.
HOSTILE = ["`> x " * 2500 + f" #{i}" for i in range(4)]
LONG_ORDINARY = "git status && echo " + "x" * 3000


def threads_now():
    return len(os.listdir("/proc/self/task"))


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts threads through /proc")
def test_lines_past_their_budget_get_nothing_and_leave_nothing_behind():
    m.command_prefixes(["ls"])
    threads = threads_now()
    for _ in range(3):
        assert m.command_prefixes(HOSTILE + [LONG_ORDINARY]) == [[]] * 4 + [["git status", "echo"]]
        assert threads_now() == threads
        assert m.command_prefixes([LONG_ORDINARY] * 20) == [["git status", "echo"]] * 20


@pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer reserves more address space than any limit leaves")
def test_memory_running_out_in_a_parse_is_a_memory_error(tmp_path):
    source = (
        "import resource\n"
        "m.command_prefixes([f'ls {i}' for i in range(10000)])\n"
        "with open('/proc/self/status') as f:\n"
        "    size = next(int(row.split()[1]) * 1024 for row in f if row.startswith('VmSize:'))\n"
        "resource.setrlimit(resource.RLIMIT_AS, (size + (256 << 20), resource.RLIM_INFINITY))\n"
        "try:\n"
        "    m.command_prefixes(['a|' * 500000])  # allowed gigabytes by its budget\n"
        "except MemoryError:\n"
        "    print(m.command_prefixes(['git status']))\n"
    )
    status, out, err = run_child(tmp_path, source, timeout=120)
    assert (status, out) == (0, "[['git status']]"), err


def test_interpreter_lock_is_released_while_lines_are_parsed():
    # Each tick needs the interpreter lock back after a short sleep: while a
    # call held it, the loop could not tick at all.
    lines = ["cd repo && npm test | tee log.txt; git push origin main"] * 200000
    inside = threading.Event()
    finished = threading.Event()

    def run():
        inside.set()
        m.command_prefixes(lines)
        finished.set()

    worker = threading.Thread(target=run)
    worker.start()
    inside.wait()
    ticks = 0
    while not finished.is_set():
        time.sleep(0.001)
        ticks += 1
    worker.join()
    assert ticks >= 10


def test_concurrent_calls_agree():
    lines = [f"sudo -E git push origin b{i} || make -j{i}" for i in range(3000)]
    expected = m.command_prefixes(lines)
    results = [None] * 6

    def run(k):
        results[k] = m.command_prefixes(lines)

    threads = [threading.Thread(target=run, args=(k,)) for k in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 6


# ---------------------------------------------------------------------------
# Fork: the child of a process that used command_prefixes (or was inside
# it) computes with a pool of its own, with all of its workers.

CHILD = """
import os
lines = ["git status && ls"] * 20000
assert m.command_prefixes(lines) == [["git status", "ls"]] * 20000
names = []
for task in os.listdir("/proc/self/task"):
    with open(f"/proc/self/task/{task}/comm") as f:
        names.append(f.read().strip())
workers = sum(1 for n in names if n.startswith("quillon-pool-"))
os._exit(0 if workers == len(os.sched_getaffinity(0)) else 3)
"""


def run_in_fork_child(deadline_seconds=120):
    pid = os.fork()
    if pid == 0:
        try:
            exec(CHILD, {"m": m})
        finally:
            os._exit(2)
    end = time.monotonic() + deadline_seconds
    while time.monotonic() < end:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        time.sleep(0.02)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    return "hung"


@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts threads through /proc")
def test_fork_child_after_use():
    assert m.command_prefixes(["ls"]) == [["ls"]]
    assert run_in_fork_child() == 0




# The sanitizer runtime's allocator has no fork handlers: a child can
# inherit its lock held by a parent thread that was allocating, and hang in
# its first allocation whatever the code under test does.
@pytest.mark.skipif(not os.path.isdir("/proc/self/task"), reason="counts threads through /proc")
@pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer's allocator is not fork-safe")
@pytest.mark.parametrize("hostile", [0, 200], ids=["ordinary", "with-stopped-parses"])
def test_fork_child_while_parent_is_inside(hostile):
    # Stopped parses first, so that the forks come while some are under way.
    lines = [f"{HOSTILE[0]} {i}" for i in range(hostile)] + ["cd repo && npm test | tee log.txt"] * 300000
    expected = [[]] * hostile + [["cd", "npm test", "tee"]] * 300000
    started = threading.Event()
    out = []

    def run():
        started.set()
        out.append(m.command_prefixes(lines))

    worker = threading.Thread(target=run)
    worker.start()
    started.wait()
    time.sleep(0.05)
    codes = [run_in_fork_child() for _ in range(3)]
    worker.join()
    assert codes == [0, 0, 0]
    assert out[0] == expected
