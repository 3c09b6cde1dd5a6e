#!/usr/bin/env bash
# The built LV2 bundle in Ardour (ardour7-lua, dummy backend, no display): Ardour reads
# every parameter's range and default, a value set through Ardour's control reaches
# the plug-in, the plug-in's state survives saving and reopening the session, and
# Ardour's bypass switch reaches the plug-in's bypass parameter. The plug-in's values
# are read from the state Ardour saves for it: Ardour 7 accepts the plug-in's patch:Set
# messages, but its property controls hold only values set from Ardour itself.
# usage: lv2-session.sh <lv2 bundle> <plug-in URI>
set -euo pipefail

bundle="$(realpath "$1")"; uri="$2"
here="$(dirname "$(realpath "$0")")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Ardour keeps its configuration under HOME; the session is a folder of its own.
export HOME="$work/home" LV2_PATH="$(dirname "$bundle")"
# With DISPLAY unset the framework opens ":0.0", whichever X server holds it, and the host
# dies when that server goes away; a name no server can have keeps the run headless.
export DISPLAY="$work/no-display:0"
mkdir -p "$HOME"
session="$work/session"

fail() { echo "FAIL: $*" >&2; exit 1; }

run() {
  local log="$work/$1.log"
  timeout 60 ardour7-lua "$here/lv2-session.lua" "$1" "$session" "$uri" >"$log" 2>&1 || fail "ardour7-lua $1 failed: $(tail -n 20 "$log")"
  grep -q '^DONE$' "$log" || fail "ardour7-lua $1 did not finish: $(tail -n 20 "$log")"
  if grep '^FAIL: ' "$log"; then exit 1; fi
}

# The plug-in's values in the newest state Ardour saved for it, as "name=value" lines.
saved_values() {
  local state
  state="$(printf '%s\n' "$session"/plugins/*/state*/state.ttl | sort -V | tail -n 1)"
  python3 - "$state" <<'PY'
import re, struct, sys
text = re.search(r'StateString> "(\d+)\.([^"]*)"', open(sys.argv[1]).read())
size, chars = int(text.group(1)), text.group(2)
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = sum(table.index(c) << (6 * i) for i, c in enumerate(chars))
fields = struct.unpack("<ififfffB", bits.to_bytes(size, "little"))
for name, value in zip(["version", "in_level", "voice", "bite", "attack", "tone", "level", "bypass"], fields):
    print(f"{name}={value:g}")
PY
}

expect_saved() {
  local values
  values="$(saved_values)"
  for expected in "$@"; do
    grep -qx "$expected" <<<"$values" || fail "saved state lacks $expected: $(tr '\n' ' ' <<<"$values")"
  done
}

run create
expect_saved version=1 in_level=0 voice=1 bite=0 attack=4.5 tone=0 level=0 bypass=0

run reopen
expect_saved version=1 in_level=0 voice=1 bite=0 attack=4.5 tone=0 level=0 bypass=1

echo "Ardour: ranges and defaults read, Ardour's value reached the plug-in, state restored, bypass followed"
