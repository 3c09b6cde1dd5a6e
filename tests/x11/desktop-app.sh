#!/usr/bin/env bash
# The desktop app as a user meets it: on a JACK server it opens its window (the bar and the
# plug-in's 640 x 280 editor) and four JACK ports wired to the system's; "Save state" writes a
# file that `copper-lantern live --state` takes; "Load state" applies a state saved by the
# plug-in in a host, and refuses a damaged one with a message and no change; closing the window
# quits, and the next launch comes back with the last state.
# usage: desktop-app.sh <app> <copper-lantern> <copper-lantern-host> <VST3 bundle>
set -euo pipefail
source "$(dirname "$0")/session.sh"

app="$1"; command="$2"; host="$3"; bundle="$(realpath "$4")"
export KSW_STATS_OFF=1
bar_height=32
save_button_x=200 load_button_x=340 button_y=16
# The chooser's file box, in its dialog.
file_box_x=330 file_box_y=435

start_jack
start_display

app_window() { xdotool search --onlyvisible --name "^Copper Lantern$" | head -n 1; }
app_size() { xwininfo -id "$(app_window)" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
launch() {
  "$app" >"$SESSION_DIR/app.log" 2>&1 &
  app_pid=$!
  SESSION_PIDS+=("$app_pid")
  wait_for 20 app_window || fail "no window named Copper Lantern"
  app_size_is_right() { [ "$(app_size)" = "640x$((280 + bar_height))" ]; }
  wait_for 10 app_size_is_right || fail "the window is $(app_size), not the bar over the 640x280 editor"
  wait_until_still "$(app_window)" 30 || fail "the app's window never stopped changing"
}
quit_app() {
  # The window manager's close key, as a user closes it.
  xdotool windowactivate --sync "$(app_window)" key alt+F4
  wait_for 10 sh -c "! kill -0 $app_pid 2>/dev/null" || fail "closing the window did not quit the app"
  wait "$app_pid" || fail "the app quit with status $?"
}

# A state file through the app's own dialogs: the button, the path typed into the chooser's
# file box (the first Return takes the folder, the second the file).
through_dialog() {
  local button_x="$1" title="$2" file="$3" window dialog
  window="$(app_window)"
  # The window gets the focus first, as a user's pointer gives it: a press in a window without
  # the focus, in the same instant as the pointer arrives, is now and then lost (seen in slow
  # sanitizer runs).
  xdotool windowactivate --sync "$window" mousemove --window "$window" "$button_x" "$button_y" click 1
  # A slow (sanitizer) build that has just closed a message can still drop that press, so a
  # user's second press comes once the first has shown nothing for a while. (A second chooser
  # takes the first one's place, so there is never more than one.)
  if ! wait_for 10 xdotool search --onlyvisible --name "^$title\$"; then
    xdotool windowactivate --sync "$window" mousemove --window "$window" "$button_x" "$button_y" click 1
    wait_for 20 xdotool search --onlyvisible --name "^$title\$" || fail "\"$title\" opened no dialog"
  fi
  dialog="$(xdotool search --onlyvisible --name "^$title\$" | head -n 1)"
  xdotool windowactivate --sync "$dialog" mousemove --window "$dialog" "$file_box_x" "$file_box_y" click 1
  xdotool type --delay 20 "$file"
  xdotool key Return Return
  wait_for 10 sh -c "! xdotool search --onlyvisible --name '^$title\$'" || fail "the \"$title\" dialog did not close"
}

launch
ports_wired() {
  local port
  for port in in_1 in_2 out_1 out_2; do
    jack_lsp -c "Copper Lantern:$port" | grep -q "^ *system:" || return 1
  done
}
wait_for 10 ports_wired || fail "the app's JACK ports are not wired to the system's: $(jack_lsp -c)"

# What it saves, live plays.
through_dialog "$save_button_x" "Save state" "$SESSION_DIR/saved.state"
wait_for 5 test -s "$SESSION_DIR/saved.state" || fail "Save state wrote no file"
"$command" live --state "$SESSION_DIR/saved.state" --name state-check --no-connect -q >"$SESSION_DIR/live.log" 2>&1 &
live_pid=$!
SESSION_PIDS+=("$live_pid")
wait_for 10 sh -c "jack_lsp | grep -qx 'state-check:in_1'" || fail "live did not start from the app's state: $(cat "$SESSION_DIR/live.log")"
kill -TERM "$live_pid"
wait "$live_pid" || fail "live, stopped, exited with $?"

# A state the plug-in saved in a host goes in whole: saved again, it is the same bytes.
"$host" state "$bundle" --set Tone=3.5 --set Voice=FINGERS --save "$SESSION_DIR/host.state" >/dev/null
cmp -s "$SESSION_DIR/host.state" "$SESSION_DIR/saved.state" && fail "the host's state is the app's starting state; the check below would prove nothing"
through_dialog "$load_button_x" "Load state" "$SESSION_DIR/host.state"
through_dialog "$save_button_x" "Save state" "$SESSION_DIR/round-trip.state"
wait_for 5 cmp -s "$SESSION_DIR/host.state" "$SESSION_DIR/round-trip.state" || fail "the loaded state did not come back out of the app whole"

# A damaged state is refused with a message, and changes nothing.
head -c 20 "$SESSION_DIR/host.state" >"$SESSION_DIR/damaged.state"
through_dialog "$load_button_x" "Load state" "$SESSION_DIR/damaged.state"
wait_for 10 xdotool search --onlyvisible --name "^Could not load the state\$" || fail "a damaged state brought no message"
# The key goes to the message itself: a slow (sanitizer) build may not have focused it yet, and
# may not yet take keys when it shows, so Return is pressed again while the message stays.
message="$(xdotool search --onlyvisible --name "^Could not load the state\$" | head -n 1)"
message_closed() { ! xdotool search --onlyvisible --name "^Could not load the state\$" >/dev/null; }
for press in 1 2 3 4 5; do
  xdotool windowactivate --sync "$message" key Return 2>/dev/null || true
  wait_for 3 message_closed && break
done
message_closed || fail "the message did not close"
through_dialog "$save_button_x" "Save state" "$SESSION_DIR/after-damaged.state"
wait_for 5 cmp -s "$SESSION_DIR/host.state" "$SESSION_DIR/after-damaged.state" || fail "a refused state changed the app's state"

# The next launch starts where the last one stopped, on JACK again.
quit_app
grep -q 'deviceType="JACK"' "$HOME/.config/copper-lantern/desktop-app.settings" || fail "the app did not keep its JACK setup"
launch
through_dialog "$save_button_x" "Save state" "$SESSION_DIR/relaunched.state"
wait_for 5 cmp -s "$SESSION_DIR/host.state" "$SESSION_DIR/relaunched.state" || fail "the app did not come back with its last state"
quit_app

echo "desktop app: window and JACK ports; its state runs live; host state loaded whole; damaged state refused; last state kept"
