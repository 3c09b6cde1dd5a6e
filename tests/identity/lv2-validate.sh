#!/usr/bin/env bash
# The built bundle's three Turtle files checked by the LV2 format's own validator
# against the installed LV2 schema.
# usage: lv2-validate.sh <lv2 bundle>
#
# One kind of report is expected and allowed, and nothing else: lv2:portProperty on
# the bypass and voice parameters (lv2:toggled and lv2:enumeration), which the
# LV2 schema reserves for ports but the framework's own LV2 host needs to show
# the choices by name (see cmake/Lv2ValidTurtle.cmake). Exactly those three.
set -euo pipefail

bundle="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# lv2_validate passes its arguments on unquoted, so the files are checked from a
# folder whose path has no spaces (the bundle's has).
cp "$bundle/manifest.ttl" "$bundle/dsp.ttl" "$bundle/ui.ttl" "$work/"
# It exits non-zero when it finds errors; the report is judged below.
report="$(cd "$work" && lv2_validate manifest.ttl dsp.ttl ui.ttl 2>&1 || true)"
grep -v '^Skipping' <<<"$report"

expected_errors=3
found="$(sed -n 's/^Found \([0-9]*\) errors* among .*/\1/p' <<<"$report")"
[ -n "$found" ] || { echo "FAIL: lv2_validate gave no summary" >&2; exit 1; }

# Each error is a message line followed by the subject, predicate and object lines.
unexpected="$(awk -v port='<http://lv2plug.in/ns/lv2core#Port>' '
  /^error: / { if (n) check(); message = substr($0, 8); n = 0; lines[0] = ""; next }
  /^ +[^ ]/ && message != "" { sub(/^ +/, ""); lines[n++] = $0; if (n == 3) { check(); message = "" } next }
  function check() {
    allowed = message == "Subject not in domain " port \
      && lines[0] ~ /:(bypass|voice)$/ \
      && lines[1] == "http://lv2plug.in/ns/lv2core#portProperty" \
      && lines[2] ~ /lv2core#(enumeration|toggled)$/
    if (!allowed) print message " | " lines[0] " | " lines[1] " | " lines[2]
    n = 0
  }' <<<"$report")"

if [ -n "$unexpected" ] || grep -q '^error: [Ff]ail' <<<"$report"; then
  echo "FAIL: lv2_validate reports errors beyond the port properties of the two choice parameters:" >&2
  echo "$unexpected" >&2
  exit 1
fi
[ "$found" -eq "$expected_errors" ] || { echo "FAIL: expected $expected_errors reports, lv2_validate found $found" >&2; exit 1; }
echo "lv2_validate: manifest.ttl, dsp.ttl and ui.ttl pass, apart from the two choice parameters' port properties"
