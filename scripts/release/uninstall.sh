#!/usr/bin/env bash
# Takes back a per-user install of Copper Lantern: exactly the files and folders that its
# install noted in ~/.local/share/copper-lantern/installed-files, and nothing else. The
# settings file and the usage queue (~/Kestrel Works/Deep Ledger) are never touched.
# Without that list (an install made before it was kept) it removes the bundles and the command.
set -euo pipefail

manifest="$HOME/.local/share/copper-lantern/installed-files"
removed=0

remove_file() {
  if [ -f "$1" ] || [ -L "$1" ]; then
    rm -f "$1"
    removed=$((removed + 1))
    case "$1" in
      */"Copper Lantern.lv2"/* | */"Copper Lantern.vst3"/*) ;; # the bundle is named once, below
      *) echo "Removed: $1" ;;
    esac
  fi
}

# Folders go deepest first, and only once empty: a file of the user's inside one keeps it.
remove_folder() {
  if [ -d "$1" ] && rmdir "$1" 2>/dev/null; then
    case "$1" in
      *"/Copper Lantern.lv2" | *"/Copper Lantern.vst3") echo "Removed: $1" ;;
    esac
  fi
}

if [ -f "$manifest" ]; then
  folders=()
  while IFS= read -r line; do
    case "$line" in
      "f "*) remove_file "${line#f }" ;;
      "d "*) folders+=("${line#d }") ;;
    esac
  done <"$manifest"
  while IFS= read -r folder; do
    [ -n "$folder" ] && remove_folder "$folder"
  done < <(printf '%s\n' "${folders[@]}" | sort -r)
else
  for bundle in "$HOME/.lv2/Copper Lantern.lv2" "$HOME/.vst3/Copper Lantern.vst3"; do
    if [ -d "$bundle" ]; then rm -rf "$bundle"; echo "Removed: $bundle"; removed=$((removed + 1)); fi
  done
  remove_file "$HOME/.local/bin/copper-lantern"
fi

[ "$removed" -gt 0 ] || echo "Nothing of Copper Lantern was installed in $HOME."
