"""nlp_analyze: token rows, offsets, negation, errors, threads and forks."""

import os
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import quillon._parser_rs as m

# The sanitizer pass preloads AddressSanitizer, which cannot run under an
# address-space limit and whose allocator is not fork-safe.
UNDER_ASAN = "asan" in os.environ.get("LD_PRELOAD", "")


def run_python(code, timeout=300):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=timeout)


def column(rows, index):
    return [row[index] for row in rows]


def test_rows_are_eight_tuples_of_the_token_fields():
    rows = m.nlp_analyze("It's not good.")
    assert rows == [
        ("It", "it", "it", "PRON", 0, 2, 0, False),
        ("'s", "'s", "be", "AUX", 2, 4, 0, False),
        ("not", "not", "not", "PART", 5, 8, 0, False),
        ("good", "good", "good", "ADJ", 9, 13, 3, True),
        (".", ".", ".", "PUNCT", 13, 14, 0, False),
    ]
    for row in rows:
        assert [type(v) for v in row] == [str, str, str, str, int, int, int, bool]


@pytest.mark.parametrize("text", ["", " ", "\n\t\u3000"], ids=["empty", "space", "white-space"])
def test_text_without_words_gives_no_rows(text):
    assert m.nlp_analyze(text) == []


@pytest.mark.parametrize("text", ["a\0b", "ab\0", "\0"], ids=["middle", "last", "alone"])
@pytest.mark.parametrize("call", [m.nlp_analyze, m.lexicon_tokenize, lambda t: m.lexicon_has_hit(t, True)],
                         ids=["nlp_analyze", "lexicon_tokenize", "lexicon_has_hit"])
def test_nul_character_is_the_null_byte_error(call, text):
    with pytest.raises(ValueError) as info:
        call(text)
    assert type(info.value) is ValueError
    assert str(info.value) == "Invalid text (contains null byte)"


@pytest.mark.parametrize("call", [m.nlp_analyze, m.lexicon_tokenize, lambda t: m.lexicon_has_hit(t, False)],
                         ids=["nlp_analyze", "lexicon_tokenize", "lexicon_has_hit"])
def test_lone_surrogate_is_the_encoding_error(call):
    with pytest.raises(UnicodeEncodeError):
        call("ok \ud800 ok")


def test_text_must_be_a_str():
    with pytest.raises(TypeError) as info:
        m.nlp_analyze(b"bytes")
    assert str(info.value) == "argument 'text': 'bytes' object cannot be converted to 'str'"


def test_offsets_count_code_points_outside_the_bmp_as_one():
    text = "\U0001F600 ok \U0001F389"
    rows = m.nlp_analyze(text)
    assert [(r[0], r[4], r[5]) for r in rows] == [("\U0001F600", 0, 1), ("ok", 2, 4), ("\U0001F389", 5, 6)]


def test_white_space_of_every_kind_is_skipped_between_tokens():
    text = " \u00a0\tHello\u3000\u3000world\u2003\u00a0again"
    rows = m.nlp_analyze(text)
    assert [(r[0], r[4], r[5]) for r in rows] == [("Hello", 3, 8), ("world", 10, 15), ("again", 17, 22)]
    for row in rows:
        assert text[row[4]:row[5]] == row[0]


def test_multiword_token_parts_get_adjacent_ranges():
    rows = m.nlp_analyze("I don't know")
    assert [(r[0], r[2], r[4], r[5]) for r in rows] == [
        ("I", "I", 0, 1),
        ("do", "do", 2, 4),
        ("n't", "not", 4, 7),
        ("know", "know", 8, 12),
    ]


def test_lower_is_the_full_unicode_lower_case_mapping():
    rows = m.nlp_analyze("ΣΑΣ İstanbul ΌΣΟΣ")
    assert column(rows, 1) == ["σας", "i\u0307stanbul", "όσος"]
    assert column(rows, 0) == ["ΣΑΣ", "İstanbul", "ΌΣΟΣ"]


def test_negation_scope_runs_to_the_next_closing_word():
    rows = m.nlp_analyze("It is not very good, bad.")
    assert [(r[2], r[3], r[7]) for r in rows] == [
        ("it", "PRON", False),
        ("be", "AUX", False),
        ("not", "PART", False),
        ("very", "ADV", True),
        ("good", "ADJ", True),
        (",", "PUNCT", False),
        ("bad", "ADJ", False),
        (".", "PUNCT", False),
    ]


def test_a_cue_does_not_reach_into_the_next_sentence():
    # A blank line ends the sentence without any punctuation in between.
    rows = m.nlp_analyze("I said no\n\nGood idea")
    assert [(r[0], r[7]) for r in rows] == [("I", False), ("said", False), ("no", False), ("Good", False),
                                            ("idea", False)]
    assert m.nlp_analyze("I said no good idea")[3][7] is True


def test_polarity_of_a_negated_token_is_the_plain_score():
    rows = m.nlp_analyze("This is not great")
    assert rows[-1][0] == "great" and rows[-1][7] is True
    assert rows[-1][6] == 3 == m.lexicon_polarity("great")


