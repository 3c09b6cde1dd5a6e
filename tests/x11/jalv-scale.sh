#!/usr/bin/env bash
# The LV2 editor in jalv on desktops scaled 1, 1.5 and 2 through their X settings
# (served by xsettingsd, as a desktop session does): the plug-in's own X window
# measures 640s x 280s, and a screenshot of it is the editor's offscreen render at
# that scale within a small tolerance, far from the 1x render enlarged; an open window
# follows the desktop when it is rescaled. Then the user's UI size: 200 % chosen from
# the window's menu on a 1x desktop resizes jalv's window through ui:resize, is stored,
# and the next jalv opens at that size.
# usage: jalv-scale.sh <lv2 bundle> <plug-in URI> <gui_tests>
set -euo pipefail
source "$(dirname "$0")/session.sh"

bundle="$(realpath "$1")"; uri="$2"; gui_tests="$3"
start_jack
# GTK at scale 2 counts the plug-in's pixels as its own points and reserves twice them.
start_display 2900x1500
export KSW_STATS_OFF=1 # no usage-data notice over the window

refs="$SESSION_DIR/refs"
mkdir -p "$refs"
# The offscreen renders, and the UI size menu, which the framework can show only on a display.
COPPER_LANTERN_PICTURES="$refs" "$gui_tests" --gtest_filter='ScaledRender.*:UiScaleFixture.RightClick*' \
  >"$SESSION_DIR/render.log" 2>&1 || fail "the offscreen renders or the menu case failed"
grep -q "PASSED.* 2 tests" "$SESSION_DIR/render.log" && ! grep -q "SKIPPED" "$SESSION_DIR/render.log" \
  || fail "the offscreen renders or the menu case did not run"

# Pixels differing by more than the fuzz between two pictures of the same size.
differing() { compare -metric AE -fuzz 6% "$1" "$2" null: 2>&1 >/dev/null | cut -d' ' -f1 || true; }

jalv_window() { xdotool search --name "^Copper Lantern$" | head -n 1 | grep .; }

# The deepest window of exactly that size under the jalv window: the plug-in's own.
plugin_window() { xwininfo -tree -id "$1" | awk -v size=" $2+" 'index($0, size) { id = $1 } END { if (id) print id; else exit 1 }'; }

screenshot_matches() {
  local window="$1" reference="$2" shot="$3" limit="$4"
  import -window "$window" "png:$shot" 2>/dev/null || return 1
  [ "$(differing "$shot" "$reference")" -le "$limit" ]
}

# Serves the desktop's X settings and starts jalv; sets window (jalv's) and plugin (the
# plug-in's own window, which must reach the given size).
start_jalv() {
  local name="$1" window_scaling="$2" xft_dpi="$3" size="$4"
  printf 'Gdk/WindowScalingFactor %s\nXft/DPI %s\n' "$window_scaling" "$xft_dpi" >"$SESSION_DIR/xsettingsd-$name.conf"
  xsettingsd -c "$SESSION_DIR/xsettingsd-$name.conf" >"$SESSION_DIR/xsettingsd-$name.log" 2>&1 &
  settings_pid=$!
  SESSION_PIDS+=("$settings_pid")
  wait_for 10 sh -c "dump_xsettings | grep -q 'Xft/DPI *$xft_dpi'" || fail "xsettingsd did not serve $name"

  LV2_PATH="$(dirname "$bundle")" jalv.gtk3 --no-menu "$uri" >"$SESSION_DIR/jalv-$name.log" 2>&1 &
  jalv_pid=$!
  SESSION_PIDS+=("$jalv_pid")
  wait_for 20 jalv_window || fail "no jalv window ($name)"
  window="$(settled jalv_window)" || fail "the jalv window vanished ($name)"
  wait_for 10 plugin_window "$window" "$size" \
    || fail "no $size plug-in window ($name): $(xwininfo -tree -id "$window" | grep -o '[0-9]*x[0-9]*+' | tr '\n' ' ')"
  plugin="$(settled plugin_window "$window" "$size")" || fail "the plug-in window vanished ($name)"
  # The pointer away from the window, so no control is drawn hovered.
  xdotool mousemove 2890 1490
}

stop_jalv() {
  kill "$jalv_pid" "$settings_pid"
  wait "$jalv_pid" "$settings_pid" 2>/dev/null || true
  wait_for 10 window_gone "Copper Lantern" || fail "jalv did not close"
}

