#!/usr/bin/env bash
# Installs a Copper Lantern tree laid out as a system install (lib/lv2, lib/vst3, bin, share)
# for the current user: the bundles into ~/.lv2 and ~/.vst3, the live command's user service
# into ~/.local/share/systemd/user, the rest under ~/.local. Notes
# every file it puts in place, and every folder it had to make, in
# ~/.local/share/copper-lantern/installed-files, so that uninstall.sh beside it takes back exactly those.
#   install.sh [TREE]   (default: the folder this script is in, as in a release archive)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
tree="$(cd "${1:-$here}" && pwd)"
manifest_dir="$HOME/.local/share/copper-lantern"
manifest="$manifest_dir/installed-files"

for part in "lib/lv2/Copper Lantern.lv2" "lib/vst3/Copper Lantern.vst3" bin/copper-lantern bin/copper-lantern-app \
  share/applications/copper-lantern.desktop share/icons/hicolor/scalable/apps/copper-lantern.svg; do
  [ -e "$tree/$part" ] || { echo "install: $tree has no $part" >&2; exit 1; }
done

# A repeated install first takes the previous one back, so nothing stale stays behind.
if [ -f "$manifest" ]; then
  "$here/uninstall.sh" --keep-service >/dev/null
fi

made=() # folders this install made, outermost first
make_folder() {
  local folder="$1" missing=()
  while [ ! -d "$folder" ]; do
    missing=("$folder" "${missing[@]}")
    folder="$(dirname "$folder")"
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    mkdir -p "${missing[-1]}"
    made+=("${missing[@]}")
  fi
}

entries=()
# Copies one file or folder of the tree to a folder, noting what it put there.
place() {
  local from="$tree/$1" to="$2" target
  make_folder "$to"
  target="$to/$(basename "$from")"
  cp -R "$from" "$target"
  while IFS= read -r -d '' path; do
    if [ -d "$path" ]; then entries+=("d $path"); else entries+=("f $path"); fi
  done < <(find "$target" -print0)
  echo "Installed: $target"
}

place "lib/lv2/Copper Lantern.lv2" "$HOME/.lv2"
place "lib/vst3/Copper Lantern.vst3" "$HOME/.vst3"
place bin/copper-lantern "$HOME/.local/bin"
place bin/copper-lantern-app "$HOME/.local/bin"
place share/icons/hicolor/scalable/apps/copper-lantern.svg "$HOME/.local/share/icons/hicolor/scalable/apps"
place share/applications/copper-lantern.desktop "$HOME/.local/share/applications"
# Menus start the app without the user's PATH: the entry names it by its full path.
sed -i "s|^Exec=copper-lantern-app\$|Exec=$HOME/.local/bin/copper-lantern-app|" "$HOME/.local/share/applications/copper-lantern.desktop"
for page in "$tree"/share/man/man1/copper-lantern*.1*; do
  [ -e "$page" ] && place "share/man/man1/$(basename "$page")" "$HOME/.local/share/man/man1"
done
[ -d "$tree/share/doc/copper-lantern" ] && place share/doc/copper-lantern "$HOME/.local/share/doc"
# The live command's user service goes where systemd looks for units installed in a home, and
# runs the command from its place here (%h is the home folder to systemd).
unit=lib/systemd/user/copper-lantern-live.service
if [ -f "$tree/$unit" ]; then
  units="${XDG_DATA_HOME:-$HOME/.local/share}/systemd/user"
  place "$unit" "$units"
  sed -i 's|^ExecStart=.*/bin/copper-lantern live |ExecStart=%h/.local/bin/copper-lantern live |' "$units/copper-lantern-live.service"
  grep -q '^ExecStart=%h/.local/bin/copper-lantern ' "$units/copper-lantern-live.service" \
    || { echo "install: $tree/$unit does not run copper-lantern live" >&2; exit 1; }
fi

make_folder "$manifest_dir"
{
  for folder in "${made[@]}"; do echo "d $folder"; done
  printf '%s\n' "${entries[@]}"
  echo "f $manifest"
} >"$manifest"

case ":$PATH:" in
  *":$HOME/.local/bin:"*) ;;
  *) echo "Note: $HOME/.local/bin is not on your PATH. Add it, for example:"
     echo "  echo 'export PATH=\"\$HOME/.local/bin:\$PATH\"' >> ~/.bashrc" ;;
esac
