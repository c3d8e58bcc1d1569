#!/usr/bin/env bash
# Checks that the build is reproducible: the release configuration built twice, in two folders
# of different paths, with SOURCE_DATE_EPOCH set, installs byte-identical files (SETUP, arcv,
# SETUP.EXE where mingw-w64 cross-builds it, the library, the manual page, ...) and makes a
# byte-identical Debian package.
# Usage: scripts/check-reproducible.sh [SOURCE_DATE_EPOCH]   (default: the last commit's time)
set -euo pipefail
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/setup16-reproducible-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "check-reproducible: $*" >&2; exit 1; }

epoch=${1:-$(git -C "$source" log -1 --format=%ct 2>/dev/null || echo 1767225600)}
export SOURCE_DATE_EPOCH=$epoch
jobs=$(nproc 2>/dev/null || echo 4)
[ "$jobs" -le 8 ] || jobs=8
for build in first "second build"; do
  folder="$work/$build"
  log="$work/$build.log"
  { cmake -S "$source" -B "$folder" -DCMAKE_BUILD_TYPE=Release -DSETUP16_BUILD_TESTS=OFF &&
    cmake --build "$folder" --parallel "$jobs" &&
    DESTDIR="$folder/staged" cmake --install "$folder" --prefix /usr &&
    (cd "$folder" && cpack -G DEB); } >"$log" 2>&1 || fail "the $build build failed:
$(tail -40 "$log")"
done

if ! diff -r "$work/first/staged" "$work/second build/staged" >"$work/diff.txt"; then
  fail "two builds install different files:
$(cat "$work/diff.txt")"
fi
first_package=$(ls "$work"/first/setup16_*.deb)
second_package=$(ls "$work"/second\ build/setup16_*.deb)
cmp -s "$first_package" "$second_package" || fail "two builds make different Debian packages"
count=$(cd "$work/first/staged" && find . -type f | wc -l)
echo "check-reproducible: two builds give the same $count installed files and the same $(basename "$first_package") (SOURCE_DATE_EPOCH=$epoch)"