def test_polarity_is_keyed_by_the_lower_cased_form():
    rows = m.nlp_analyze("Everything is Broken")
    assert (rows[-1][0], rows[-1][6]) == ("Broken", -3)


def test_a_long_word_is_one_token():
    word = "x" * 20000
    assert [(r[0], r[4], r[5]) for r in m.nlp_analyze(word)] == [(word, 0, 20000)]


LONG_TEXT = "This short sentence is not bad at all. " * 150


def test_the_interpreter_lock_is_released_during_an_analysis():
    worker = threading.Thread(target=m.nlp_analyze, args=(LONG_TEXT,))
    m.nlp_analyze("warm up")
    worker.start()
    time.sleep(0.05)
    # Had the call kept the lock, this loop could only run once it returned.
    spins = 0
    deadline = time.monotonic() + 0.2
    while time.monotonic() < deadline:
        spins += 1
    still_running = worker.is_alive()
    worker.join()
    assert still_running and spins > 1000


def test_concurrent_analyses_equal_serial_ones():
    texts = [f"Task {i} is not done, but the fix for bug {i} works." * (i + 1) for i in range(8)]
    serial = [m.nlp_analyze(t) for t in texts]
    results = [None] * len(texts)

    def work(i):
        for _ in range(3):
            results[i] = m.nlp_analyze(texts[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(len(texts))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == serial


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads the resident size from /proc")
def test_the_model_loads_on_first_analysis_not_at_import():
    code = """
        import resource
        import quillon._parser_rs as m
        def rss_mb():
            return int(open("/proc/self/statm").read().split()[1]) * resource.getpagesize() / 2**20
        at_import = rss_mb()
        m.lexicon_polarity("good")
        m.lexicon_overrides()
        before = rss_mb()
        m.nlp_analyze("hello")
        print(before - at_import, rss_mb() - before)
    """
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    lexicons, model = map(float, result.stdout.split())
    assert lexicons < 20 and model > 40


# In both cases a worker thread is inside the module, allocating, when the
# fork happens: the child may inherit the sanitizer allocator's lock held.
@pytest.mark.skipif(UNDER_ASAN, reason="forks while another thread allocates; the sanitizer's allocator is not fork-safe")
@pytest.mark.parametrize("moment", ["while-loading", "while-analysing"])
def test_a_forked_child_analyses(moment):
    code = f"""
        import os, signal, threading, time
        import quillon._parser_rs as m
        moment = {moment!r}
        text = {LONG_TEXT[:2000]!r}
        expected = m.nlp_analyze("It is not good.") if moment == "while-analysing" else None
        stop = False
        def work():
            while not stop:
                m.nlp_analyze(text)
        worker = threading.Thread(target=work)
        worker.start()
        time.sleep(0.02 if moment == "while-loading" else 0.3)
        statuses = []
        for _ in range(1 if moment == "while-loading" else 3):
            pid = os.fork()
            if pid == 0:
                signal.alarm(120)  # a child that hangs fails instead
                rows = m.nlp_analyze("It is not good.")
                os._exit(0 if rows[3][:4] == ("good", "good", "good", "ADJ") and rows[3][7] else 1)
            statuses.append(os.waitpid(pid, 0)[1])
            time.sleep(0.05)
        stop = True
        worker.join()
        assert m.nlp_analyze("It is not good.") == (expected or m.nlp_analyze("It is not good."))
        print(statuses)
    """
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert set(eval(result.stdout)) == {0}


def test_the_process_exits_cleanly_while_a_daemon_thread_analyses():
    code = f"""
        import threading, time
        import quillon._parser_rs as m
        m.nlp_analyze("warm up")
        def work():
            while True:
                m.nlp_analyze({LONG_TEXT!r})
        for _ in range(2):
            threading.Thread(target=work, daemon=True).start()
        time.sleep(0.3)
        print("exiting")
    """
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "exiting"


@pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer cannot run under an address-space limit")
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc for the address-space size")
def test_a_failure_inside_the_library_poisons_the_model_lock():
    code = """
        import resource
        import quillon._parser_rs as m
        m.nlp_analyze("warm up")
        text = "ab " * 10_000_000  # the tokenizer needs 16 bytes per character
        pages = int(open("/proc/self/statm").read().split()[0])
        limit = pages * resource.getpagesize() + (200 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        try:
            m.nlp_analyze(text)
        except MemoryError:
            print("MemoryError")
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        for call in (lambda: m.nlp_analyze("fine"), lambda: m.lexicon_tokenize("fine")):
            try:
                call()
            except Exception as e:
                print("Exception", e)
            except BaseException as e:
                print(type(e).__name__, e)
        print(m.lexicon_polarity("good"))
    """
    result = run_python(code)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == [
        "MemoryError",
        "InternalFailure model mutex not poisoned",
        "InternalFailure model mutex not poisoned",
        "3",
    ]
