"""The sentiment lexicon functions: scores, tokens, hits and overrides."""

import pytest

import quillon._parser_rs as m

# The override rows, as the lexicon's data file gives them.
OVERRIDES = {
    "absurd": -2, "break": -2, "breaking": -2, "breaks": -2, "broke": -2, "broken": -3, "bug": -2,
    "cease": -3, "ceased": -3, "ceases": -3, "ceasing": -3, "continue": 2, "correct": 2, "crises": -3,
    "crisp": 2, "dies": -3, "done": 2, "exactly": 2, "finally": 2, "fix": 2, "flaky": -2, "freeze": -2,
    "garbage": -3, "guess": -2, "guessing": -2, "halt": -3, "halted": -3, "halting": -3, "halts": -3,
    "hang": -2, "impossible": -2, "incorrect": -2, "incredible": 3, "magic": 2, "misled": -3, "neat": 2,
    "nightmare": -3, "nightmares": -3, "nope": -2, "panicking": -3, "proceed": 2, "quit": -3, "quits": -3,
    "quitted": -3, "quitting": -3, "regression": -2, "resume": 2, "ship": 2, "slow": -2, "smooth": 2,
    "solve": 2, "stop": -3, "stopped": -3, "stopping": -3, "stops": -3, "tight": 2, "trash": -3,
    "trashed": -3, "trashes": -3, "trashing": -3, "work": 2,
}


@pytest.mark.parametrize(
    "token, score",
    [
        ("broken", -3),  # override; the base list says -1
        ("solve", 2),  # override over a base score of 1
        ("good", 3),
        ("awesome", 4),
        ("cool", 0),  # base score 1 is below 2
        ("naïve", -2),  # the one non-ASCII base word
        ("Good", 0),  # no lower-casing
        (" good", 0),  # no trimming
        ("Broken", 0),
        ("", 0),
        ("qwertyuiop", 0),
    ],
    ids=lambda v: repr(v) if isinstance(v, str) else None,
)
def test_polarity_of_a_token_as_given(token, score):
    assert m.lexicon_polarity(token) == score


def test_overrides_are_the_sixty_one_rows():
    rows = m.lexicon_overrides()
    assert len(rows) == 61
    assert all(type(row) is tuple and len(row) == 2 for row in rows)
    assert dict(rows) == OVERRIDES
    for word, score in rows:
        assert m.lexicon_polarity(word) == score


def test_tokenize_gives_the_lower_cased_forms():
    assert m.lexicon_tokenize("It's NOT broken, Σίσυφος!") == ["it", "'s", "not", "broken", ",", "σίσυφος", "!"]
    assert m.lexicon_tokenize("") == []


@pytest.mark.parametrize(
    "text, negative, positive",
    [
        ("This is good", False, True),  # good: 3
        ("It is done", False, False),  # done: 2 is no hit
        ("This is not good", True, False),  # negated 3 is -3
        ("That is not bad", False, True),  # negated -3 is 3
        ("Everything is Broken", True, False),  # scored by the lower-cased form
        ("It is not done", False, False),
        ("", False, False),
    ],
    ids=["positive", "two-is-no-hit", "negated-positive", "negated-negative", "capitalised", "negated-two", "empty"],
)
def test_has_hit_in_each_direction(text, negative, positive):
    assert m.lexicon_has_hit(text, True) is negative
    assert m.lexicon_has_hit(text, want_negative=False) is positive

