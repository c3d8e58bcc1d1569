#!/usr/bin/env bash
# Checks the ABI of libsetup16.so against the baseline in abi/ (abigail-tools): builds the shared
# library with debug information in build/abi, describes it with abidw (the types reachable from
# include/setup16 only) and compares with abidiff. Additions pass; a change that breaks callers
# of the baseline (a removed or changed function, a changed type) fails.
# The baseline is the first release of the library, 0.1.0 (SONAME libsetup16.so.1); a release
# that breaks it bumps the SONAME and writes a new baseline with --update.
# Usage: scripts/check-abi.sh [--update]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v abidw >/dev/null || { echo "check-abi: abidw not found (apt-get install abigail-tools)" >&2; exit 2; }
build=build/abi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSETUP16_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target setup16_shared --parallel 8 >/dev/null
library=$(readlink -f "$build"/libsetup16/libsetup16.so)
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
baseline=abi/$soname.abi
current=$build/$soname.abi
abidw --headers-dir include/setup16 --drop-private-types --exported-interfaces-only --no-show-locs --no-corpus-path --no-comp-dir-path "$library" >"$current"
if [ "${1:-}" = "--update" ]; then
  cp "$current" "$baseline"
  echo "check-abi: wrote $baseline"
  exit 0
fi
[ -f "$baseline" ] || { echo "check-abi: no baseline $baseline for $soname (a new SONAME: --update writes it)" >&2; exit 1; }
status=0
abidiff --no-added-syms "$baseline" "$current" || status=$?
# abidiff answers 0 when nothing but additions (which --no-added-syms leaves out) differ.
if (( status != 0 )); then
  echo "check-abi: $soname breaks the ABI of $baseline (abidiff status $status)" >&2
  exit 1
fi
echo "check-abi: $soname keeps the ABI of $baseline"
