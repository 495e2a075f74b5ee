#!/usr/bin/env python3
"""Fetch the pinned third-party source distributions and unpack them.

Every archive named in deps/pinned.txt is downloaded from the package
index (unless a copy with the right checksum is already there), checked
against its sha256 and unpacked next to it.  A missing download or a
checksum that differs stops with a message naming the package; nothing
half-unpacked is left behind.  Usage: fetch_deps.py [DEST]  (default: .deps
in the checkout).

The archive is taken as a file straight from the index's simple API
(PEP 503; PIP_INDEX_URL when set, else PyPI): nothing of the package is
built or run, so any interpreter with the standard library will do, a
fresh venv's included.
"""
from __future__ import annotations

import hashlib
import html.parser
import os
import re
import shutil
import sys
import tarfile
import urllib.parse
import urllib.request
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def sha256(path: Path) -> str:
    digest = hashlib.sha256()
    with path.open("rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()


class _Links(html.parser.HTMLParser):
    """The href of every anchor of a simple-API project page."""

    def __init__(self) -> None:
        super().__init__()
        self.hrefs: list[str] = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            href = dict(attrs).get("href")
            if href:
                self.hrefs.append(href)


def index_url() -> str:
    return os.environ.get("PIP_INDEX_URL", "https://pypi.org/simple").rstrip("/") + "/"


def archive_url(requirement: str, archive: str) -> str:
    project = re.sub(r"[-_.]+", "-", requirement.split("==")[0]).lower()
    page_url = urllib.parse.urljoin(index_url(), project + "/")
    with urllib.request.urlopen(page_url, timeout=60) as response:
        links = _Links()
        links.feed(response.read().decode("utf-8", "replace"))
    for href in links.hrefs:
        url = urllib.parse.urljoin(page_url, href)
        if urllib.parse.unquote(urllib.parse.urlsplit(url).path).rsplit("/", 1)[-1] == archive:
            return url
    raise OSError(f"{archive} is not listed on {page_url}")


def download(requirement: str, archive: str, path: Path) -> None:
    partial = path.with_name(path.name + ".part")
    try:
        with urllib.request.urlopen(archive_url(requirement, archive), timeout=120) as response:
            with partial.open("wb") as out:
                shutil.copyfileobj(response, out)
        partial.replace(path)
    except OSError as e:
        partial.unlink(missing_ok=True)
        sys.exit(f"fetch_deps: could not download {requirement} ({archive}): {e}")


def fetch(requirement: str, archive: str, expected: str, dest: Path) -> None:
    path = dest / archive
    if not path.exists() or sha256(path) != expected:
        path.unlink(missing_ok=True)
        download(requirement, archive, path)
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
