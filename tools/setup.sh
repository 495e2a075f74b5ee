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
  g++ cmake ninja-build pkg-config \
  libsimdjson-dev libre2-dev libtbb-dev libgtest-dev

python3 tools/fetch_deps.py
python3 -m pip install --disable-pip-version-check -q ".[test]"
