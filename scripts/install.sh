#!/usr/bin/env bash
# Builds both modules in Release and installs them for the current user where Linux hosts
# look for them (~/.vst3 and ~/.lv2), with the copper-lantern command in ~/.local/bin and its
# manual page and notices under ~/.local/share; proves that each installed bundle loads in a
# headless host, and renders the demo (build/demo).
#   scripts/install.sh               install what building needs, build, install, demo
#   scripts/install.sh --uninstall   take back exactly what the install put in place
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  --uninstall)
    ./scripts/release/uninstall.sh
    echo "Your settings and any usage data still queued stay in \"$HOME/Kestrel Works/Deep Ledger\";"
    echo "remove that folder too if you want every trace gone."
    exit 0 ;;
  "") ;;
  *) echo "usage: $0 [--uninstall]" >&2; exit 2 ;;
esac

./scripts/install-deps.sh

build_dir=build
source scripts/build-settings.sh

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCOPPER_LANTERN_TESTS=OFF -DCOPPER_LANTERN_BENCHMARKS=OFF "${build_launcher[@]}"
cmake --build "$build_dir" -j "$(nproc)" --target CopperLantern_VST3 CopperLantern_LV2 CopperLantern_Standalone copper-lantern-host copper-lantern

# The project's install rules lay out a system tree; the release installer maps it to the user's folders.
stage="$build_dir/stage"
rm -rf "$stage"
cmake --install "$build_dir" --prefix "$PWD/$stage" >/dev/null
./scripts/release/install.sh "$stage"

host="$build_dir/tools/host/copper-lantern-host"
"$host" list "$HOME/.vst3/Copper Lantern.vst3"
"$host" list "$HOME/.lv2/Copper Lantern.lv2"

# Hear and see the change: a synthesised fingers-style DI through the installed plug-in.
./scripts/demo.sh
