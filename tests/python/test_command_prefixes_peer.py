"""command_prefixes against an independent reading of the same rules: the
py-tree-sitter bindings with the same bash grammar, walked in Python
(command_lines.PeerPrefixes), on generated agent command lines."""

import pytest

import quillon._parser_rs as m
from command_lines import PeerPrefixes, generate_command_lines

pytest.importorskip("tree_sitter")
pytest.importorskip("tree_sitter_bash")


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_generated_lines_agree_with_the_peer(seed):
    lines = generate_command_lines(2000, seed)
    peer = PeerPrefixes()
    expected = [peer.prefixes(line) for line in lines]
    got = m.command_prefixes(lines)
    mismatches = [(line, e, g) for line, e, g in zip(lines, expected, got) if e != g]
    assert mismatches == []
    # The lines reach the rules that matter: wrappers, tools, lists, parse errors.
    flat = [p for ps in got for p in ps]
    assert any(p.startswith("git ") for p in flat)
    assert any(line.startswith("sudo ") for line in lines)
    assert any(ps == [] for ps in got)
