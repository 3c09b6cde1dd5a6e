#!/usr/bin/env bash
# The arm64 archive's install.sh and uninstall.sh on a scratch home that already holds files of
# its own: the bundles and the command land in the per-user folders, the installed command runs
# (under the emulator), and the uninstall leaves the home exactly as it was.
# usage: archive-install.sh <dist dir> <version>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/release.sh"
source "$here/../install/home-snapshot.sh"

export HOME="$SESSION_DIR/home"
make_lived_in_home
before="$(home_snapshot)"
"$unpacked/install.sh" >"$SESSION_DIR/install.log" || fail "the archive's install.sh failed"
expect_aarch64 "$HOME/.lv2/Copper Lantern.lv2/libCopper Lantern.so" \
  "$HOME/.vst3/Copper Lantern.vst3/Contents/aarch64-linux/Copper Lantern.so" "$HOME/.local/bin/copper-lantern"
reported="$(qemu-aarch64-static "$HOME/.local/bin/copper-lantern" --version)" || fail "the installed command did not run"
grep -qF "$version" <<<"$reported" || fail "the installed command reports \"$reported\", not version $version"
"$unpacked/uninstall.sh" >"$SESSION_DIR/uninstall.log" || fail "the archive's uninstall.sh failed"
[ "$before" = "$(home_snapshot)" ] || fail "the uninstall left the home changed: $(diff <(echo "$before") <(home_snapshot))"

echo "the arm64 archive installs into a home, its command runs, and its uninstall leaves the home as it was"
