#!/usr/bin/env bash
# One real system install of the .deb that release-packages.sh built: apt installs it with only
# run-time libraries, LV2 hosts find the plug-in in /usr/lib/lv2, man finds its page, systemd
# verifies its user service in /usr/lib/systemd/user, and apt-get remove leaves none of its files
# behind. Needs root and a machine where the package is not installed already; skipped (77)
# otherwise.
# usage: system-install.sh <dist dir> <plug-in URI>
set -euo pipefail
dist="$1"; uri="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || { echo "SKIP: a system install needs root"; exit 77; }
if dpkg-query -W -f='${Status}' copper-lantern 2>/dev/null | grep "install ok installed" >/dev/null; then
  echo "SKIP: copper-lantern is installed on this machine already; this test would remove it"; exit 77
fi
deb="$(ls "$dist"/copper-lantern_*_amd64.deb)"
files="$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\.||')"

# Whatever happens, the machine is left without the package.
trap 'DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq copper-lantern >/dev/null 2>&1 || true' EXIT
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/tmp/copper-lantern-apt.log 2>&1 \
  || fail "apt-get install failed: $(tail -n 20 /tmp/copper-lantern-apt.log)"

# Only the system folders count: an empty home, and no LV2_PATH, so a per-user copy cannot answer.
scratch="$(mktemp -d)"
export HOME="$scratch"
unset LV2_PATH
lv2ls | grep -xF "$uri" >/dev/null || fail "lv2ls does not list $uri"
lv2info "$uri" | grep "file:///usr/lib/lv2/Copper%20Lantern.lv2/" >/dev/null || fail "lilv finds the plug-in elsewhere than /usr/lib/lv2: $(lv2info "$uri" | head -n 5)"
[ "$(man -w copper-lantern)" = /usr/share/man/man1/copper-lantern.1.gz ] || fail "man -w finds no system page"
[ -x /usr/bin/copper-lantern ] && /usr/bin/copper-lantern --version | grep copper-lantern >/dev/null || fail "the installed command does not run"
# The user service as a user manager reads it, with the command and the manual page it names in place.
mkdir -m 700 "$scratch/runtime"
verified="$(XDG_RUNTIME_DIR="$scratch/runtime" systemd-analyze --user verify /usr/lib/systemd/user/copper-lantern-live.service 2>&1)" \
  && [ -z "$verified" ] || fail "systemd-analyze verify: $verified"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq copper-lantern >/dev/null 2>&1 || fail "apt-get remove failed"
left=""
while IFS= read -r file; do [ -e "$file" ] && left+="$file "; done <<<"$files"
for folder in "/usr/lib/lv2/Copper Lantern.lv2" "/usr/lib/vst3/Copper Lantern.vst3" /usr/share/doc/copper-lantern; do
  [ -e "$folder" ] && left+="$folder "
done
[ -z "$left" ] || fail "apt-get remove left: $left"
rm -rf "$scratch"
echo "installed by apt, found in /usr/lib/lv2 and by man, removed without a trace"
