#!/usr/bin/env bash
# The built LV2 bundle in a real LV2 host: jalv on a dummy JACK server instantiates
# and runs the plug-in, maps its enable port to the bypass parameter, reports every
# parameter's value to the host after restoring a saved state, reports its bypass only when it changes,
# and embeds the plug-in's X11 UI at 640 x 280 in a window that cannot be resized.
# usage: jalv.sh <lv2 bundle> <plug-in URI>
set -euo pipefail
source "$(dirname "$0")/session.sh"

bundle="$(realpath "$1")"; uri="$2"
start_jack
start_display

# A saved jalv session whose enable port is off: the host switching the plug-in
# off. The plug-in must then report its bypass parameter on from the blocks it runs.
# The session also restores a state blob (in the framework's own base64 text), whose
# values the plug-in must report to the host, including those equal to the defaults.
session="$SESSION_DIR/session"
mkdir -p "$session"
blob="$(python3 - <<'PY'
import struct
data = struct.pack("<ififfffB", 1, 0.0, 2, 35.0, 4.5, -2.0, 0.0, 0)
table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
bits = int.from_bytes(data, "little")
print(f"{len(data)}." + "".join(table[(bits >> (6 * i)) & 63] for i in range((len(data) * 8 + 5) // 6)))
PY
)"
cat >"$session/manifest.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<state.ttl> a pset:Preset ; lv2:appliesTo <$uri> ; rdfs:seeAlso <state.ttl> .
TTL
cat >"$session/state.ttl" <<TTL
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .

<> a pset:Preset ; lv2:appliesTo <$uri> ; lv2:port [ lv2:symbol "enabled" ; pset:value 0.0 ] ;
  <http://lv2plug.in/ns/ext/state#state> [ <$uri:StateString> "$blob" ] .
TTL

# Line-buffered, so each message jalv dumps is in the log as it happens.
LV2_PATH="$(dirname "$bundle")" stdbuf -oL jalv.gtk3 --dump --no-menu --load "$session" "$uri" >"$SESSION_DIR/jalv.log" 2>&1 &
SESSION_PIDS+=($!)

wait_for 20 xdotool search --name "^Copper Lantern$" || fail "no jalv window"
window="$(xdotool search --name "^Copper Lantern$" | head -n 1)"

wait_for 10 sh -c "jack_lsp | grep -qx 'Copper Lantern:audio_out_2'" || fail "plug-in ports missing in JACK"
wait_for 10 grep -q "patch:property <$uri:bypass>" "$SESSION_DIR/jalv.log" || fail "the plug-in reported nothing from its run"
wait_for 10 sh -c "grep -A1 'patch:property <$uri:bypass>' '$SESSION_DIR/jalv.log' | grep -q 'patch:value \"1.0\"'" \
  || fail "enable port off did not turn the bypass parameter on"

# How often the plug-in has told the host about its bypass parameter so far.
bypass_reports() { grep -c "patch:property <$uri:bypass>" "$SESSION_DIR/jalv.log" || true; }

# The last value the plug-in reported for a parameter, compared within float precision.
reported() { grep -A1 "patch:property <$uri:$1>" "$SESSION_DIR/jalv.log" | sed -n 's/.*patch:value "\([^"]*\)".*/\1/p' | tail -n 1; }
near() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "" && (a - b) ^ 2 < 1e-8) }'; }
for expected in bypass=1 in_level=0 voice=2 bite=35 attack=4.5 tone=-2 level=0; do
  id="${expected%=*}"; value="${expected#*=}"
  wait_for 10 sh -c "grep -q 'patch:property <$uri:$id>' '$SESSION_DIR/jalv.log'" || fail "the plug-in never reported $id to the host"
  near "$(reported "$id")" "$value" || fail "the plug-in reported $id = $(reported "$id"), not $value"
done

reports_before_the_window_checks="$(bypass_reports)"

size() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }

wait_for 10 sh -c "xwininfo -tree -id $window | grep -q ' 640x280+'" || fail "no 640x280 plug-in UI inside the jalv window"
[ "$(size "$window")" = "640x280" ] || fail "jalv window is $(size "$window"), not 640x280"

hints="$(xprop -id "$window" WM_NORMAL_HINTS)"
grep -q "minimum size: 640 by 280" <<<"$hints" || fail "no fixed minimum size: $hints"
grep -q "maximum size: 640 by 280" <<<"$hints" || fail "no fixed maximum size: $hints"

xdotool windowsize "$window" 900 500
sleep 0.5
[ "$(size "$window")" = "640x280" ] || fail "the window was resized to $(size "$window")"

# The host writes its enable port before every block, but the plug-in reports its bypass only
# when that changes it: a report from every block would be some ninety over the checks above.
[ "$(bypass_reports)" = "$reports_before_the_window_checks" ] \
  || fail "the plug-in reported its unchanged bypass $(($(bypass_reports) - reports_before_the_window_checks)) more times while it ran"

echo "jalv: plug-in ran, bypass followed the enable port, restored values reported, UI 640x280, not resizable"
