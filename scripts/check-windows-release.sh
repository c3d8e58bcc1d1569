#!/usr/bin/env bash
# Checks the Windows release as its users get it: unpacks setup16-VERSION-win32.zip, and has its
# arcv.exe (under Wine) list, test, extract and describe the demo package (packed with the
# zip's SETUP.EXE), a plain archive and damaged copies of both, with the same exit codes, the
# same JSON documents and the same extracted files as the host's arcv; then it packs a package
# with the zip's own SETUP.EXE as the default stub and tests it with the host's arcv.
# Usage: scripts/check-windows-release.sh ZIP HOST-BUILD-FOLDER
set -euo pipefail
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
build=$(cd "$2" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/setup16-windows-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "check-windows-release: $*" >&2; exit 1; }

(cd "$work" && unzip -q "$zip")
release=$(find "$work" -maxdepth 1 -type d -name 'setup16-*-win32')
[ -n "$release" ] || fail "the zip holds no setup16-VERSION-win32 folder"
for file in bin/arcv.exe bin/SETUP.EXE README.md LICENSE CHANGELOG.md MANUAL.TXT; do
  [ -f "$release/$file" ] || fail "the zip lacks $file"
done
host=$build/bin/arcv
mkdir -p "$work/wine"
windows() { SETUP16_WINE_HOME="$work/wine" "$source/cmake/wine-run.sh" "$release/bin/arcv.exe" "$@"; }

# The demo package, packed by the host's arcv with the zip's SETUP.EXE; a plain archive of the
# same files; each cut short and each with a byte of a member's data changed.
files=$work/files
mkdir -p "$files"
cp "$source/bootstrap/demo/SETUPMN.EXE" "$source/bootstrap/demo/SETUP.INF" "$files/"
# The Windows demo's installer where the host build cross-built it (else the script one).
[ -f "$build/windows-stub/demo/SETUPMN.EXE" ] && cp "$build/windows-stub/demo/SETUPMN.EXE" "$files/"
"$build/bootstrap/setup16_demo_files" "$files"
cd "$work"
"$host" pack -q -o SETUP.EXE --stub "$release/bin/SETUP.EXE" -C files SETUPMN.EXE SETUP.INF BBRD1.BMP CTL3DV2.DLL
"$host" create -q plain.arv -C files SETUP.INF BBRD1.BMP
for name in SETUP.EXE plain.arv; do
  size=$(stat -c %s "$name")
  head -c $((size - 100)) "$name" >"short-$name"
  cp "$name" "flipped-$name"
  printf '\x55' | dd of="flipped-$name" bs=1 seek=$((size - 60)) conv=notrunc status=none
done

compare() {   # runs the words with both programs: the same exit code and the same stdout
  local host_code=0 windows_code=0
  rm -rf out
  "$host" "$@" >host.out 2>host.err || host_code=$?
  if [ -e out ]; then mv out host-out; fi
  windows "$@" >windows.out 2>windows.err || windows_code=$?
  [ "$host_code" = "$windows_code" ] || fail "$*: exit $windows_code on Windows, $host_code on the host: $(cat windows.err)"
  cmp -s host.out windows.out || fail "$*: stdout differs: $(diff host.out windows.out | head -20)"
}
for name in SETUP.EXE plain.arv short-SETUP.EXE short-plain.arv flipped-SETUP.EXE flipped-plain.arv; do
  for command in list test info; do compare "$command" --json "$name"; done
  compare list "$name"
  compare test "$name"
  compare extract --json "$name" -d out
  if [ -e host-out ] || [ -e out ]; then
    diff -r host-out out >/dev/null || fail "extract $name: the files differ from the host's"
  fi
  rm -rf out host-out
  compare extract -p "$name" SETUP.INF
done

# A link inside DIR that leads out of it (made here, on the host side, where Wine shows it as a
# link) is not followed: the member is refused with the host's exit code and nothing lands outside.
mkdir -p linked/sub outside out
echo evil >linked/sub/EVIL.TXT
"$host" create -q --paths link.arv -C linked sub/EVIL.TXT
host_code=0 windows_code=0
rm -rf out && mkdir out && ln -s ../outside out/sub
"$host" extract --json link.arv -d out >host.out 2>/dev/null || host_code=$?
rm -rf out && mkdir out && ln -s ../outside out/sub
windows extract --json link.arv -d out >windows.out 2>/dev/null || windows_code=$?
[ "$host_code" = 4 ] && [ "$windows_code" = 4 ] || fail "extract through a link: exit $windows_code on Windows, $host_code on the host"
cmp -s host.out windows.out || fail "extract through a link: stdout differs: $(diff host.out windows.out | head -5)"
[ -z "$(ls -A outside)" ] || fail "extract through a link inside DIR wrote outside it"
rm -rf out

# pack with no --stub takes the SETUP.EXE beside arcv.exe; the host's arcv reads the package.
windows pack -q -o PKG.EXE -C files SETUPMN.EXE SETUP.INF || fail "pack with the default stub failed"
"$host" test -q PKG.EXE || fail "the host's arcv does not accept the package arcv.exe packed"
"$host" info --json PKG.EXE | grep -q '"stub":"32-bit Windows program"' ||
  fail "the package arcv.exe packed has no Windows stub"
echo "check-windows-release: arcv.exe from $(basename "$zip") answers as the host's arcv"
