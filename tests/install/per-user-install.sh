#!/usr/bin/env bash
# The per-user install and its uninstall, in a scratch home that already holds files of the
# user's own: the install lays out the project's install tree in ~/.lv2, ~/.vst3 and ~/.local,
# the bundles load from there, the manual page is found, and "install.sh --uninstall" then
# leaves the home exactly as it was (the plug-in's own settings folder aside), also after
# installing twice.
# usage: per-user-install.sh <build dir> <copper-lantern-host>
set -euo pipefail
build_dir="$1"; host="$2"
repo="$(cd "$(dirname "$0")/../.." && pwd)"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$scratch/stage" >/dev/null

export HOME="$scratch/home"
source "$(dirname "$0")/home-snapshot.sh"
make_lived_in_home
before="$(home_snapshot)"

for round in 1 2; do
  "$repo/scripts/release/install.sh" "$scratch/stage" >"$scratch/install.log" || fail "install $round failed"
done

for part in ".lv2/Copper Lantern.lv2/manifest.ttl" ".vst3/Copper Lantern.vst3/Contents/x86_64-linux/Copper Lantern.so" \
  .local/bin/copper-lantern .local/share/doc/copper-lantern/LICENSE; do
  [ -f "$HOME/$part" ] || fail "the install put no $part in place"
done
"$host" list "$HOME/.lv2/Copper Lantern.lv2" | grep "Copper Lantern" >/dev/null || fail "the installed LV2 bundle does not load"
"$host" list "$HOME/.vst3/Copper Lantern.vst3" | grep "Copper Lantern" >/dev/null || fail "the installed VST3 bundle does not load"
"$HOME/.local/bin/copper-lantern" --version | grep "copper-lantern" >/dev/null || fail "the installed command does not run"
for command in copper-lantern copper-lantern-app; do
  page="$(PATH="$HOME/.local/bin:$PATH" man -w "$command")" || fail "man finds no $command page"
  [ "$page" = "$HOME/.local/share/man/man1/$command.1" ] || fail "man found $page, not the installed page"
done
# The menu entry starts the installed app by its full path, with the installed icon.
entry="$HOME/.local/share/applications/copper-lantern.desktop"
[ -f "$entry" ] || fail "the install put no menu entry in place"
exec_line="$(sed -n 's/^Exec=//p' "$entry")"
[ "$exec_line" = "$HOME/.local/bin/copper-lantern-app" ] && [ -x "$exec_line" ] || fail "the menu entry starts \"$exec_line\""
[ -f "$HOME/.local/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$entry").svg" ] || fail "the menu entry's icon is not installed"

"$repo/scripts/install.sh" --uninstall >"$scratch/uninstall.log" || fail "uninstall failed"
for removed in "$HOME/.lv2/Copper Lantern.lv2" "$HOME/.vst3/Copper Lantern.vst3" "$HOME/.local/bin/copper-lantern" \
  "$HOME/.local/bin/copper-lantern-app" "$HOME/.local/share/applications/copper-lantern.desktop"; do
  grep -qxF "Removed: $removed" "$scratch/uninstall.log" || fail "uninstall did not say it removed $removed"
done

after="$(home_snapshot)"
[ "$before" = "$after" ] || fail "the home is not as it was: $(diff <(echo "$before") <(echo "$after"))"

again="$("$repo/scripts/install.sh" --uninstall)" || fail "a second uninstall failed"
grep -q "Nothing of Copper Lantern was installed" <<<"$again" || fail "a second uninstall said: $again"
echo "installed twice, loaded, found the manual page, and uninstalled without a trace"
