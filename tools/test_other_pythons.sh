#!/usr/bin/env bash
# Builds one abi3 wheel with the interpreter on PATH, installs it into a
# fresh venv of every other CPython >= 3.11 found on the machine (on PATH
# or under pyenv) and runs the Python tests there. An interpreter that is
# not found is named on one line and skipped.
set -euo pipefail
cd "$(dirname "$0")/.."

current="$(python3 -c 'import sys; print(f"{sys.version_info[0]}.{sys.version_info[1]}")')"
wheel_dir=build/abi3-wheel
rm -rf "$wheel_dir"
python3 -m pip wheel --disable-pip-version-check -q --no-deps -w "$wheel_dir" .
wheel="$(ls "$wheel_dir"/quillon-*-cp311-abi3-*.whl)"

find_python() {
  local version="$1" found=""
  found="$(command -v "python$version" || true)"
  if [ -z "$found" ] && command -v pyenv >/dev/null 2>&1; then
    for dir in "$(pyenv root)"/versions/"$version".*; do
      if [ -x "$dir/bin/python$version" ]; then found="$dir/bin/python$version"; fi
    done
  fi
  echo "$found"
}

for version in 3.11 3.12 3.13 3.14; do
  [ "$version" = "$current" ] && continue
  python="$(find_python "$version")"
  if [ -z "$python" ]; then
    echo "python$version: not found on this machine, skipped"
    continue
  fi
  venv="build/abi3-venv-$version"
  rm -rf "$venv"
  "$python" -m venv "$venv"
  "$venv/bin/python" -m pip install --disable-pip-version-check -q "$wheel[test]"
  echo "python$version ($python): running the Python tests against $(basename "$wheel")"
  (cd "$venv" && ./bin/python -m pytest -q -c ../../pyproject.toml --rootdir ../.. ../../tests/python)
done
