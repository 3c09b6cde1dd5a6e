#!/usr/bin/env bash
# The release files as a user meets them. scripts/package.sh builds the .deb and the archive
# (and fails on any lintian error or warning); the .deb holds exactly the expected files; the
# bundles unpacked from it load in jalv and in the headless host from usr/lib/lv2 and
# usr/lib/vst3; its command renders a file bit for bit as the per-user build does; its changelog
# has CHANGELOG.md's versions; its user service, and the one the archive's install.sh puts in
# ~/.local/share/systemd/user, run copper-lantern live as systemd would, and stop cleanly; and the
# archive's install.sh and uninstall.sh leave a home exactly as it was.
# usage: release-packages.sh <dist dir> <package build dir> <per-user copper-lantern> <copper-lantern-host> <plug-in URI>
set -euo pipefail
dist="$1"; package_build="$2"; built_command="$3"; host="$4"; uri="$5"
tests="$(cd "$(dirname "$0")/.." && pwd)"
repo="$(dirname "$tests")"
# The session gives each test a home of its own; the compiler cache stays where it was.
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
source "$tests/x11/session.sh"
source "$tests/install/home-snapshot.sh"
source "$tests/install/package-files.sh"

# Only this build's files in the folder: the system install takes the one .deb it finds there.
rm -rf "$dist"
"$repo/scripts/package.sh" --build-dir "$package_build" --dist "$dist" >"$SESSION_DIR/package.log" 2>&1 \
  || fail "package.sh failed: $(tail -n 20 "$SESSION_DIR/package.log")"
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$package_build/CMakeCache.txt")"
deb="$dist/copper-lantern_${version}_amd64.deb"
archive="$dist/copper-lantern-$version-linux-x86_64.tar.gz"
[ -f "$deb" ] && [ -f "$archive" ] || fail "package.sh wrote no $deb or $archive"

check_package_files "$deb" amd64 x86_64

# ---- unpacked: both modules load from the system folders, the command renders the same bits
root="$SESSION_DIR/root"
dpkg-deb -x "$deb" "$root"
"$host" list "$root/usr/lib/vst3/Copper Lantern.vst3" | grep "Copper Lantern" >/dev/null || fail "the headless host cannot load the unpacked VST3 module"
"$host" list "$root/usr/lib/lv2/Copper Lantern.lv2" | grep "Copper Lantern" >/dev/null || fail "the headless host cannot load the unpacked LV2 module"
start_jack
# jalv quits at the end of its input, so its input stays open.
mkfifo "$SESSION_DIR/jalv-input"
exec 5<>"$SESSION_DIR/jalv-input"
LV2_PATH="$root/usr/lib/lv2" jalv "$uri" <"$SESSION_DIR/jalv-input" >"$SESSION_DIR/jalv.log" 2>&1 &
SESSION_PIDS+=($!)
wait_for 20 sh -c "jack_lsp | grep -qx 'Copper Lantern:audio_out_2'" || fail "jalv did not run the unpacked LV2 module"

/usr/bin/python3 "$repo/tools/demo/make_bass_di.py" "$SESSION_DIR/take.wav" --rate 44100 >/dev/null
settings=(--voice fingers --bite 35 --tone -2)
"$root/usr/bin/copper-lantern" render "$SESSION_DIR/take.wav" -o "$SESSION_DIR/packaged.wav" "${settings[@]}" -q \
  || fail "the packaged command failed"
"$built_command" render "$SESSION_DIR/take.wav" -o "$SESSION_DIR/built.wav" "${settings[@]}" -q || fail "the built command failed"
cmp "$SESSION_DIR/packaged.wav" "$SESSION_DIR/built.wav" || fail "the packaged command renders other samples than the per-user build"

