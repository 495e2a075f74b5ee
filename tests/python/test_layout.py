"""The source tree keeps the Python boundary where its folders say it is.

Only src/python may include the Python headers or the binding layer's own
headers; every other unit is plain C++.  And the units (the folders under
src/) depend on each other one way: no two include each other, directly or
through a third.
"""
from __future__ import annotations

import re
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parents[2] / "src"
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def sources():
    return sorted(p for p in SRC.rglob("*") if p.suffix in {".h", ".cpp"})


def includes(path: Path):
    return INCLUDE.findall(path.read_text(encoding="utf-8"))


def unit_of(path: Path) -> str:
    return path.relative_to(SRC).parts[0]


@pytest.mark.skipif(not SRC.is_dir(), reason="needs the source checkout")
def test_only_the_binding_folder_touches_python():
    offenders = []
    for path in sources():
        if unit_of(path) == "python":
            continue
        for _, name in includes(path):
            if name == "Python.h" or name.startswith("python/"):
                offenders.append(f"{path.relative_to(SRC)} includes {name}")
    assert offenders == []


@pytest.mark.skipif(not SRC.is_dir(), reason="needs the source checkout")
def test_units_depend_one_way():
    graph: dict[str, set[str]] = {}
    for path in sources():
        here = unit_of(path)
        for kind, name in includes(path):
            if kind == '"' and "/" in name and (SRC / name).exists():
                there = name.split("/")[0]
                if there != here:
                    graph.setdefault(here, set()).add(there)

    def reaches(start: str, goal: str) -> bool:
        seen, todo = set(), [start]
        while todo:
            unit = todo.pop()
            for nxt in graph.get(unit, ()):
                if nxt == goal:
                    return True
                if nxt not in seen:
                    seen.add(nxt)
                    todo.append(nxt)
        return False

    cycles = sorted(f"{a} <-> {b}" for a in graph for b in graph[a] if reaches(b, a))
    assert cycles == []
