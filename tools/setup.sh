#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine with Python 3.11: the Debian packages the
# build links against, the pinned third-party sources, and quillon itself
# (built and installed with its test requirements).
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  g++ cmake ninja-build pkg-config python3-dev python3-pip \
  libsimdjson-dev libre2-dev libtbb-dev libgtest-dev

# Debian's own interpreter marks its packages as managed by apt; quillon and
# its test requirements are installed beside them all the same. Inside a
# virtual environment the mark does not apply.
pip_flags=(--disable-pip-version-check -q)
if python3 -c 'import os, sys, sysconfig; sys.exit(sys.prefix != sys.base_prefix or not os.path.exists(os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED")))'; then
  pip_flags+=(--break-system-packages)
fi

python3 tools/fetch_deps.py
python3 -m pip install "${pip_flags[@]}" ".[test]"
