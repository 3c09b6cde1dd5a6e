#!/usr/bin/env bash
# The manual page keeps up with the command: every option that copper-lantern --help lists is
# described in it, and man renders it without a warning.
# usage: manual-page.sh <copper-lantern> <configured manual page>
set -euo pipefail
command="$1"; page="$2"
fail() { echo "FAIL: $*" >&2; exit 1; }

options="$("$command" --help | grep -oE '(^|[ ,(|])--?[a-z][a-z-]*' | sed 's/^[ ,(|]//' | sort -u)"
[ "$(wc -l <<<"$options")" -ge 10 ] || fail "found too few options in --help: $options"
# The page writes each hyphen as \-.
text="$(sed 's/\\-/-/g; s/\\f[BIR]//g' "$page")"
missing=""
for option in $options; do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" <<<"$text" || missing+="$option "
done
[ -z "$missing" ] || fail "the manual page does not describe: $missing"

warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
[ -z "$warnings" ] || fail "man warns: $warnings"
echo "the manual page describes all $(wc -l <<<"$options") options and renders cleanly"
