#!/usr/bin/env python3
"""Fetch the pinned third-party source distributions and unpack them.

Every archive named in deps/pinned.txt is downloaded with `pip download`
(unless a copy with the right checksum is already there), checked against
its sha256 and unpacked next to it.  A missing download or a checksum that
differs stops with a message naming the package; nothing half-unpacked is
left behind.  Usage: fetch_deps.py [DEST]  (default: .deps in the checkout).
"""
from __future__ import annotations

import hashlib
import os
import shutil
import subprocess
import sys
import tarfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def sha256(path: Path) -> str:
    digest = hashlib.sha256()
    with path.open("rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


def pip_command() -> list[str]:
    # Inside an isolated build environment pip may not be importable by
    # this interpreter; the pip on PATH then does the download.
    try:
        import pip  # noqa: F401

        return [sys.executable, "-m", "pip"]
    except ImportError:
        found = shutil.which("pip3") or shutil.which("pip")
        if found is None:
            sys.exit("fetch_deps: pip is needed to download the pinned sources")
        return [found]


def fetch(requirement: str, archive: str, expected: str, dest: Path) -> None:
    path = dest / archive
    if not path.exists() or sha256(path) != expected:
        path.unlink(missing_ok=True)
        cmd = pip_command() + [
            "download", "--no-deps", "--no-binary", ":all:", "--no-build-isolation",
            "--disable-pip-version-check", "-q", "-d", str(dest), requirement,
        ]
        result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0 or not path.exists():
            sys.exit(f"fetch_deps: could not download {requirement} ({archive}):\n{result.stdout}")
    actual = sha256(path)
    if actual != expected:
        sys.exit(f"fetch_deps: checksum mismatch for {archive}: expected {expected}, got {actual}")
    unpacked = dest / archive.removesuffix(".tar.gz")
    stamp = unpacked / ".sha256"
    if stamp.exists() and stamp.read_text() == expected:
        return
    shutil.rmtree(unpacked, ignore_errors=True)
    with tarfile.open(path) as tar:
        tar.extractall(dest, filter="data")
    if not unpacked.is_dir():
        sys.exit(f"fetch_deps: {archive} did not unpack into {unpacked.name}")
    stamp.write_text(expected)


def main() -> None:
    dest = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / ".deps"
    dest.mkdir(parents=True, exist_ok=True)
    for line in (ROOT / "deps" / "pinned.txt").read_text().splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        requirement, archive, expected = line.split("\t")
        fetch(requirement, archive, expected, dest)
    os.utime(dest)


if __name__ == "__main__":
    main()
