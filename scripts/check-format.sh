#!/usr/bin/env bash
# Checks that the C++ sources are formatted as .clang-format says: lists every file that
# clang-format would change and fails when there is one. With --fix it formats them instead.
# Usage: scripts/check-format.sh [--fix] [FILE...]   (default: every tracked .cpp and .h)
set -euo pipefail
cd "$(dirname "$0")/.."
fix=false
if [ "${1:-}" = "--fix" ]; then
  fix=true
  shift
fi
clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null || { echo "check-format: $clang_format not found (apt-get install clang-format)" >&2; exit 2; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
if $fix; then
  "$clang_format" -i "${files[@]}"
  exit 0
fi
unformatted=0
for file in "${files[@]}"; do
  if ! "$clang_format" --dry-run --Werror "$file" >/dev/null 2>&1; then
    echo "$file"
    unformatted=$((unformatted + 1))
  fi
done
if [ "$unformatted" -gt 0 ]; then
  echo "check-format: $unformatted file(s) not formatted as .clang-format says; scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
