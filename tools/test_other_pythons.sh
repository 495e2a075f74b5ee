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
mapfile -t test_requirements < <(python3 -c '
import tomllib
with open("pyproject.toml", "rb") as f:
    extra = tomllib.load(f)["project"]["optional-dependencies"]["test"]
print("\n".join(r for r in extra if not r.startswith("ufal.")))')

# A pyenv shim on PATH answers `command -v` but fails to run when that
# version is not the selected one, so every candidate must run to count.
find_python() {
  local version="$1" candidate
  local candidates=("$(command -v "python$version" || true)")
  if command -v pyenv >/dev/null 2>&1; then
    for dir in "$(pyenv root)"/versions/"$version".*; do
      candidates+=("$dir/bin/python$version")
    done
  fi
  for candidate in "${candidates[@]}"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ] && "$candidate" -c 'pass' >/dev/null 2>&1; then
      echo "$candidate"
      return
    fi
  done
}

# The interpreters' test runs go on side by side (each is mostly one
# thread); their outputs are printed in order once all have ended.
runs=()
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
  # The test extra minus the UDPipe peer: it builds from source for every
  # interpreter, minutes each, and its one test is run by the main pass.
  "$venv/bin/python" -m pip install --disable-pip-version-check -q "$wheel" "${test_requirements[@]}"
  echo "python$version ($python): running the Python tests against $(basename "$wheel")" > "$venv/tests.log"
  (cd "$venv" && ./bin/python -m pytest -q -p no:cacheprovider -c ../../pyproject.toml --rootdir ../.. \
    ../../tests/python >> tests.log 2>&1) &
  runs+=("$!:$venv")
done
failed=0
for run in "${runs[@]}"; do
  if ! wait "${run%%:*}"; then failed=1; fi
  cat "${run#*:}/tests.log"
done
exit "$failed"
