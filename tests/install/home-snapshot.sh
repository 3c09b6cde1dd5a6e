# Sourced by the install tests.
# Every path under $HOME with its type and mode, and each file's size and modification time (a
# folder's own time changes with any entry made and removed in it); the plug-in's settings aside.
home_snapshot() {
  (cd "$HOME" && find . -path "./Kestrel Works" -prune -o -type d -printf '%p d %m\n' -o -printf '%p %y %m %s %T@\n' | sort)
}

# A home that already holds files of the user's own, in the folders an install writes to.
make_lived_in_home() {
  mkdir -p "$HOME/.lv2/Other.lv2" "$HOME/.local/bin" "$HOME/.config"
  echo "@prefix lv2: <http://lv2plug.in/ns/lv2core#> ." >"$HOME/.lv2/Other.lv2/manifest.ttl"
  printf '#!/bin/sh\n' >"$HOME/.local/bin/other-tool"
  chmod 755 "$HOME/.local/bin/other-tool"
}