# ---- the changelog: an entry for each version section of CHANGELOG.md, in its order and dated as it is
gunzip -c "$root/usr/share/doc/copper-lantern/changelog.gz" >"$SESSION_DIR/changelog"
entries="$(dpkg-parsechangelog -l "$SESSION_DIR/changelog" --all --format rfc822 2>"$SESSION_DIR/parsechangelog.log" \
  | awk '/^Version: / { version = $2 } /^Date: / { sub(/^Date: /, ""); print version "|" $0 }')" \
  || fail "dpkg-parsechangelog cannot read the package's changelog"
[ ! -s "$SESSION_DIR/parsechangelog.log" ] || fail "dpkg-parsechangelog warns: $(cat "$SESSION_DIR/parsechangelog.log")"
packaged="$(while IFS='|' read -r entry when; do echo "$entry $(date -u -d "$when" +%F)"; done <<<"$entries")"
expected="$(sed -nE 's/^## ([0-9][0-9.]*) \(([0-9-]+)\)$/\1 \2/p' "$repo/CHANGELOG.md")"
[ "$packaged" = "$expected" ] || fail "the package's changelog differs from CHANGELOG.md's versions: $(diff <(echo "$expected") <(echo "$packaged"))"
[ "$(head -n 1 <<<"$packaged" | cut -d' ' -f1)" = "$version" ] || fail "the changelog's newest entry is not $version"

# ---- the user service: its command line, as systemd reads it, runs and stops cleanly
/usr/bin/python3 "$tests/live/service_test.py" "$root/usr/lib/systemd/user/copper-lantern-live.service" --root "$root" \
  >"$SESSION_DIR/service-deb.log" 2>&1 || fail "the package's user service: $(tail -n 30 "$SESSION_DIR/service-deb.log")"

# ---- the archive's own install and uninstall in a lived-in home
tar -xzf "$archive" -C "$SESSION_DIR"
unpacked="$SESSION_DIR/copper-lantern-$version-linux-x86_64"
export HOME="$SESSION_DIR/home"
make_lived_in_home
before="$(home_snapshot)"
"$unpacked/install.sh" >"$SESSION_DIR/install.log" || fail "the archive's install.sh failed"
unit="$HOME/.local/share/systemd/user/copper-lantern-live.service"
[ -f "$unit" ] || fail "the archive's install.sh put no user service in $(dirname "$unit")"
# systemd's own reading: a user manager's search paths, the command it runs there, its manual page.
mkdir -m 700 "$SESSION_DIR/runtime"
XDG_RUNTIME_DIR="$SESSION_DIR/runtime" PATH="$HOME/.local/bin:$PATH" systemd-analyze --user verify "$unit" >"$SESSION_DIR/verify.log" 2>&1 \
  && [ ! -s "$SESSION_DIR/verify.log" ] || fail "systemd-analyze verify: $(cat "$SESSION_DIR/verify.log")"
/usr/bin/python3 "$tests/live/service_test.py" "$unit" >"$SESSION_DIR/service-archive.log" 2>&1 \
  || fail "the archive's user service: $(tail -n 30 "$SESSION_DIR/service-archive.log")"
"$host" list "$HOME/.lv2/Copper Lantern.lv2" | grep "Copper Lantern" >/dev/null || fail "the archive's LV2 module does not load from ~/.lv2"
"$host" list "$HOME/.vst3/Copper Lantern.vst3" | grep "Copper Lantern" >/dev/null || fail "the archive's VST3 module does not load from ~/.vst3"
[ "$(PATH="$HOME/.local/bin:$PATH" man -w copper-lantern)" = "$HOME/.local/share/man/man1/copper-lantern.1" ] \
  || fail "man does not find the archive's page"
"$unpacked/uninstall.sh" >"$SESSION_DIR/uninstall.log" || fail "the archive's uninstall.sh failed"
[ "$before" = "$(home_snapshot)" ] || fail "the archive's uninstall left the home changed: $(diff <(echo "$before") <(home_snapshot))"

echo "package and archive built lint-free; both modules load from them; the command renders the same bits; the changelog follows CHANGELOG.md; the user service runs as systemd would run it"
