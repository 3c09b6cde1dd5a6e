#!/usr/bin/env bash
# Builds everything (plug-in modules, headless host, tests, benchmarks) and runs every test.
#   scripts/test.sh             Release build in build-tests/
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

"$PWD/scripts/install-deps.sh" --for-tests

sanitize=OFF
build_dir=build-tests
build_type=Release
if [ "${1:-}" = "--sanitize" ]; then
  sanitize=ON
  build_dir=build-asan
  build_type=RelWithDebInfo
fi

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" \
  -DCOPPER_LANTERN_SANITIZE="$sanitize" -DCOPPER_LANTERN_BENCHMARKS="$([ "$sanitize" = ON ] && echo OFF || echo ON)" \
  "${launcher[@]}"
cmake --build "$build_dir" -j "$(nproc)"

ctest_args=(--test-dir "$build_dir" --output-on-failure --timeout 600)
if [ "$sanitize" = ON ]; then
  # System programs (jalv) cannot load an instrumented module; those tests carry the label "nosan".
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  ctest_args+=(-LE nosan)
fi
ctest "${ctest_args[@]}"
