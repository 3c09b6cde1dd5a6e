#!/usr/bin/env bash
# A fresh install with the VST3 and the LV2 module open in one host process, and nobody
# answering the notice for longer than the first delivery's 20 s: nothing reaches the events
# server. OK in the LV2 editor then delivers both modules' waiting launches, and OPT OUT in the
# VST3 editor afterwards sends exactly one "opt_out" to withdraw them.
# usage: consent-held.sh <copper-lantern-host> <vst3 bundle> <lv2 bundle> <event_server.py>
set -euo pipefail
source "$(dirname "$0")/consent-session.sh"

readonly UNANSWERED_SECONDS=25 # the product's first delivery comes due 20 s after the first record
start_consent_session "$@"

wait_ready 1
echo "open $lv2" >&4
wait_ready 2
wait_for 10 test -f "$queue" || fail "the two launches were not queued"

deadline=$((SECONDS + UNANSWERED_SECONDS))
while [ "$SECONDS" -lt "$deadline" ]; do
  [ "$(requests)" -eq 0 ] || fail "a record left while the notice was unanswered"
  sleep 1
done
[ -f "$queue" ] || fail "the waiting launches were lost"

click 2 "$OK_X" "$BUTTON_Y"
wait_for 10 sh -c "[ \"\$(grep -o plugin_launched '$server_dir/requests.jsonl' | wc -l)\" -eq 2 ]" \
  || fail "OK did not deliver the two waiting launches"
wait_for 10 sh -c "[ ! -f '$queue' ]" || fail "the delivered launches stayed queued"

click 1 "$OPT_OUT_X" "$BUTTON_Y"
wait_for 10 sh -c "[ \"\$(wc -l <'$server_dir/requests.jsonl')\" -eq 2 ]" || fail "the opt-out was not sent"
tail -n 1 "$server_dir/requests.jsonl" | grep opt_out >/dev/null && [ "$(grep -c opt_out "$server_dir/requests.jsonl")" -eq 1 ] \
  || fail "the last request was not the one opt-out"
[ "$(stored_sharing)" = "0" ] || fail "the opt-out was not stored"

echo quit >&4
wait "$host_pid" || fail "host failed"
echo "nothing left before the answer; OK delivered both modules' launches, OPT OUT withdrew them"
