#!/usr/bin/env bash
# The desktop app asks about usage data as the modules do: on a fresh install the notice shows in
# its window and nothing leaves; OK there delivers its launch, whose record names "Standalone" as
# the host. No JACK server runs here, so the app plays through ALSA.
# usage: desktop-app-consent.sh <app> <event_server.py>
set -euo pipefail
source "$(dirname "$0")/consent-session.sh"

app="$1"
bar_height=32

export KSW_FORCE_CONSENT=1 # the notice shows at once
start_display
start_events_server "$2"

"$app" >"$SESSION_DIR/app.log" 2>&1 &
app_pid=$!
SESSION_PIDS+=("$app_pid")
app_window() { xdotool search --onlyvisible --name "^Copper Lantern$" | head -n 1; }
wait_for 20 app_window || fail "no window named Copper Lantern"
wait_for 10 test -f "$queue" || fail "the app's launch was not queued"
[ "$(requests)" -eq 0 ] || fail "a record left before the notice was answered"

window="$(app_window)"
# The notice fades in: its buttons take clicks once it stands still.
wait_until_still "$window" 30 || fail "the app's window never stopped changing"
xdotool windowactivate --sync "$window" mousemove --window "$window" "$OK_X" "$((BUTTON_Y + bar_height))" click 1
# The hosts named by the delivered launch records.
launch_hosts() {
  python3 -c '
import json, sys
for line in open(sys.argv[1]):
    body = json.loads(json.loads(line)["body"])
    for record in body if isinstance(body, list) else body.get("events", [body]):
        if record.get("event") == "plugin_launched":
            print(record.get("daw"))' "$server_dir/requests.jsonl"
}
wait_for 10 sh -c "[ -s '$server_dir/requests.jsonl' ]" || fail "OK in the app's notice delivered nothing"
[ "$(launch_hosts)" = Standalone ] || fail "the delivered launches name the hosts \"$(launch_hosts)\", not Standalone alone"

xdotool windowactivate --sync "$window" key alt+F4
wait_for 10 sh -c "! kill -0 $app_pid 2>/dev/null" || fail "closing the window did not quit the app"
wait "$app_pid" || fail "the app quit with status $?"
# With no JACK server running it took ALSA.
grep -q 'deviceType="ALSA"' "$HOME/.config/copper-lantern/desktop-app.settings" || fail "with no JACK server the app did not choose ALSA"
echo "desktop app: the notice held its launch; OK delivered it, named Standalone"
