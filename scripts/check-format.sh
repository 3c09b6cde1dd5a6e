#!/usr/bin/env bash
# Fails when a C++ file of the project differs from the style in .clang-format, and shows where.
# To apply the style: the same file list through "clang-format-14 -i".
set -euo pipefail
cd "$(dirname "$0")/.."

format=${CLANG_FORMAT:-clang-format-14}

# Tracked files and new ones not yet committed; build folders are ignored by git.
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
  'source/*.cpp' 'source/*.h' 'tests/*.cpp' 'tests/*.h' 'tests/*.c' \
  'tools/host/*.cpp' 'tools/host/*.h' 'tools/cli/*.cpp' 'tools/cli/*.h' 'tools/lv2/*.cpp' 'tools/lv2/*.h' \
  'benchmarks/*.cpp' 'benchmarks/*.h' | sort -u)

"$format" --dry-run -Werror "${files[@]}"
echo "check-format: ${#files[@]} files match .clang-format"
