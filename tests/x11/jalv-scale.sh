#!/usr/bin/env bash
# The LV2 editor in jalv on desktops scaled 1, 1.5 and 2 through their X settings
# (served by xsettingsd, as a desktop session does): the plug-in's own X window
# measures 640s x 280s, and a screenshot of it is the editor's offscreen render at
# that scale within a small tolerance, far from the 1x render enlarged.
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

check_scale() {
  local scale="$1" window_scaling="$2" xft_dpi="$3"
  local width height limit window plugin shot reference jalv_pid settings_pid
  width="$(awk -v s="$scale" 'BEGIN { printf "%d", 640 * s + 0.5 }')"
  height="$(awk -v s="$scale" 'BEGIN { printf "%d", 280 * s + 0.5 }')"
  limit=$((width * height / 500)) # 0.2 % of the pixels
  reference="$refs/editor-scale-$scale.png"
  shot="$SESSION_DIR/shot-$scale.png"
  [ -s "$reference" ] || fail "no offscreen render at scale $scale"

  printf 'Gdk/WindowScalingFactor %s\nXft/DPI %s\n' "$window_scaling" "$xft_dpi" >"$SESSION_DIR/xsettingsd-$scale.conf"
  xsettingsd -c "$SESSION_DIR/xsettingsd-$scale.conf" >"$SESSION_DIR/xsettingsd-$scale.log" 2>&1 &
  settings_pid=$!
  SESSION_PIDS+=("$settings_pid")
  wait_for 10 sh -c "dump_xsettings | grep -q 'Xft/DPI *$xft_dpi'" || fail "xsettingsd did not serve scale $scale"

  LV2_PATH="$(dirname "$bundle")" jalv.gtk3 --no-menu "$uri" >"$SESSION_DIR/jalv-$scale.log" 2>&1 &
  jalv_pid=$!
  SESSION_PIDS+=("$jalv_pid")
  wait_for 20 jalv_window || fail "no jalv window at scale $scale"
  window="$(settled jalv_window)" || fail "the jalv window vanished at scale $scale"
  wait_for 10 plugin_window "$window" "${width}x${height}" \
    || fail "no ${width}x${height} plug-in window at scale $scale: $(xwininfo -tree -id "$window" | grep -o '[0-9]*x[0-9]*+' | tr '\n' ' ')"
  plugin="$(settled plugin_window "$window" "${width}x${height}")" || fail "the plug-in window vanished at scale $scale"

  # The pointer away from the window, so no control is drawn hovered.
  xdotool mousemove 2890 1490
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

  kill "$jalv_pid" "$settings_pid"
  wait "$jalv_pid" "$settings_pid" 2>/dev/null || true
  wait_for 10 window_gone "Copper Lantern" || fail "jalv did not close at scale $scale"
}

check_scale 1 1 98304
check_scale 1.5 1 147456
check_scale 2 2 196608
