#!/usr/bin/env bash
# The VST3 and the LV2 module loaded in one host process share one settings file. After
# OPT OUT in the VST3 editor of a fresh install, nothing is sent (nothing left before, so there
# is nothing to withdraw) and the LV2 module keeps that choice: its own OK keeps sharing off,
# and a new LV2 instance records nothing.
# usage: consent-two-modules.sh <copper-lantern-host> <vst3 bundle> <lv2 bundle> <event_server.py>
set -euo pipefail
source "$(dirname "$0")/consent-session.sh"

export KSW_FORCE_CONSENT=1 # the notice shows at once in every editor
start_consent_session "$@"

wait_ready 1
echo "open $lv2" >&4
wait_ready 2
wait_for 10 test -f "$queue" || fail "the two launches were not queued"

click 1 "$OPT_OUT_X" "$BUTTON_Y"
wait_for 10 sh -c "[ ! -f '$queue' ] && grep -q 'shareUsageStats\" val=\"0' '$settings'" || fail "the opt-out was not stored"

# OK in the LV2 editor stores its acknowledgement: a new file moved into place.
before="$(stat -c %i "$settings")"
click 2 "$OK_X" "$BUTTON_Y"
wait_for 10 sh -c "[ \"\$(stat -c %i '$settings')\" != '$before' ]" || fail "the LV2 editor's OK stored nothing"
[ "$(stored_sharing)" = "0" ] || fail "the LV2 module's save turned sharing back on"

# A new LV2 instance's editor would record its launch if the module still thought sharing on.
echo "open $lv2" >&4
wait_ready 3
[ ! -f "$queue" ] || fail "the LV2 module recorded an event after the opt-out"
[ "$(requests)" -eq 0 ] || fail "an install that never delivered sent something"

echo quit >&4
wait "$host_pid" || fail "host failed"
echo "opt-out in the VST3 module held in the LV2 module"
