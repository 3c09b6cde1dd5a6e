#!/usr/bin/env bash
# Each built module's editor in the headless host, which sets a content scale of 2
# (the VST3 view's content scale, the LV2 UI's scale option): the host's view of the
# editor and the plug-in's X window measure 1280 x 560, and a real X click at the
# scaled position of the SYS gear opens the system panel. The VST3 window open on a
# desktop rescaled from 1x to 2x follows it. Then 200 % chosen from the VST3 window's
# menu at no host scale: the host is told, and its view grows to 1280 x 560.
# usage: editor-scaled-in-host.sh <copper-lantern-host> <vst3 bundle> <lv2 bundle>
set -euo pipefail
source "$(dirname "$0")/session.sh"

host="$1"; vst3="$2"; lv2="$3"
start_display 1600x900
export KSW_STATS_OFF=1 # no usage-data notice over the window

# The colour of one pixel of a window, as #RRGGBB.
pixel() { import -window "$1" -crop "1x1+$2+$3" +repage -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -n 1 | grep .; }

# The rules under the header and over the footer (rows 57 and 246 of the layout) on two rows
# each, at both ends: the whole window shows the editor at 2x, not clipped by a host frame
# that has yet to grow.
drawn_at_2x() {
  local x y
  for x in 10 1270; do
    for y in 114 115 492 493; do
      [ "$(pixel "$1" "$x" "$y")" = "#2A2C30" ] || return 1
    done
    [ "$(pixel "$1" "$x" 113)" != "#2A2C30" ] || return 1
  done
}

panel_shown() { [ "$(pixel "$1" 584 300)" = "#69AFBF" ]; }

# The host's window, once it shows.
host_window() { settled xdotool search --name "^Copper Lantern$" | head -n 1; }

# The deepest window of that size (1280x560 unless given) inside the host's window: the plug-in's own.
plugin_window() {
  local outer size="${1:-1280x560}"
  outer="$(host_window)" || return 1
  xwininfo -tree -id "$outer" | awk -v size=" $size+" 'index($0, size) { id = $1 } END { if (id) print id; else exit 1 }'
}

# True when the window that holds the plug-in's own one has its size (WIDTHxHEIGHT).
frame_fits() {
  local plugin parent
  plugin="$(plugin_window "$1")" || return 1
  parent="$(xwininfo -children -id "$plugin" | awk '/Parent window id:/ { print $4 }')"
  xwininfo -id "$parent" | grep -q -- "-geometry $1+"
}

# Opens the editor in the host, held open until "$hold" goes; sets pid and window (the
# plug-in's own window, which must show at the given size).
# usage: open_editor NAME BUNDLE SIZE PLACEHOLDER [host options]
# The framework's hosts on Linux sometimes lose the plug-in's first size request: either
# the whole frame keeps its 128 x 128 placeholder (PLACEHOLDER at the host's scale), or,
# for LV2, the inner window that embeds the plug-in's keeps the size before the scale while
# the rest of the frame grows. Then the editor opens again.
open_editor() {
  local name="$1" bundle="$2" size="$3" placeholder="$4" attempt
  shift 4
  log="$SESSION_DIR/$name.log"; hold="$SESSION_DIR/hold-$name"
  for attempt in 1 2 3; do
    touch "$hold"
    timeout 60 "$host" editor "$bundle" --hold-while "$hold" "$@" >"$log" 2>&1 &
    pid=$!
    SESSION_PIDS+=("$pid")
    wait_for 20 host_window || fail "$name: no host window"
    if wait_for 10 plugin_window "$size"; then
      wait_for 5 frame_fits "$size" && break
    else
      xwininfo -tree -id "$(host_window)" | grep -q " $placeholder+" || fail "$name: no $size plug-in window"
    fi
    rm "$hold"
    wait "$pid" || true
    wait_for 10 window_gone "Copper Lantern" || fail "$name: the host did not close"
  done
  window="$(settled plugin_window "$size")" && frame_fits "$size" \
    || fail "$name: no $size plug-in window in a frame of its size in $attempt tries"
}

