#!/usr/bin/env bash
# A value typed into the editor reaches the plug-in in a real host: a double-click on
# the TONE read-out, then "3.5" and Return as real X key events (XTEST), as a user
# types them. Then the TONE knob must look exactly as the plug-in draws it at 3.5 dB,
# the host must report the new value where it can, the X keyboard focus must be back
# in the host's window, and a host shortcut typed next must reach the host.
# usage: typing.sh <jalv.gtk3|jalv.qt5|host> <copper-lantern-host> <bundle> [<plug-in URI>]
#        (an LV2 bundle and its URI for jalv, a VST3 bundle for the headless host)
set -euo pipefail
source "$(dirname "$0")/session.sh"

kind="$1"; host="$2"; bundle="$(realpath "$3")"; uri="${4:-}"
log="$SESSION_DIR/host.log"
# No usage-data notice: it would cover the knobs a few seconds in.
export KSW_STATS_OFF=1

# The TONE knob's box in the editor, and its read-out's centre: box (427, 96, 92, 112),
# read-out (0, 94, 92, 18) in it.
tone_knob=92x112+427+96
readout_x=473
readout_y=199
# Pixels the knob may differ by from the reference (edge smoothing of the value arc);
# any other value than 3.5 dB changes the read-out's text and the arc by hundreds.
picture_tolerance=16

[ "$kind" = host ] || start_jack
start_display

# The plug-in's own window is the innermost 640 x 280 window in the host's window.
host_window() { xdotool search --name "^Copper Lantern$" | head -n 1; }
plugin_window() { xwininfo -tree -id "$1" | awk '/ 640x280\+/ { id = $1 } END { if (id) print id; else exit 1 }'; }
find_editor() {
  wait_for 20 host_window || return 1
  window="$(host_window)"
  wait_for "$1" plugin_window "$window" || return 1
  plugin="$(plugin_window "$window")"
}
no_host_window() { ! xdotool search --name "^Copper Lantern$"; }

# The headless host showing the editor with the given options. The framework's hosts now
# and then lose the plug-in's first size request and keep a 128 x 128 frame (see
# editor-in-host.sh); a user would open the editor again, and so does this.
start_headless_editor() {
  local log="$1" attempt; shift
  for attempt in 1 2 3; do
    "$host" editor "$bundle" --watch 60 "$@" >"$log" 2>&1 &
    headless_pid=$!
    SESSION_PIDS+=("$headless_pid")
    if find_editor 10 && wait_for 10 grep -qx "editor open" "$log"; then
      return 0
    fi
    kill "$headless_pid"
    wait "$headless_pid" 2>/dev/null || true
    wait_for 10 no_host_window || fail "the headless host's window did not close"
  done
  fail "the headless host never showed the editor at 640x280: $(cat "$log")"
}

# The editor paints some time after it opens, slowly in sanitizer builds on a loaded machine:
# the knob counts as drawn once captures have agreed for a second and show more than a blank fill.
readonly settled_captures=5 # 0.2 s apart
unchanged_captures=0
# usage: knob_settled FILE   (the capture is left in FILE)
knob_settled() {
  import -window "$plugin" -crop "$tone_knob" +repage "$1"
  local colours
  colours="$(identify -format %k "$1")"
  if [ -f "$SESSION_DIR/previous.png" ] && [ "$(compare -metric AE "$1" "$SESSION_DIR/previous.png" null: 2>&1)" = 0 ]; then
    unchanged_captures=$((unchanged_captures + 1))
  else
    unchanged_captures=0
  fi
  cp "$1" "$SESSION_DIR/previous.png"
  [ "$unchanged_captures" -ge "$settled_captures" ] && [ "$colours" -gt 16 ]
}
wait_until_knob_drawn() {
  unchanged_captures=0
  rm -f "$SESSION_DIR/previous.png"
  wait_for 10 knob_settled "$1"
}
# How the plug-in draws TONE at 3.5 dB: its editor in the headless host with the value set.
start_headless_editor "$SESSION_DIR/reference.log" --set Tone=3.5
wait_until_knob_drawn "$SESSION_DIR/expected.png" || fail "the reference editor never finished drawing the TONE knob"
kill "$headless_pid"
wait "$headless_pid" 2>/dev/null || true
wait_for 10 no_host_window || fail "the reference editor did not close"

