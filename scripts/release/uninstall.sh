#!/usr/bin/env bash
# Takes back a per-user install of Copper Lantern: exactly the files and folders that its
# install noted in ~/.local/share/copper-lantern/installed-files, and nothing else. The
# settings file and the usage queue (~/Kestrel Works/Deep Ledger) are never touched.
# Without that list (an install made before it was kept) it removes the bundles and the command.
# An enabled live service is disabled and stopped first, unless --keep-service is given.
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
  # An enabled service would leave systemd a link to a unit that is gone, and a running one a
  # command whose file is; only the user manager's own copy of this unit counts (not a system
  # install's, nor another home's). A reinstall (install.sh) keeps it as the user set it.
  unit_file="$(sed -n 's|^f \(.*/systemd/user/copper-lantern-live\.service\)$|\1|p' "$manifest")"
  if [ -n "$unit_file" ] && [ "${1:-}" != --keep-service ] && command -v systemctl >/dev/null \
    && [ "$(systemctl --user show -P FragmentPath copper-lantern-live.service 2>/dev/null)" = "$unit_file" ]; then
    if systemctl --user is-enabled --quiet copper-lantern-live.service || systemctl --user is-active --quiet copper-lantern-live.service; then
      systemctl --user disable --now copper-lantern-live.service && echo "Stopped and disabled: copper-lantern-live.service"
    fi
  fi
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
