# Sourced by the X11 tests. Starts private servers for one test and stops them
# (newest first) when the test exits, whether it passed or not.

SESSION_PIDS=()
SESSION_DIR="$(mktemp -d)"
export HOME="$SESSION_DIR"

stop_session() {
  local i
  for ((i = ${#SESSION_PIDS[@]} - 1; i >= 0; i--)); do
    kill "${SESSION_PIDS[i]}" 2>/dev/null || true
    wait "${SESSION_PIDS[i]}" 2>/dev/null || true
  done
  rm -rf "$SESSION_DIR"
}
trap stop_session EXIT

fail() {
  echo "FAIL: $*" >&2
  for log in "$SESSION_DIR"/*.log; do
    [ -s "$log" ] && { echo "--- $(basename "$log")" >&2; tail -n 40 "$log" >&2; }
  done
  exit 1
}

# Runs "$@" every 0.2 s until it succeeds or the seconds run out.
wait_for() {
  local seconds="$1"; shift
  local tries=$((seconds * 5))
  until "$@" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.2
  done
}

# Xvfb on a free display number, with openbox so the window-manager atoms exist.
# Display numbers are shared with every other X server on the machine, so when
# either server does not come up the pair is replaced by a fresh one.
# usage: start_display [WIDTHxHEIGHT]   (the screen, 1280x800 unless given)
start_display() {
  local number_file="$SESSION_DIR/display" screen="${1:-1280x800}" attempt xvfb_pid openbox_pid
  for attempt in 1 2 3; do
    rm -f "$number_file"
    Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$number_file" >"$SESSION_DIR/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if wait_for 10 test -s "$number_file"; then
      export DISPLAY=":$(cat "$number_file")"
      openbox >"$SESSION_DIR/openbox.log" 2>&1 &
      openbox_pid=$!
      if wait_for 10 sh -c "kill -0 $openbox_pid && xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"; then
        SESSION_PIDS+=("$xvfb_pid" "$openbox_pid")
        return 0
      fi
      kill "$openbox_pid" 2>/dev/null || true
      wait "$openbox_pid" 2>/dev/null || true
    fi
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  done
  fail "Xvfb with openbox did not start"
}

# jackd with the dummy driver under a server name of its own.
start_jack() {
  export JACK_DEFAULT_SERVER="copper-lantern-test-$$"
  jackd --no-realtime -d dummy -r 48000 -p 256 >"$SESSION_DIR/jackd.log" 2>&1 &
  SESSION_PIDS+=($!)
  wait_for 10 jack_lsp || fail "jackd did not start"
}

# Prints the first non-empty answer of a query of the X server, asking again for up to 5 s:
# xdotool and xwininfo give up when a window vanishes while they walk the tree.
settled() {
  local out tries=25
  until out="$("$@" 2>/dev/null)" && [ -n "$out" ]; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.2
  done
  echo "$out"
}

# True once the X server answers and shows no window with that exact name.
window_gone() {
  local tree
  tree="$(xwininfo -root -tree 2>/dev/null)" || return 1
  ! grep -qF "\"$1\"" <<<"$tree"
}

# Waits until a window's picture has held still for a second (5 captures 0.2 s apart): a
# program still starting, slow under the sanitizers, can drop a click that comes first.
# usage: wait_until_still WINDOW SECONDS
wait_until_still() {
  local window="$1" seconds="$2" still=0 tries
  tries=$((seconds * 5))
  rm -f "$SESSION_DIR/still-previous.png"
  while [ "$tries" -gt 0 ]; do
    import -window "$window" "$SESSION_DIR/still.png" 2>/dev/null || true
    if [ -f "$SESSION_DIR/still-previous.png" ] \
      && [ "$(compare -metric AE "$SESSION_DIR/still.png" "$SESSION_DIR/still-previous.png" null: 2>&1)" = 0 ]; then
      still=$((still + 1))
      [ "$still" -ge 5 ] && return 0
    else
      still=0
    fi
    cp "$SESSION_DIR/still.png" "$SESSION_DIR/still-previous.png" 2>/dev/null || true
    tries=$((tries - 1))
    sleep 0.2
  done
  return 1
}
