"""The module where Python programs run it: forked and spawned workers,
daemon threads at interpreter exit, exit in the middle of a stream, Ctrl-C
while waiting, and interrupts raised by Python code that a conversion runs.

Each scenario runs in a fresh interpreter with a time limit; the ones whose
fault shows only now and then run many rounds.
"""
from __future__ import annotations

import os
import signal
import subprocess
import sys
import textwrap
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from transcripts import assistant, lines, user

UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")
ROUNDS = 20 if UNDER_ASAN else 60
# A fork while another thread is inside the sanitizer's allocator leaves its
# lock held in the child (the C library's allocator takes care of that; the
# sanitizer's does not), so the fork cases run without the sanitizer only.
NOT_UNDER_ASAN_FORK = pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer's allocator is not fork-safe")


def script(tmp_path, name, code):
    path = tmp_path / name
    path.write_text(textwrap.dedent(code))
    return path


def run(path, *args, timeout=120):
    return subprocess.run([sys.executable, str(path), *map(str, args)], capture_output=True, text=True,
                          timeout=timeout)


def run_rounds(path, *args, rounds=ROUNDS, timeout=60):
    """Runs the script `rounds` times, a few at once; the failures' outcomes."""
    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        results = list(pool.map(lambda _: run(path, *args, timeout=timeout), range(rounds)))
    return [(r.returncode, r.stderr[-2000:]) for r in results if r.returncode != 0]


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """2,000 small transcript files and their event count."""
    folder = tmp_path_factory.mktemp("corpus")
    for i in range(2000):
        (folder / f"s{i}.jsonl").write_bytes(lines(user(f"hello {i}"), assistant(), user("bye")))
    return folder, 3 * 2000


@pytest.fixture
def fifo(tmp_path):
    """A path whose reader blocks until a writer comes, which never does."""
    path = tmp_path / "stalled.jsonl"
    os.mkfifo(path)
    return path


STREAM_ALL = """
    import os, sys
    import quillon._parser_rs as m

    def stream_all(folder, prefetch=8):
        paths = [(os.path.join(folder, n), 0.0) for n in sorted(os.listdir(folder))]
        s = m.stream_parse(paths, prefetch)
        events = 0
        while (batch := s.recv()) is not None:
            events += len(batch[2])
        return events
"""


@pytest.mark.parametrize("method", [pytest.param("fork", marks=NOT_UNDER_ASAN_FORK), "spawn", "forkserver"])
def test_worker_processes_stream_after_and_while_the_parent_streams(tmp_path, corpus, method):
    folder, events = corpus
    code = STREAM_ALL + """
    import multiprocessing as mp
    from concurrent.futures import ProcessPoolExecutor

    def child(_):
        return stream_all(sys.argv[2], prefetch=4)

    if __name__ == "__main__":
        folder = sys.argv[2]
        ctx = mp.get_context(sys.argv[1])
        before = stream_all(folder)                    # the parent's pool is built and idle
        running = m.stream_parse([(os.path.join(folder, n), 0.0) for n in sorted(os.listdir(folder))], 2)
        first = running.recv()                         # the parent is mid-stream from here on
        with ctx.Pool(2) as pool:
            in_pool = pool.map(child, range(3))
        with ProcessPoolExecutor(2, mp_context=ctx) as ex:
            in_executor = list(ex.map(child, range(3)))
        rest = len(first[2])
        while (batch := running.recv()) is not None:
            rest += len(batch[2])
        print(before, in_pool, in_executor, rest)
    """
    result = run(script(tmp_path, "workers.py", code), method, folder, timeout=180)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split(None, 1)[0] == str(events)
    assert result.stdout.strip() == f"{events} [{events}, {events}, {events}] [{events}, {events}, {events}] {events}"


@NOT_UNDER_ASAN_FORK
def test_a_forked_child_sees_its_parents_streams_as_ended(tmp_path, corpus, fifo):
    folder, events = corpus
    code = STREAM_ALL + """
    folder, fifo = sys.argv[1], sys.argv[2]
    stalled = m.stream_parse([(fifo, 0.0)], 1)        # a worker waits on the FIFO for ever
    pid = os.fork()
    if pid == 0:
        ok = stalled.recv() is None and stalled.recv_many(5) == []
        del stalled                                     # must not touch the parent's channel
        ok = ok and stream_all(folder) == int(sys.argv[3])
        os._exit(0 if ok else 1)
    _, status = os.waitpid(pid, 0)
    print(os.waitstatus_to_exitcode(status))
    os._exit(0)
    """
    result = run(script(tmp_path, "inherited.py", code), folder, fifo, events, timeout=60)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "0"


