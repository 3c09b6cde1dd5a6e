#!/usr/bin/env bash
# The arm64 release's live client under the emulator, as a user of an arm64 machine first meets
# it: `copper-lantern live --help` names the live options and exits 0, and `copper-lantern live`
# with no JACK server running says so in one line and exits 1 at once, leaving the home as it was.
# usage: live-help.sh <unpacked release tree>
set -euo pipefail
source "$(dirname "$0")/../x11/session.sh"
command="$1/bin/copper-lantern"
[ -x "$command" ] || fail "no $command: run scripts/test.sh --arch arm64"
# Both must end on their own; the limit only keeps a hang from holding the suite.
emulate=(timeout 120 qemu-aarch64-static)

# The command links libjack, so it starts only where an arm64 one is installed (its package
# depends on one; scripts/install-deps.sh --for-arm64 installs it here).
if ! compgen -G "/usr/lib/aarch64-linux-gnu/libjack.so.0*" >/dev/null; then
  echo "skipped: no arm64 libjack installed (libjack-jackd2-0:arm64), without which the command cannot start"
  exit 77
fi

export HOME="$SESSION_DIR/home"
mkdir -p "$HOME"
# A server name of this test alone: no server of that name runs, whatever else does.
export JACK_DEFAULT_SERVER="copper-lantern-arm64-absent-$$"

# ---- live --help: exit 0, on stdout, the live options in the live section
status=0
"${emulate[@]}" "$command" live --help >"$SESSION_DIR/help.out" 2>"$SESSION_DIR/help.log" || status=$?
[ "$status" -eq 0 ] || fail "live --help exited with $status"
[ ! -s "$SESSION_DIR/help.log" ] || fail "live --help wrote to stderr: $(head -n 5 "$SESSION_DIR/help.log")"
sed -n '/^live:/,$p' "$SESSION_DIR/help.out" >"$SESSION_DIR/live-section.out"
[ -s "$SESSION_DIR/live-section.out" ] || fail "live --help has no live section: $(head -n 5 "$SESSION_DIR/help.out")"
while read -r option; do
  grep -qE -- "^ +$option( |$)" "$SESSION_DIR/live-section.out" || fail "live --help does not list \"$option\""
done <<'OPTIONS'
--state FILE
--name NAME
--in PORT
--out PORT
--no-connect
--cc CONTROL=NUMBER
--midi-channel N
--wait
-q, --quiet
OPTIONS

# ---- live with no server: one line on stderr, nothing on stdout, exit 1, without waiting
# As root, in a private /dev/shm (a mount namespace of its own): the emulated libjack finds no
# server there and makes its own metadata database, leaving alone the machine's, which this
# machine's x86-64 JACK programs share. Elsewhere, in the shared /dev/shm, whose database the
# other architecture's libdb may have made: libdb's complaint about it ("BDB1539 Build signature
# doesn't match environment") is libdb's own line, set aside, and not the command's.
isolate=()
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
  isolate=(unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /dev/shm && exec "$@"' sh)
fi
status=0
"${isolate[@]}" "${emulate[@]}" "$command" live >"$SESSION_DIR/no-server.out" 2>"$SESSION_DIR/no-server.log" || status=$?
[ "$status" -ne 124 ] || fail "live with no JACK server was still running after 120 s"
[ "$status" -eq 1 ] || fail "live with no JACK server exited with $status, not 1"
said="$(if [ ${#isolate[@]} -gt 0 ]; then cat "$SESSION_DIR/no-server.log"; else grep -v '^BDB[0-9]' "$SESSION_DIR/no-server.log" || true; fi)"
[ "$said" = "copper-lantern: no JACK server is running; start one, or add --wait to wait for it" ] \
  || fail "live with no JACK server did not say its one line: $(cat "$SESSION_DIR/no-server.log")"
[ ! -s "$SESSION_DIR/no-server.out" ] || fail "live with no JACK server wrote to stdout: $(head -n 5 "$SESSION_DIR/no-server.out")"
[ -z "$(ls -A "$HOME")" ] || fail "live left files in the home: $(ls -A "$HOME")"

echo "arm64 live: --help lists the live options; with no JACK server one line and status 1"
