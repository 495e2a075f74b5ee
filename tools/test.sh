#!/usr/bin/env bash
# Runs every test: the C++ unit tests (GoogleTest through ctest) and the
# Python tests (pytest) against the installed package.
#   QUILLON_SANITIZE=1 tools/test.sh   builds both the C++ tests and the
#   module under AddressSanitizer and UndefinedBehaviorSanitizer first, in
#   one build tree so that the code they share is compiled once (the
#   package goes into .asan/site, used only by this run).
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize="${QUILLON_SANITIZE:-0}"
build_type=RelWithDebInfo
cpp_build=build/tests
cmake_args=(-DQUILLON_BUILD_MODULE=OFF -DQUILLON_BUILD_TESTS=ON -DQUILLON_WERROR=ON)
# Pinned third-party sources fetched elsewhere (a shared checkout's .deps).
if [ -n "${QUILLON_DEPS_DIR:-}" ]; then
  cmake_args+=(-DQUILLON_DEPS_DIR="$QUILLON_DEPS_DIR")
fi
if [ "$sanitize" = 1 ]; then
  cpp_build=build/tests-sanitize
  cmake_args+=(-DQUILLON_SANITIZE=ON -DQUILLON_BUILD_MODULE=ON)
fi

# The embedded-interpreter tests start the interpreter that runs this script,
# so that they see the same packages as pytest (a venv's included).
export QUILLON_TEST_PYTHON="$(python3 -c 'import sys; print(sys.executable)')"

cmake -S . -B "$cpp_build" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${cmake_args[@]}" >/dev/null
cmake --build "$cpp_build"
ctest --test-dir "$cpp_build" --output-on-failure -j "$(nproc)"

if [ "$sanitize" = 1 ]; then
  rm -rf .asan/site
  mkdir -p .asan/site
  cp -r python/quillon .asan/site/quillon
  cmake --install "$cpp_build" --prefix .asan/site >/dev/null
  # The interpreter is not instrumented, so the sanitizer runtimes must be
  # loaded first; the interpreter's own allocations are not leak-checked.
  export LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)"
  export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:allocator_may_return_null=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export PYTHONPATH="$PWD/.asan/site${PYTHONPATH:+:$PYTHONPATH}"
fi
python3 -m pytest -q
