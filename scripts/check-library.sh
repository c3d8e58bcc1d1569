#!/usr/bin/env bash
# Checks libsetup16 as its users get it: installs the components runtime and dev of a built
# folder (nothing of the tools), builds examples/c/repack.c once with nothing but
# `pkg-config --cflags --libs setup16` and once with find_package(setup16), and has each list,
# test and extract the demo package and write an archive that `arcv test` accepts.
# Usage: scripts/check-library.sh BUILD-FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/setup16-library-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check-library: $*" >&2; exit 1; }

prefix=$work/prefix
for component in runtime dev; do
  cmake --install "$build" --prefix "$prefix" --component "$component" >/dev/null
done
[ -e "$prefix/bin/arcv" ] && fail "the library's components install arcv"
libdir=$(dirname "$(find "$prefix" -name setup16.pc)")/..

# The demo package, packed as check-install packs it.
mkdir -p "$work/files"
cp "$source/bootstrap/demo/SETUPMN.EXE" "$source/bootstrap/demo/SETUP.INF" "$work/files/"
"$build/bootstrap/setup16_demo_files" "$work/files"
"$build/bin/arcv" pack -q --target host -o "$work/SETUP.EXE" -C "$work/files" SETUPMN.EXE SETUP.INF BBRD1.BMP CTL3DV2.DLL

run() {
  local program=$1 name=$2
  LD_LIBRARY_PATH="$libdir" "$program" "$work/SETUP.EXE" "$work/out-$name" "$work/$name.arv" >"$work/$name.txt" ||
    fail "$name: $(cat "$work/$name.txt")"
  grep -q 'setup package' "$work/$name.txt" || fail "$name did not see a setup package: $(cat "$work/$name.txt")"
  for file in setupmn.exe setup.inf bbrd1.bmp ctl3dv2.dll; do
    cmp -s "$work/out-$name/$file" "$work/files/${file^^}" || fail "$name extracted $file wrong"
  done
  "$build/bin/arcv" test -q "$work/$name.arv" || fail "arcv test refuses the archive $name wrote"
}

# pkg-config alone.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Wextra -Werror -o "$work/repack-pc" "$source/examples/c/repack.c" \
  $(pkg-config --cflags --libs setup16)
run "$work/repack-pc" pkg-config
# find_package(setup16).
cmake -S "$source/examples/c" -B "$work/example" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/example" >/dev/null
run "$work/example/repack" find_package
echo "check-library: programs built with pkg-config and with find_package list, test and extract the demo package"
