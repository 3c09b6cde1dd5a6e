#!/usr/bin/env bash
# A Voice text typed into a VST3 host reaches the module through vst3-render (a host on the VST3
# SDK's own interfaces): a name in any case selects its voice, and a text naming none leaves the
# voice as it was (PICK, the default), where the framework's own choice gave OFF. Each render must
# sound as the LV2 module given the number an LV2 host sends for that voice: an LV2 host matches
# the text with the names in the module's Turtle file itself, and the module only ever sees the
# number, through lv2-render's patch:Set.
# usage: voice-text-render.sh <vst3-render> <lv2-render> <VST3 bundle> <LV2 bundle> <plug-in URI>
set -euo pipefail
vst3_render="$1"; lv2_render="$2"; vst3="$3"; lv2="$4"; uri="$5"
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(dirname "$(dirname "$here")")"
source "$repo/tests/x11/session.sh"
python=/usr/bin/python3 # Debian's, with numpy and scipy

"$python" "$repo/tools/demo/make_bass_di.py" "$SESSION_DIR/take.wav" --rate 48000 >/dev/null
"$python" - "$SESSION_DIR/take.wav" "$SESSION_DIR/take.raw" <<'PY'
import sys
import numpy as np
from scipy.io import wavfile
wavfile.read(sys.argv[1])[1].astype(np.float32).tofile(sys.argv[2])
PY

for number in 0 1 2; do
  "$lv2_render" "$lv2" "$uri" "$SESSION_DIR/take.raw" "$SESSION_DIR/lv2-$number.raw" --set "$uri:voice=$number" \
    >"$SESSION_DIR/lv2-render.log" 2>&1 || fail "lv2-render failed for voice $number"
done
# The three voices sound apart, so matching one of them names the voice.
for pair in "0 1" "0 2" "1 2"; do
  read -r a b <<<"$pair"
  cmp -s "$SESSION_DIR/lv2-$a.raw" "$SESSION_DIR/lv2-$b.raw" && fail "LV2 voices $a and $b render the same"
done

while read -r text number; do
  "$vst3_render" "$vst3" "$SESSION_DIR/take.raw" "$SESSION_DIR/vst3.raw" --set "Voice=$text" \
    >"$SESSION_DIR/vst3-render.log" 2>&1 || fail "vst3-render failed for Voice=$text"
  "$python" "$repo/tests/arm64/compare-audio.py" "$SESSION_DIR/lv2-$number.raw" "$SESSION_DIR/vst3.raw" --channels 2 \
    >"$SESSION_DIR/compare.log" 2>&1 || fail "Voice=$text in the VST3 module does not sound as voice $number in the LV2 module"
done <<'CASES'
OFF 0
PICK 1
FINGERS 2
off 0
pick 1
Fingers 2
PIK 1
slap 1
CASES

echo "Voice texts select their voice in any case in the VST3 module, and a text naming none keeps it"
