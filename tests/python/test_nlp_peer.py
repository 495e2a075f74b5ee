"""nlp_analyze against the UDPipe package built from the same pinned source,
with the same model file, on a few hundred varied generated texts.

Forms, lemmas and UPOS tags must be those of the peer's tokenize, tag and
parse; offsets must be the code-point ranges that the cursor rule gives,
and each must cut its form out of the text (this model's tokenizer keeps
every token as written).
"""

import os
import random
from pathlib import Path

import pytest

import quillon._parser_rs as m

ROOT = Path(__file__).resolve().parents[2]


def model_path():
    """Where the build takes the model from: QUILLON_UDPIPE_MODEL, else
    ../shared/models/en-ewt.udpipe beside the checkout."""
    configured = os.environ.get("QUILLON_UDPIPE_MODEL")
    return Path(configured) if configured else ROOT.parent / "shared" / "models" / "en-ewt.udpipe"


pytestmark = pytest.mark.skipif(not model_path().is_file(), reason="the UDPipe model file is not there")

FRAGMENTS = [
    # English, with multiword tokens
    "I don't think it's working.", "We're gonna fix it tomorrow", "They can't, won't and shouldn't.",
    "I'm sure you'll see", "Isn't that what y'all wanted?", "I cannot believe it", "Let's go!",
    "She'd've done it.", "The cat's toy is under the dogs' bed.",
    # the coding domain
    "The build is broken again!!", "Please fix the `foo()` function in src/main.rs", "Stop. That's not what I asked",
    "LGTM, ship it", "Why did you delete tests/test_x.py?", "No, no, NO. Revert that change now.",
    "Run `pytest -q` and then `git commit -m 'wip'`", "This is exactly right, thanks!", "nope",
    "The regression in v1.2.3 is flaky and slow", "Never mind.", "without any tests", "Nothing works",
    # links, numbers and symbols
    "see https://example.com/a?b=c#d for details", "mail bob@example.org", "3.14 10,000 $5 50% 2024-01-02",
    "C++ and C# and F#", "a->b => c", "foo_bar.baz(qux)", "#1234", "@someone", "~/.config/app.toml",
    # emoji
    "😀", "🎉🎉 party", "👍🏽 great", "👨‍👩‍👧 family", "❤️", "🤦‍♂️ ugh",
    # other scripts
    "Привет, как дела?", "Καλημέρα ΣΑΣ", "你好世界", "こんにちは、世界。", "مرحبا بالعالم", "שלום עולם",
    "नमस्ते दुनिया", "한국어 텍스트", "ภาษาไทย", "Ελληνικά: ΌΣΟΣ",
    # accents, case and combining marks
    "café naïve résumé Zoë", "ALL CAPS SHOUTING", "İstanbul ıi", "Straße ß ẞ", "ﬁne ligature",
    "e\u0301 composed", "zero\u200bwidth", "\ufeffbom", "soft\u00adhyphen",
    # punctuation
    "?!?!", "...", "Wait — what?", "«quoted»", "“smart quotes”", "'single'", "(parens) [brackets] {braces}",
    # markup
    "```python\nprint('x')\n```", "- item one\n- item two", "# Heading\n\nBody text.", "| a | b |\n|---|---|",
    # long words
    "a" * 300, "supercalifragilistic" * 5, "x" * 64 + ".y" * 20,
]

SEPARATORS = [" ", "  ", "\t", "\n", "\n\n", "\r\n", "\u00a0", "\u3000", "\u2003", " \n ", "", "\x0b", "\x85"]


def generated_texts(count=300, seed=20240601):
    rng = random.Random(seed)
    texts = ["", " ", "\n\n", "a", "A.", "\u3000x\u3000"] + list(FRAGMENTS)
    while len(texts) < count:
        parts = rng.choices(FRAGMENTS, k=rng.randint(1, 8))
        text = parts[0]
        for part in parts[1:]:
            text += rng.choice(SEPARATORS) + part
        if rng.random() < 0.3:
            text = rng.choice(SEPARATORS) + text + rng.choice(SEPARATORS)
        texts.append(text)
    return texts


@pytest.fixture(scope="module")
def peer():
    from ufal.udpipe import Model, ProcessingError, Sentence

    model = Model.load(str(model_path()))
    assert model is not None

    def analyse(text):
        tokenizer = model.newTokenizer(Model.DEFAULT)
        tokenizer.setText(text)
        sentence, error = Sentence(), ProcessingError()
        words = []
        while tokenizer.nextSentence(sentence, error):
            model.tag(sentence, Model.DEFAULT, error)
            model.parse(sentence, Model.DEFAULT, error)
            words += [(w.form, w.lemma, w.upostag) for w in list(sentence.words)[1:]]
            sentence = Sentence()
        assert not error.occurred(), error.message
        return words

    return analyse


# The Unicode White_Space property.
WHITE_SPACE = set("\t\n\x0b\x0c\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000") | {
    chr(c) for c in range(0x2000, 0x200B)
}


def cursor_offsets(text, forms):
    """The offsets rule, written out: skip white space that is not the
    form's first character, then take as many code points as the form has."""
    out, cursor = [], 0
    for form in forms:
        while cursor < len(text) and text[cursor] in WHITE_SPACE and text[cursor] != form[:1]:
            cursor += 1
        out.append((cursor, cursor + len(form)))
        cursor += len(form)
    return out


def test_tokens_equal_the_peers_and_offsets_follow_the_text(peer):
    texts = generated_texts()
    assert len(texts) >= 300
    tokens = 0
    for text in texts:
        rows = m.nlp_analyze(text)
        assert [(r[0], r[2], r[3]) for r in rows] == peer(text), repr(text)
        assert [r[1] for r in rows] == [r[0].lower() for r in rows], repr(text)
        assert [(r[4], r[5]) for r in rows] == cursor_offsets(text, [r[0] for r in rows]), repr(text)
        assert [text[r[4]:r[5]] for r in rows] == [r[0] for r in rows], repr(text)
        tokens += len(rows)
    assert tokens > 4000