# The host under test, how it reports TONE, and a shortcut of its own.
case "$kind" in
  jalv.gtk3 | jalv.qt5)
    # Line-buffered, so each message jalv dumps is in the log as it happens.
    LV2_PATH="$(dirname "$bundle")" stdbuf -oL "$kind" --dump "$uri" >"$log" 2>&1 &
    host_pid=$!
    SESSION_PIDS+=("$host_pid")
    find_editor 10 || fail "no 640x280 plug-in UI in jalv's window"
    # jalv.qt5 dumps nothing; there the picture alone shows the value.
    if [ "$kind" = jalv.gtk3 ]; then
      tone_reported() { grep -A1 "patch:property <$uri:tone>" "$log" | grep -q 'patch:value "3.5"'; }
    fi
    # Both jalv flavours quit on Ctrl+Q from their File menu.
    shortcut=ctrl+q
    host_obeyed() { local state; state="$(ps -o stat= -p "$host_pid" || true)"; [ -z "$state" ] || [[ "$state" == Z* ]]; }
    ;;
  host)
    start_headless_editor "$log"
    tone_reported() { grep -Eq "^changed: Tone = 3\.5( dB)?$" "$log"; }
    # The window manager's close key, which the headless host answers by ending its watch.
    shortcut=alt+F4
    host_obeyed() { grep -qx "closed by the user" "$log"; }
    ;;
  *) fail "unknown host $kind" ;;
esac

# The window that really holds the X keyboard focus, and the host's top-level window around it.
focus() { printf '0x%x\n' "$(xdotool getwindowfocus -f)"; }
focus_is_in_plugin() { [ "$(focus)" = "$(printf '0x%x' "$plugin")" ]; }
focus_is_in_host() { ! focus_is_in_plugin && [ "$(xdotool getwindowfocus)" = "$window" ]; }
tone_drawn_at_3_5() {
  import -window "$plugin" -crop "$tone_knob" +repage "$SESSION_DIR/actual.png"
  local differing
  differing="$(compare -fuzz 10% -metric AE "$SESSION_DIR/expected.png" "$SESSION_DIR/actual.png" null: 2>&1)" || true
  [ "$differing" -le "$picture_tolerance" ] 2>/dev/null
}

# Clicks that come before the editor has drawn itself may find no read-out under the pointer.
wait_until_knob_drawn "$SESSION_DIR/before.png" || fail "the editor under test never finished drawing the TONE knob"
readout_open() {
  import -window "$plugin" -crop "$tone_knob" +repage "$SESSION_DIR/opening.png"
  [ "$(compare -metric AE "$SESSION_DIR/before.png" "$SESSION_DIR/opening.png" null: 2>&1)" != 0 ]
}
xdotool mousemove --window "$plugin" "$readout_x" "$readout_y" click --repeat 2 --delay 80 1
wait_for 5 readout_open || fail "a double-click on the TONE read-out did not open its text box"
wait_for 5 focus_is_in_plugin || fail "the read-out's text box did not take the keyboard: focus on $(focus), plug-in window $plugin"

xdotool key 3 period 5 Return
if ! wait_for 10 tone_drawn_at_3_5; then
  # Which way it went wrong: the knob as it started (the keys went nowhere) or some other value.
  unchanged="$(compare -metric AE "$SESSION_DIR/before.png" "$SESSION_DIR/actual.png" null: 2>&1)" || true
  differing="$(compare -fuzz 10% -metric AE "$SESSION_DIR/expected.png" "$SESSION_DIR/actual.png" null: 2>&1)" || true
  fail "after typing 3.5 the TONE knob is not drawn at 3.5 dB: $differing pixels differ from the reference, $unchanged from the knob before typing"
fi
if declare -F tone_reported >/dev/null; then
  wait_for 10 tone_reported \
    || fail "typed 3.5 never reached the host's TONE parameter ($(grep -c "buffer overflow" "$log" || true) messages to the UI lost for want of room)"
fi
wait_for 5 focus_is_in_host || fail "the keyboard focus stayed on $(focus) after the text box closed, not back in the host's window"

# With the pointer off the plug-in: X gives keys to the window under the pointer when the
# focus is on one of its ancestors, as Qt keeps it, and the plug-in's window takes keys.
xdotool mousemove 0 0 key "$shortcut"
wait_for 10 host_obeyed || fail "the host's own $shortcut did not reach the host after typing"

echo "$kind: typed 3.5 reached TONE, the focus went back to the host, $shortcut reached the host"
