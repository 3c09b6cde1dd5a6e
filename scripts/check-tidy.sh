#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy on the product's own sources (source/), and
# fails on any finding. Reads the compile commands of a built tree (the generated resource
# header must exist): scripts/test.sh leaves one in build-tests/.
#   scripts/check-tidy.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${1:-build-tests}
tidy=${CLANG_TIDY:-clang-tidy-14}
jobs=${TIDY_JOBS:-$(nproc)}

if [ ! -f "$build_dir/compile_commands.json" ]; then
  echo "check-tidy: $build_dir/compile_commands.json is missing; build first (scripts/test.sh)" >&2
  exit 2
fi

# Those this build compiles: another processor family's vector loops are not built here.
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- 'source/*.cpp' | sort -u \
  | while read -r file; do grep -qF "\"file\": \"$PWD/$file\"" "$build_dir/compile_commands.json" && echo "$file"; done)

# One file per run, as many runs at once as there are cores. The count of warnings the
# framework's headers produce (all filtered out) is noise, so it is dropped from the output.
set +e
printf '%s\n' "${files[@]}" \
  | xargs -P "$jobs" -n 1 "$tidy" -p "$build_dir" --quiet 2>&1 \
  | grep -v -E '^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter'
status=${PIPESTATUS[1]}
set -e

if [ "$status" -ne 0 ]; then
  echo "check-tidy: findings in source/ (see above)" >&2
  exit 1
fi
echo "check-tidy: ${#files[@]} files, no findings"
