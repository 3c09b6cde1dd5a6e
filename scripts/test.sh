#!/usr/bin/env bash
# Builds everything (plug-in modules, headless host, tests, benchmarks) and runs every test.
#   scripts/test.sh               Release build in build-tests/
#   scripts/test.sh --sanitize    AddressSanitizer + UndefinedBehaviorSanitizer build in build-asan/
#   scripts/test.sh --arch arm64  the arm64 release files (scripts/package.sh --arch arm64, into
#                                 build-tests-arm64/dist) and the signal path's tests, the
#                                 benchmarks, lv2-render and vst3-render cross-built in
#                                 build-tests-arm64/; runs those tests under the emulator, the
#                                 renders against build-tests/' own
set -euo pipefail
cd "$(dirname "$0")/.."

mode=native
case "${1:-}" in
  --sanitize) mode=sanitize ;;
  --arch)
    [ "${2:-}" = arm64 ] || { echo "test: the cross builds are for arm64 only" >&2; exit 2; }
    mode=arm64 ;;
  "") ;;
  *) echo "usage: $0 [--sanitize | --arch arm64]" >&2; exit 2 ;;
esac

if [ "$mode" = arm64 ]; then
  "$PWD/scripts/install-deps.sh" --for-tests --for-arm64
else
  "$PWD/scripts/install-deps.sh" --for-tests
fi

sanitize=OFF
build_dir=build-tests
build_type=Release
build_flags=()
if [ "$mode" = sanitize ]; then
  sanitize=ON
  build_dir=build-asan
  build_type=RelWithDebInfo
  # Line tables are all a report needs, and -O1 is what the sanitizers' own docs advise: the
  # framework's largest module builds in 135 s instead of 358 s with -O2 -g.
  build_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG")
fi

source scripts/build-settings.sh
launcher=("${build_launcher[@]}")
if [ "$mode" != sanitize ]; then
  # The package's own flags: the objects of the plug-in, the app and the command are the package's.
  release_flags
  build_flags=("${release_cmake_flags[@]}")
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "${build_flags[@]}" \
  -DCOPPER_LANTERN_SANITIZE="$sanitize" -DCOPPER_LANTERN_BENCHMARKS="$([ "$sanitize" = ON ] && echo OFF || echo ON)" \
  "${launcher[@]}"

if [ "$mode" = arm64 ]; then
  # This machine's renders, which the arm64 ones must match (already built after scripts/test.sh).
  cmake --build "$build_dir" -j "$(nproc)" --target copper-lantern CopperLantern_LV2 CopperLantern_VST3 lv2-render vst3-render
  cross_dir=build-tests-arm64
  ./scripts/package.sh --arch arm64 --dist "$cross_dir/dist"
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-package-arm64/CMakeCache.txt)"
  rm -rf "$cross_dir/release"
  mkdir -p "$cross_dir/release"
  tar -xzf "$cross_dir/dist/copper-lantern-$version-linux-aarch64.tar.gz" -C "$cross_dir/release" --strip-components=1
  # Only what the tests under emulation need: the modules and the command come from the release files.
  cmake -S . -B "$cross_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release --toolchain cmake/toolchain-aarch64-linux-gnu.cmake \
    -DCOPPER_LANTERN_RELEASE_DIST="$PWD/$cross_dir/dist" -DCOPPER_LANTERN_RELEASE_TREE="$PWD/$cross_dir/release" \
    -DCOPPER_LANTERN_NATIVE_BUILD="$PWD/$build_dir" "${launcher[@]}"
  cmake --build "$cross_dir" -j "$(nproc)" --target dsp_tests denormal_tests engine_realtime_tests identity_tests \
    coplan_benchmarks lv2-render vst3-render
  ctest --test-dir "$cross_dir" --output-on-failure --timeout 600 -j "$(nproc)"
  exit 0
fi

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
