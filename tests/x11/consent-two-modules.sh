#!/usr/bin/env bash
# The VST3 and the LV2 module loaded in one host process share one settings file. After
# OPT OUT in the VST3 editor, the LV2 module keeps that choice: its own OK keeps sharing
# off, and a new LV2 instance records nothing.
# usage: consent-two-modules.sh <copper-lantern-host> <vst3 bundle> <lv2 bundle> <event_server.py>
set -euo pipefail
source "$(dirname "$0")/session.sh"

host="$1"; vst3="$2"; lv2="$3"; event_server="$4"
start_display

server_dir="$SESSION_DIR/server"
mkdir -p "$server_dir"
python3 "$event_server" "$server_dir" >"$SESSION_DIR/server.log" 2>&1 &
SESSION_PIDS+=($!)
wait_for 10 test -s "$server_dir/port" || fail "events server did not start"
export KSW_EVENTS_URL="http://127.0.0.1:$(cat "$server_dir/port")/api/v1/events"
export KSW_FORCE_CONSENT=1 # the notice shows at once in every editor

folder="$HOME/Kestrel Works/Deep Ledger"
settings="$folder/Deep Ledger.settings"
queue="$folder/usage-queue-copper-lantern.dat"

mkfifo "$SESSION_DIR/commands"
"$host" windows "$vst3" <"$SESSION_DIR/commands" >"$SESSION_DIR/host.log" 2>&1 &
host_pid=$!
SESSION_PIDS+=("$host_pid")
exec 4>"$SESSION_DIR/commands"

ready_lines() { grep -c '^ready$' "$SESSION_DIR/host.log" || true; }
wait_ready() {
  local count="$1" tries=150
  until [ "$(ready_lines)" -ge "$count" ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] && kill -0 "$host_pid" 2>/dev/null || fail "host did not finish command $count"
    sleep 0.2
  done
}

# Clicks at a point of the editor in window "Copper Lantern <n>" once it shows at 640 x 280.
click() {
  local window
  window="$(xdotool search --sync --onlyvisible --name "^Copper Lantern $1\$" | head -n 1)"
  wait_for 10 sh -c "xdotool getwindowgeometry '$window' | grep -q 'Geometry: 640x280'" || fail "window $1 never showed at 640x280"
  xdotool mousemove --window "$window" "$2" "$3" click 1
}
readonly OPT_OUT_X=422 OK_X=520 BUTTON_Y=203 # the notice's buttons in the 640 x 280 editor

stored_sharing() { grep -o '<VALUE name="shareUsageStats" val="[^"]*"' "$settings" | sed 's/.*val="//; s/"$//'; }
requests() { [ -f "$server_dir/requests.jsonl" ] && wc -l <"$server_dir/requests.jsonl" || echo 0; }

wait_ready 1
echo "open $lv2" >&4
wait_ready 2
wait_for 10 test -f "$queue" || fail "the two launches were not queued"

click 1 "$OPT_OUT_X" "$BUTTON_Y"
wait_for 10 sh -c "[ \"\$(wc -l <'$server_dir/requests.jsonl')\" -eq 1 ] && [ ! -f '$queue' ]" || fail "the opt-out was not sent"
[ "$(stored_sharing)" = "0" ] || fail "the opt-out was not stored"
grep -q 'opt_out' "$server_dir/requests.jsonl" && ! grep -q 'plugin_launched' "$server_dir/requests.jsonl" \
  || fail "the request was not the opt-out alone"

# OK in the LV2 editor stores its acknowledgement: a new file moved into place.
before="$(stat -c %i "$settings")"
click 2 "$OK_X" "$BUTTON_Y"
wait_for 10 sh -c "[ \"\$(stat -c %i '$settings')\" != '$before' ]" || fail "the LV2 editor's OK stored nothing"
[ "$(stored_sharing)" = "0" ] || fail "the LV2 module's save turned sharing back on"

# A new LV2 instance's editor would record its launch if the module still thought sharing on.
echo "open $lv2" >&4
wait_ready 3
[ ! -f "$queue" ] || fail "the LV2 module recorded an event after the opt-out"
[ "$(requests)" -eq 1 ] || fail "something was sent after the opt-out"

echo quit >&4
wait "$host_pid" || fail "host failed"
echo "opt-out in the VST3 module held in the LV2 module"
