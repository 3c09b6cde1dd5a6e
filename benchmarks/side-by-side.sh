#!/usr/bin/env bash
# Times the built LV2 module against LSP Impulse Responses and x42 zeroconvolv as whole plug-ins
# in one lilv host, at 44.1, 48, 96 and 192 kHz and blocks of 16, 32, 64, 512 and 1023, and prints
# the table with ours against the best peer. A benchmark, not a test: run it on a quiet machine.
#   benchmarks/side-by-side.sh [BUILD_DIR] [--seconds S] [--repeats N]   (default build-tests)
#                              [--rate HZ] [--block N] [--only ours]   (one cell; ours alone)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-tests
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build_dir="$1"; shift; fi

cmake --build "$build_dir" --target lv2_side_by_side CopperLantern_LV2 >/dev/null
export LV2_PATH="$PWD/$build_dir/CopperLantern_artefacts/Release/LV2:/usr/lib/lv2"
exec "$build_dir/benchmarks/lv2_side_by_side" "$@"
