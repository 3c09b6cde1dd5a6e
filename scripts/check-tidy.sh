#!/usr/bin/env bash
# Runs clang-tidy with the checks in .clang-tidy on the product's own sources (source/), and
# fails on any finding. Reads the compile commands of built trees (the generated resource
# header must exist): scripts/test.sh leaves one in build-tests/, scripts/test.sh --arch arm64
# one in build-tests-arm64/. Each file is checked as the first tree given compiles it, so a
# second processor's tree adds that processor's own vector loops.
#   scripts/check-tidy.sh [BUILD_DIR...]
set -euo pipefail
cd "$(dirname "$0")/.."

build_dirs=("$@")
[ ${#build_dirs[@]} -gt 0 ] || build_dirs=(build-tests)
tidy=${CLANG_TIDY:-clang-tidy-14}
jobs=${TIDY_JOBS:-$(nproc)}

for build_dir in "${build_dirs[@]}"; do
  if [ ! -f "$build_dir/compile_commands.json" ]; then
    echo "check-tidy: $build_dir/compile_commands.json is missing; build first (scripts/test.sh)" >&2
    exit 2
  fi
done

mapfile -t sources < <(git ls-files --cached --others --exclude-standard -- 'source/*.cpp' | sort -u)
declare -A checked=()
findings=0
for build_dir in "${build_dirs[@]}"; do
  files=()
  for file in "${sources[@]}"; do
    if [ -z "${checked[$file]:-}" ] && grep -qF "\"file\": \"$PWD/$file\"" "$build_dir/compile_commands.json"; then
      files+=("$file")
      checked[$file]=1
    fi
  done
  [ ${#files[@]} -gt 0 ] || continue

  # One file per run, as many runs at once as there are cores. The count of warnings the
  # framework's headers produce (all filtered out) is noise, so it is dropped from the output.
  set +e
  printf '%s\n' "${files[@]}" \
    | xargs -P "$jobs" -n 1 "$tidy" -p "$build_dir" --quiet 2>&1 \
    | grep -v -E '^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter'
  [ "${PIPESTATUS[1]}" -eq 0 ] || findings=1
  set -e
  echo "check-tidy: ${#files[@]} files as $build_dir compiles them"
done

if [ "$findings" -ne 0 ]; then
  echo "check-tidy: findings in source/ (see above)" >&2
  exit 1
fi
echo "check-tidy: ${#checked[@]} files, no findings"