check_scale() {
  local scale="$1" window_scaling="$2" xft_dpi="$3"
  local width height limit shot reference
  width="$(awk -v s="$scale" 'BEGIN { printf "%d", 640 * s + 0.5 }')"
  height="$(awk -v s="$scale" 'BEGIN { printf "%d", 280 * s + 0.5 }')"
  limit=$((width * height / 500)) # 0.2 % of the pixels
  reference="$refs/editor-scale-$scale.png"
  shot="$SESSION_DIR/shot-$scale.png"
  [ -s "$reference" ] || fail "no offscreen render at scale $scale"

  start_jalv "$scale" "$window_scaling" "$xft_dpi" "${width}x${height}"

  wait_for 10 screenshot_matches "$plugin" "$reference" "$shot" "$limit" \
    || fail "the window at scale $scale differs from the offscreen render in $(differing "$shot" "$reference") pixels (limit $limit)"

  local same enlarged closest
  same="$(differing "$shot" "$reference")"
  if [ "$scale" != 1 ]; then
    # The 1x render enlarged smoothly and as blocks: the window must be far from both.
    closest=$((width * height))
    for filter in Mitchell Point; do
      convert "$refs/editor-scale-1.png" -filter "$filter" -resize "${width}x${height}!" "$SESSION_DIR/enlarged.png"
      enlarged="$(differing "$shot" "$SESSION_DIR/enlarged.png")"
      [ "$enlarged" -lt "$closest" ] && closest="$enlarged"
    done
    [ "$closest" -gt $((limit * 5)) ] || fail "the window at scale $scale is close to the 1x render enlarged ($closest pixels differ)"
    echo "scale $scale: plug-in window ${width}x${height}; $same pixels differ from the render at this scale, at least $closest from the 1x render enlarged"
  else
    echo "scale $scale: plug-in window ${width}x${height}; $same pixels differ from the render"
  fi

  stop_jalv
}

check_scale 1 1 98304
check_scale 1.5 1 147456
check_scale 2 2 196608

# The desktop rescaled while the window is open (xsettingsd reloads its file on a hangup):
# the window follows, as the host's own widgets do, and is drawn sharp at the new scale.
start_jalv "live" 1 98304 640x280
printf 'Gdk/WindowScalingFactor 1\nXft/DPI 147456\n' >"$SESSION_DIR/xsettingsd-live.conf"
kill -HUP "$settings_pid"
wait_for 10 plugin_window "$window" 960x420 || fail "the open window did not follow the desktop to scale 1.5"
plugin="$(settled plugin_window "$window" 960x420)" || fail "the plug-in window vanished (live)"
wait_for 10 screenshot_matches "$plugin" "$refs/editor-scale-1.5.png" "$SESSION_DIR/shot-live.png" $((960 * 420 / 500)) \
  || fail "the window rescaled to 1.5 differs from the render at 1.5"
stop_jalv
echo "desktop rescaled from 1 to 1.5 while the window was open: plug-in window 960x420"

# The user's choice on a 1x desktop. The menu opens where the window is right-clicked
# (here on the header's background); "200 %" is its fifth row, under the "UI size" heading.
settings_file="$HOME/Kestrel Works/Deep Ledger/Deep Ledger.settings"
menu_shown() { import -window "$plugin" -crop 1x1+330+100 +repage -depth 8 txt:- 2>/dev/null | grep -q '#323E44'; }
stores_200() { grep -q '<VALUE name="uiSize" val="200"/>' "$settings_file"; }

start_jalv "choice" 1 98304 640x280
xdotool mousemove --window "$plugin" 300 20 click 3
wait_for 10 menu_shown || fail "no UI size menu on a right click"
xdotool mousemove --window "$plugin" 340 133 click 1
wait_for 10 plugin_window "$window" 1280x560 || fail "choosing 200 % did not resize jalv's plug-in window"
wait_for 10 stores_200 || fail "the choice was not stored"
plugin="$(settled plugin_window "$window" 1280x560)" || fail "the plug-in window vanished"
xdotool mousemove 2890 1490
wait_for 10 screenshot_matches "$plugin" "$refs/editor-scale-2.png" "$SESSION_DIR/shot-choice.png" $((1280 * 560 / 500)) \
  || fail "the window at 200 % differs from the 2x render"
stop_jalv
echo "UI size 200 % chosen on a 1x desktop: plug-in window 1280x560, stored"

start_jalv "stored-choice" 1 98304 1280x560
stop_jalv
echo "the next jalv opened at the stored 200 %"
