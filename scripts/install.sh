#!/usr/bin/env bash
# Builds both modules in Release, installs them where Linux hosts look for them
# (~/.vst3 and ~/.lv2) and the copper-lantern command in ~/.local/bin, proves that
# each installed bundle loads in a headless host, and renders the demo (build/demo).
set -euo pipefail
cd "$(dirname "$0")/.."

"$PWD/scripts/install-deps.sh"

build_dir=build
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launcher[@]}"
cmake --build "$build_dir" -j "$(nproc)" --target CopperLantern_VST3 CopperLantern_LV2 copper-lantern-host copper-lantern

artefacts="$build_dir/CopperLantern_artefacts/Release"
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Copper Lantern.vst3" "$HOME/.lv2/Copper Lantern.lv2"
cp -R "$artefacts/VST3/Copper Lantern.vst3" "$HOME/.vst3/"
cp -R "$artefacts/LV2/Copper Lantern.lv2" "$HOME/.lv2/"
echo "Installed: $HOME/.vst3/Copper Lantern.vst3"
echo "Installed: $HOME/.lv2/Copper Lantern.lv2"

bin_dir="$HOME/.local/bin"
mkdir -p "$bin_dir"
install -m 755 "$build_dir/source/cli/copper-lantern" "$bin_dir/copper-lantern"
echo "Installed: $bin_dir/copper-lantern"
case ":$PATH:" in
  *":$bin_dir:"*) ;;
  *) echo "Note: $bin_dir is not on your PATH. Add it, for example:"
     echo "  echo 'export PATH=\"\$HOME/.local/bin:\$PATH\"' >> ~/.bashrc" ;;
esac

host="$build_dir/tools/host/copper-lantern-host"
"$host" list "$HOME/.vst3/Copper Lantern.vst3"
"$host" list "$HOME/.lv2/Copper Lantern.lv2"

# Hear and see the change: a synthesised fingers-style DI through the installed plug-in.
"$PWD/scripts/demo.sh"