def test_exit_with_a_daemon_thread_inside_recv(tmp_path, corpus, fifo):
    folder, _ = corpus
    code = STREAM_ALL + """
    import random, threading, time
    folder, fifo = sys.argv[1], sys.argv[2]
    stalled = m.stream_parse([(fifo, 0.0)], 1)

    def wait_for_ever():
        stalled.recv()

    def stream_for_ever():
        while True:
            stream_all(folder, prefetch=2)

    for target in (wait_for_ever, stream_for_ever, stream_for_ever):
        threading.Thread(target=target, daemon=True).start()
    time.sleep(random.uniform(0.0, 0.3))
    """
    failures = run_rounds(script(tmp_path, "daemon.py", code), folder, fifo)
    assert failures == []


def test_exit_right_after_starting_a_large_stream(tmp_path, corpus):
    folder, _ = corpus
    code = """
    import os, sys
    import quillon._parser_rs as m
    folder = sys.argv[1]
    s = m.stream_parse([(os.path.join(folder, n), 0.0) for n in os.listdir(folder)], 16)
    if sys.argv[2] == "1":
        s.recv()
    """
    path = script(tmp_path, "exit.py", code)
    failures = run_rounds(path, folder, 0, rounds=2 * ROUNDS) + run_rounds(path, folder, 1)
    assert failures == []


def test_exit_with_daemon_threads_inside_command_prefixes(tmp_path):
    # Lines whose parses are stopped by their work budget, beside ordinary
    # ones, while the interpreter exits.
    code = """
    import random, threading, time
    import quillon._parser_rs as m
    lines = ["`> x " * 2500 + f" #{i}" for i in range(16)] + ["git status && ls"] * 20000

    def prefixes_for_ever():
        while True:
            m.command_prefixes(lines)

    for _ in range(3):
        threading.Thread(target=prefixes_for_ever, daemon=True).start()
    time.sleep(random.uniform(0.0, 0.3))
    """
    failures = run_rounds(script(tmp_path, "daemon_prefixes.py", code))
    assert failures == []


@pytest.mark.parametrize("call", ["s.recv()", "s.recv_many(10)"])
def test_ctrl_c_interrupts_a_blocked_receive(tmp_path, fifo, call):
    code = f"""
    import sys
    import quillon._parser_rs as m
    s = m.stream_parse([(sys.argv[1], 0.0)], 1)
    print("waiting", flush=True)
    try:
        {call}
    except KeyboardInterrupt:
        print("interrupted", flush=True)
    """
    proc = subprocess.Popen([sys.executable, str(script(tmp_path, "ctrl_c.py", code)), str(fifo)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert proc.stdout.readline().strip() == "waiting"
        time.sleep(0.3)
        proc.send_signal(signal.SIGINT)
        out, err = proc.communicate(timeout=10)
    finally:
        proc.kill()
        proc.wait()
    assert out.strip() == "interrupted", err
    assert proc.returncode == 0, err


def test_an_interrupt_during_a_conversion_reaches_the_caller(tmp_path):
    data = tmp_path / "t.jsonl"
    data.write_bytes(lines(user("one"), assistant(), user("two")))
    code = """
    import os, signal, sys
    import quillon._parser_rs as m

    class InterruptOnce:
        # The first conversion imports quillon.models; Ctrl-C arrives then.
        fired = False

        def find_spec(self, name, path=None, target=None):
            if name == "quillon.models" and not self.fired:
                self.fired = True
                os.kill(os.getpid(), signal.SIGINT)
            return None

    sys.meta_path.insert(0, InterruptOnce())
    paths = [(sys.argv[1], 0.0), (sys.argv[1], 1.0)]
    s = m.stream_parse(paths, 1)
    try:
        s.recv()
        print("no interrupt")
    except KeyboardInterrupt:
        print("interrupted")
    print(len(s.recv()[2]))
    """
    result = run(script(tmp_path, "interrupt.py", code), data)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["interrupted", "3"]
