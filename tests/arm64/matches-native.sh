#!/usr/bin/env bash
# The arm64 release's LV2 module describes itself in the same Turtle files as the x86-64 build's
# (the framework's manifest step ran the arm64 code under the emulator), and its command and both
# its modules, run under the emulator, sound as the x86-64 builds do: the same take rendered by
# each matches within 1e-5 of full scale, sample by sample. The modules run in small hosts built
# for each processor (lv2-render on lilv, vst3-render on the VST3 SDK's interfaces), in 512-sample
# blocks and in blocks of random sizes.
# usage: matches-native.sh <dist dir> <version> <arm64 lv2-render> <arm64 vst3-render> <x86-64 build dir> <plug-in URI>
set -euo pipefail
arm64_lv2_render="$3"; arm64_vst3_render="$4"; native="$5"; uri="$6"
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$(dirname "$here")")"
source "$here/release.sh"
emulate=(qemu-aarch64-static)
python=/usr/bin/python3 # Debian's, with numpy and scipy
compare() { "$python" "$here/compare-audio.py" "$@" || fail "the arm64 render differs from the x86-64 one"; }

native_command="$native/source/cli/copper-lantern"
native_lv2_render="$native/tools/lv2/lv2-render"
native_vst3_render="$native/tools/vst3/vst3-render"
native_lv2="$native/CopperLantern_artefacts/Release/LV2/Copper Lantern.lv2"
native_vst3="$native/CopperLantern_artefacts/Release/VST3/Copper Lantern.vst3"
for built in "$native_command" "$native_lv2_render" "$native_vst3_render" "$native_lv2/libCopper Lantern.so" \
  "$native_vst3/Contents/x86_64-linux/Copper Lantern.so"; do
  [ -e "$built" ] || fail "no x86-64 $built: build the tests first (scripts/test.sh)"
done

for turtle in manifest.ttl dsp.ttl ui.ttl; do
  diff "$native_lv2/$turtle" "$unpacked/lib/lv2/Copper Lantern.lv2/$turtle" >"$SESSION_DIR/turtle.log" \
    || fail "the arm64 module's $turtle differs from the x86-64 one's: $(head -n 20 "$SESSION_DIR/turtle.log")"
done

# ---- the command: a take at two rates, with two sets of settings
while read -r rate settings; do
  take="$SESSION_DIR/take-$rate.wav"
  "$python" "$repo/tools/demo/make_bass_di.py" "$take" --rate "$rate" >/dev/null
  read -ra options <<<"$settings"
  "$native_command" render "$take" -o "$SESSION_DIR/native-$rate.wav" --float -q "${options[@]}" || fail "the x86-64 command failed"
  "${emulate[@]}" "$unpacked/bin/copper-lantern" render "$take" -o "$SESSION_DIR/arm64-$rate.wav" --float -q "${options[@]}" \
    || fail "the arm64 command failed at $rate Hz"
  compare "$SESSION_DIR/native-$rate.wav" "$SESSION_DIR/arm64-$rate.wav"
done <<'CASES'
48000 --voice pick --bite 50 --tone 3
96000 --voice fingers --bite 35 --attack 4 --tone -2
CASES

# ---- both modules: PICK, bite 50 %, tone +3 dB, as a host sets them
"$python" - "$SESSION_DIR/take-48000.wav" "$SESSION_DIR/take.raw" <<'PY'
import sys
import numpy as np
from scipy.io import wavfile
wavfile.read(sys.argv[1])[1].astype(np.float32).tofile(sys.argv[2])
PY
lv2_settings=(--set "$uri:voice=1" --set "$uri:bite=50" --set "$uri:tone=3")
vst3_settings=(--set Voice=PICK --set Bite=50 --set Tone=3)
while read -r name blocks; do
  read -ra schedule <<<"$blocks"
  "$native_lv2_render" "$native_lv2" "$uri" "$SESSION_DIR/take.raw" "$SESSION_DIR/native-lv2-$name.raw" "${schedule[@]}" \
    "${lv2_settings[@]}" || fail "lv2-render failed on the x86-64 module"
  "${emulate[@]}" "$arm64_lv2_render" "$unpacked/lib/lv2/Copper Lantern.lv2" "$uri" "$SESSION_DIR/take.raw" \
    "$SESSION_DIR/arm64-lv2-$name.raw" "${schedule[@]}" "${lv2_settings[@]}" || fail "lv2-render failed on the arm64 module ($name)"
  compare "$SESSION_DIR/native-lv2-$name.raw" "$SESSION_DIR/arm64-lv2-$name.raw" --channels 2

  "$native_vst3_render" "$native_vst3" "$SESSION_DIR/take.raw" "$SESSION_DIR/native-vst3-$name.raw" "${schedule[@]}" \
    "${vst3_settings[@]}" || fail "vst3-render failed on the x86-64 module"
  "${emulate[@]}" "$arm64_vst3_render" "$unpacked/lib/vst3/Copper Lantern.vst3" "$SESSION_DIR/take.raw" \
    "$SESSION_DIR/arm64-vst3-$name.raw" "${schedule[@]}" "${vst3_settings[@]}" || fail "vst3-render failed on the arm64 module ($name)"
  compare "$SESSION_DIR/native-vst3-$name.raw" "$SESSION_DIR/arm64-vst3-$name.raw" --channels 2
done <<'CASES'
blocks-of-512 --block 512
random-blocks --block 1024 --random-blocks 7
CASES

echo "the arm64 command and both arm64 modules render within 1e-5 of the x86-64 ones"
