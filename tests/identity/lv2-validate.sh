#!/usr/bin/env bash
# The built bundle's three Turtle files checked by the LV2 format's own validator
# against the installed LV2 specification: it must report no errors.
# usage: lv2-validate.sh <lv2 bundle>
set -euo pipefail

bundle="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# lv2_validate passes its arguments on unquoted, so the files are checked from a
# folder whose path has no spaces (the bundle's has).
cp "$bundle/manifest.ttl" "$bundle/dsp.ttl" "$bundle/ui.ttl" "$work/"
report="$(cd "$work" && lv2_validate manifest.ttl dsp.ttl ui.ttl 2>&1)"
grep -v '^Skipping' <<<"$report"

grep -q '^Found 0 errors among' <<<"$report" || { echo "FAIL: lv2_validate reports errors" >&2; exit 1; }
if grep -qi '^error' <<<"$report"; then echo "FAIL: lv2_validate printed an error" >&2; exit 1; fi
echo "lv2_validate: manifest.ttl, dsp.ttl and ui.ttl pass"