check_scaled_editor() {
  local name="$1" bundle="$2"
  open_editor "$name" "$bundle" 1280x560 256x256 --scale 2

  # Drawn at 2x: the header rule, row 57 of the layout, on rows 114 and 115. The panel's
  # left frame, at x 292 of the layout, is accent only once SYS is on.
  wait_for 10 drawn_at_2x "$window" || fail "$name: the window does not show the editor at 2x"
  ! panel_shown "$window" || fail "$name: the panel shows before any click"

  # The gear is centred at (615, 29) in the layout.
  xdotool mousemove --window "$window" 1230 58 click 1
  wait_for 10 panel_shown "$window" \
    || fail "$name: a click on the scaled gear did not open the panel (frame pixel $(pixel "$window" 584 300))"

  rm "$hold"
  wait "$pid" || fail "$name: the host failed"
  grep -qx "view size: 1280x560 in 1 cycles" "$log" || fail "$name: the host's view is not 1280x560"
  grep -Eq "^window size: (.*\+)?1280x560(\+.*)? in 1 cycles$" "$log" || fail "$name: the plug-in's window is not 1280x560"
  grep -qx "other X errors: 0" "$log" || fail "$name: X errors"
  echo "$name: $(tr '\n' ' ' <"$log")"
}

check_scaled_editor vst3 "$vst3"
check_scaled_editor lv2 "$lv2"

# The desktop rescaled through its X settings while the VST3 window is open (xsettingsd
# reloads its file on a hangup): the window follows, and the host is told.
settings="$SESSION_DIR/xsettingsd.conf"
printf 'Gdk/WindowScalingFactor 1\nXft/DPI 98304\n' >"$settings"
xsettingsd -c "$settings" >"$SESSION_DIR/xsettingsd.log" 2>&1 &
settings_pid=$!
SESSION_PIDS+=("$settings_pid")
wait_for 10 sh -c "dump_xsettings | grep -q 'Xft/DPI *98304'" || fail "xsettingsd did not start"
open_editor live "$vst3" 640x280 128x128
printf 'Gdk/WindowScalingFactor 2\nXft/DPI 196608\n' >"$settings"
kill -HUP "$settings_pid"
wait_for 10 plugin_window 1280x560 || fail "live: the open window did not follow the desktop to 2x"
window="$(settled plugin_window 1280x560)" || fail "live: the plug-in window vanished"
wait_for 10 drawn_at_2x "$window" || fail "live: the rescaled window does not show the editor at 2x"
rm "$hold"
wait "$pid" || fail "live: the host failed"
grep -qx "view size: 1280x560 in 1 cycles" "$log" || fail "live: the host's view did not follow the desktop"
echo "live: $(tr '\n' ' ' <"$log")"
kill "$settings_pid"
wait "$settings_pid" 2>/dev/null || true

# The menu opens where the window is right-clicked (the header's background); "200 %" is its
# fifth row, under the "UI size" heading.
menu_shown() { [ "$(pixel "$1" 330 100)" = "#323E44" ]; }
drawn_at_1x() { [ "$(pixel "$1" 10 57)" = "#2A2C30" ]; }

open_editor choice "$vst3" 640x280 128x128
# The header rule on row 57: the editor is drawn at 1x.
wait_for 10 drawn_at_1x "$window" || fail "choice: the window does not show the editor"
xdotool mousemove --window "$window" 300 20 click 3
wait_for 10 menu_shown "$window" || fail "choice: no UI size menu on a right click"
xdotool mousemove --window "$window" 340 133 click 1
wait_for 10 plugin_window 1280x560 || fail "choice: 200 % did not resize the plug-in's window"
rm "$hold"
wait "$pid" || fail "choice: the host failed"
grep -qx "view size: 1280x560 in 1 cycles" "$log" || fail "choice: the host's view did not follow 200 %"
echo "choice: $(tr '\n' ' ' <"$log")"
