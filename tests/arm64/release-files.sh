#!/usr/bin/env bash
# The arm64 release files as a user gets them (scripts/package.sh --arch arm64 has already failed
# on any lintian error or warning): the .deb holds the amd64 package's files with the VST3 binary
# under Contents/aarch64-linux, it is for arm64 and depends on arm64 libraries only, the archive
# has its VST3 binary there too and the live command's user service, and every binary in both is
# built for arm64.
# usage: release-files.sh <dist dir> <version>
set -euo pipefail
source "$(dirname "$0")/release.sh"
source "$(dirname "$0")/../install/package-files.sh"

check_package_files "$deb" arm64 aarch64

# dpkg-shlibdeps read the arm64 binaries: each package it named, or one of its alternatives
# ("libjack-jackd2-0 | libjack-0.125"), ships here for arm64.
depends="$(dpkg-deb -f "$deb" Depends)"
while IFS= read -r dependency; do
  installed=no
  for package in $(sed 's/ *([^)]*)//g; s/|/ /g' <<<"$dependency"); do
    if dpkg-query -W -f='${Status}' "$package:arm64" 2>/dev/null | grep -q "install ok installed"; then
      installed=yes
      break
    fi
  done
  [ "$installed" = yes ] || fail "Depends names$dependency, none of it an arm64 package installed here: $depends"
done < <(tr ',' '\n' <<<"$depends")
grep -q 'libstdc++6' <<<"$depends" || fail "Depends lacks the C++ library the binaries link: $depends"

root="$SESSION_DIR/root"
dpkg-deb -x "$deb" "$root"
expect_aarch64 "$root/usr/bin/copper-lantern" "$root/usr/lib/lv2/Copper Lantern.lv2/libCopper Lantern.so" \
  "$root/usr/lib/vst3/Copper Lantern.vst3/Contents/aarch64-linux/Copper Lantern.so"

expect_aarch64 "$unpacked/bin/copper-lantern" "$unpacked/lib/lv2/Copper Lantern.lv2/libCopper Lantern.so" \
  "$unpacked/lib/vst3/Copper Lantern.vst3/Contents/aarch64-linux/Copper Lantern.so"
[ -x "$unpacked/install.sh" ] && [ -x "$unpacked/uninstall.sh" ] || fail "the archive lacks install.sh or uninstall.sh"
# The user service, which install.sh points at the installed command.
grep -q '^ExecStart=.*/bin/copper-lantern live ' "$unpacked/lib/systemd/user/copper-lantern-live.service" \
  || fail "the archive has no user service running copper-lantern live"

echo "arm64 .deb and archive: the expected files, built for arm64, depending on arm64 libraries"
