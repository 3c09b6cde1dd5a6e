#!/usr/bin/env bash
# Renders a synthesised fingers-style bass DI through the installed VST3 plug-in
# with each voice and plots the spectra of input, PICK and FINGERS.
#   scripts/demo.sh [OUTPUT_DIR]    (default build/demo)
# Writes input.wav, off.wav, pick.wav, fingers.wav and, where matplotlib is installed, spectra.png;
# with the installed copper-lantern command also pick-bite.wav and its picture pick-bite.png.
set -euo pipefail
cd "$(dirname "$0")/.."

out="${1:-build/demo}"
host="build/tools/host/copper-lantern-host"
bundle="$HOME/.vst3/Copper Lantern.vst3"
python=/usr/bin/python3   # Debian's, which has numpy, scipy and matplotlib

mkdir -p "$out"
"$python" tools/demo/make_bass_di.py "$out/input.wav" --rate 48000

for voice in OFF PICK FINGERS; do
  name="$(tr '[:upper:]' '[:lower:]' <<<"$voice")"
  "$host" process "$bundle" --channels 1 --rate 48000 --block 256 --set "Voice=$voice" \
    --in "$out/input.wav" --out "$out/$name.wav"
done

"$HOME/.local/bin/copper-lantern" render "$out/input.wav" -o "$out/pick-bite.wav" --voice pick --bite 20 \
  --plot "$out/pick-bite.png" --force

# The three-voice picture needs matplotlib, which only the test set-up installs; the sound does not.
if "$python" -c 'import matplotlib' 2>/dev/null; then
  "$python" tools/demo/plot_spectra.py "$out/input.wav" "$out/pick.wav" "$out/fingers.wav" "$out/spectra.png"
  echo "Demo: $out/input.wav, off.wav, pick.wav, fingers.wav, pick-bite.wav, spectra.png and pick-bite.png"
else
  echo "Demo: $out/input.wav, off.wav, pick.wav, fingers.wav, pick-bite.wav and pick-bite.png"
  echo "      (spectra.png skipped: it needs python3-matplotlib, which ./scripts/test.sh installs)"
fi
