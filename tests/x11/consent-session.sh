# Sourced by the consent tests: a private display, a local events server, and the headless
# host with the VST3 module open in window "Copper Lantern 1", taking further commands on fd 4
# (or the server alone, for the desktop app).
# usage (of the test): <test>.sh <copper-lantern-host> <vst3 bundle> <lv2 bundle> <event_server.py>
source "$(dirname "${BASH_SOURCE[0]}")/session.sh"

# A local events server taking the records; the product posts to it.
start_events_server() {
  local event_server="$1"
  server_dir="$SESSION_DIR/server"
  mkdir -p "$server_dir"
  python3 "$event_server" "$server_dir" >"$SESSION_DIR/server.log" 2>&1 &
  SESSION_PIDS+=($!)
  wait_for 10 test -s "$server_dir/port" || fail "events server did not start"
  export KSW_EVENTS_URL="http://127.0.0.1:$(cat "$server_dir/port")/api/v1/events"

  folder="$HOME/Kestrel Works/Deep Ledger"
  settings="$folder/Deep Ledger.settings"
  queue="$folder/usage-queue-copper-lantern.dat"
}

start_consent_session() {
  host="$1"; vst3="$2"; lv2="$3"
  start_display
  start_events_server "$4"

  mkfifo "$SESSION_DIR/commands"
  "$host" windows "$vst3" <"$SESSION_DIR/commands" >"$SESSION_DIR/host.log" 2>&1 &
  host_pid=$!
  SESSION_PIDS+=("$host_pid")
  exec 4>"$SESSION_DIR/commands"
}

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
# The window gets the focus first, as a user's pointer would give it: in a window without the
# focus, a press that arrives in the same instant as the pointer is sometimes lost by the
# framework's hosting of an LV2 editor (up to one click in three here).
click() {
  local window
  window="$(xdotool search --sync --onlyvisible --name "^Copper Lantern $1\$" | head -n 1)"
  wait_for 10 sh -c "xdotool getwindowgeometry '$window' | grep -q 'Geometry: 640x280'" || fail "window $1 never showed at 640x280"
  xdotool windowactivate --sync "$window" mousemove --window "$window" "$2" "$3" click 1
}
readonly OPT_OUT_X=422 OK_X=520 BUTTON_Y=203 # the notice's buttons in the 640 x 280 editor

stored_sharing() { grep -o '<VALUE name="shareUsageStats" val="[^"]*"' "$settings" | sed 's/.*val="//; s/"$//'; }
requests() { [ -f "$server_dir/requests.jsonl" ] && wc -l <"$server_dir/requests.jsonl" || echo 0; }

