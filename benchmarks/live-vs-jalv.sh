#!/usr/bin/env bash
# Times `copper-lantern live` against the built LV2 module hosted by console jalv, side by side on
# one private dummy jackd (48 kHz, 64-sample periods unless told): the same saved state, the same
# looping take played into both; CPU time per cycle of each one's JACK process thread, and of its
# process callback, over the same rounds, and the ratios live/jalv. jackd runs with real-time
# scheduling unless --no-realtime. A benchmark, not a test: run it on a quiet machine.
#   benchmarks/live-vs-jalv.sh [BUILD_DIR] [--rounds N] [--seconds S] [--rate HZ] [--period FRAMES] [--no-realtime]
#   (default build-tests)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-tests
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build_dir="$1"; shift; fi

cmake --build "$build_dir" --target copper-lantern CopperLantern_LV2 jack-loop-player callback-clock >/dev/null
exec /usr/bin/python3 benchmarks/live_vs_jalv/live_vs_jalv.py "$build_dir/source/cli/copper-lantern" \
  "$build_dir/CopperLantern_artefacts/Release/LV2/Copper Lantern.lv2" "$build_dir/benchmarks/jack-loop-player" \
  "$build_dir/benchmarks/libcallback-clock.so" "$@"
