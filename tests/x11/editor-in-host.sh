#!/usr/bin/env bash
# The editor of each built module opens in the headless host at 640 x 280, not
# resizable, again and again while a second thread keeps processing audio.
# usage: editor-in-host.sh <copper-lantern-host> <vst3 bundle> <lv2 bundle>
set -euo pipefail
source "$(dirname "$0")/session.sh"

host="$1"; vst3="$2"; lv2="$3"
start_display

check_editor() {
  local bundle="$1" cycles="$2" log="$SESSION_DIR/$3.log"
  timeout 60 "$host" editor "$bundle" --cycles "$cycles" >"$log" 2>&1 || fail "$3 editor run failed"
  grep -Eq "^window size: 640x280 in [1-9][0-9]* cycles$" "$log" || fail "$3 editor never showed at 640x280"
  # The framework's hosts on Linux sometimes lose the plug-in's first size request
  # while the plug-in hands its messages between threads, and leave their own
  # 128 x 128 frame for that cycle. Any other size is the plug-in's fault.
  if grep "^window size: " "$log" | grep -Ev "^window size: (640x280|128x128) in "; then
    fail "$3 editor showed at another size"
  fi
  grep -qx "resizable: no" "$log" || fail "$3 editor is resizable"
  grep -qx "cycles: $cycles" "$log" || fail "$3 editor did not complete $cycles cycles"
  grep -Eq "^audio blocks during the cycles: [1-9]" "$log" || fail "$3 audio stopped while the editor opened"
  echo "$3: $(tr '\n' ' ' <"$log")"
}

check_editor "$vst3" 50 vst3
check_editor "$lv2" 50 lv2
