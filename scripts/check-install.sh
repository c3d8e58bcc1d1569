#!/usr/bin/env bash
# Checks the install of a configured and built build folder: the layout (also under DESTDIR),
# a stub without debug information, the Windows stub SETUP.EXE where the build made one, and
# that after the whole prefix is moved elsewhere arcv still finds its stubs and packs a setup
# package that runs.
# Usage: scripts/check-install.sh BUILD-FOLDER
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/setup16-install-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() { echo "check-install: $*" >&2; exit 1; }

windows_stub=""
[ -f "$build/libexec/setup16/SETUP.EXE" ] && windows_stub="libexec/setup16/SETUP.EXE"
# The Python module, where the build made one (its own suite checks it further).
python_module=""
module=$(cd "$build/python/setup16" 2>/dev/null && ls _setup16*.so 2>/dev/null | head -1) || true
if [ -n "$module" ]; then
  python_module=$(printf 'lib/python3/dist-packages/setup16/%s\n' __init__.py "$module" _setup16.pyi py.typed)
fi
expected=$(sort <<EOF | grep -v '^$'
bin/arcv
include/setup16/setup16.h
lib/cmake/setup16/setup16Config.cmake
lib/cmake/setup16/setup16ConfigVersion.cmake
lib/cmake/setup16/setup16Targets-release.cmake
lib/cmake/setup16/setup16Targets.cmake
lib/libsetup16.a
lib/libsetup16.so.1.0.0
lib/pkgconfig/setup16.pc
libexec/setup16/SETUP
$windows_stub
$python_module
share/bash-completion/completions/arcv
share/doc/setup16/CHANGELOG.md
share/doc/setup16/LICENSE
share/doc/setup16/README.md
share/doc/setup16/SETUP-ON-THE-HOST.md
share/man/man1/arcv.1
share/mime/packages/setup16.xml
share/zsh/site-functions/_arcv
EOF
)

cmake --install "$build" --prefix "$work/prefix" >/dev/null
actual=$(cd "$work/prefix" && find . -type f | sed 's|^\./||' | sort)
[ "$actual" = "$expected" ] || fail "the install holds
$actual
instead of
$expected"

DESTDIR="$work/staged" cmake --install "$build" --prefix /opt/setup16 --strip >/dev/null
staged=$(cd "$work/staged/opt/setup16" && find . -type f | sed 's|^\./||' | sort)
[ "$staged" = "$expected" ] || fail "the install under DESTDIR holds
$staged"
for program in "$work/staged/opt/setup16/bin/arcv" "$work/staged/opt/setup16/libexec/setup16/SETUP"; do
  if readelf -S "$program" | grep -q '\.symtab'; then fail "$program is not stripped by --strip"; fi
done
# Into /usr (a distribution's prefix, the Debian package's) the zsh completion goes where
# Debian's zsh looks for the completions of packages.
DESTDIR="$work/system" cmake --install "$build" --prefix /usr >/dev/null
system=$(cd "$work/system/usr" && find . -type f | sed 's|^\./||' | sort)
[ "$system" = "$(sed 's|zsh/site-functions|zsh/vendor-completions|' <<<"$expected" | sort)" ] ||
  fail "the install into /usr holds
$system"
# The mime type is one that shared-mime-info takes, by name and by the archive's header.
if command -v update-mime-database >/dev/null; then
  mkdir -p "$work/mime/packages"
  cp "$work/prefix/share/mime/packages/setup16.xml" "$work/mime/packages/"
  XDG_DATA_DIRS="$work" XDG_DATA_HOME="$work/none" update-mime-database "$work/mime" 2>"$work/mime.txt" || fail "update-mime-database: $(cat "$work/mime.txt")"
  [ ! -s "$work/mime.txt" ] || fail "update-mime-database: $(cat "$work/mime.txt")"
  grep -qx 'application/x-setup16-archive' "$work/mime/types" || fail "the mime type is not in the database"
  grep -q 'application/x-setup16-archive:\*\.arv$' "$work/mime/globs2" || fail "*.arv is not named by the mime type"
  if command -v gio >/dev/null; then
    printf 'ARCV\000\002\016\000\000\000\001\000\001\000' >"$work/disk.dat"
    type=$(XDG_DATA_DIRS="$work" XDG_DATA_HOME="$work/none" gio info -a standard::content-type "$work/disk.dat")
    [[ $type == *application/x-setup16-archive* ]] || fail "an archive's header is not known by its type: $type"
  fi
fi
if readelf -S "$work/prefix/libexec/setup16/SETUP" | grep -q '\.debug_'; then
  fail "the installed stub carries debug information"
fi
if [ -n "$windows_stub" ]; then
  for stub in "$work/prefix/$windows_stub" "$work/staged/opt/setup16/$windows_stub"; do
    cmp -s "$stub" "$build/$windows_stub" || fail "$stub is not the Windows stub of the build"
  done
fi

# The whole prefix moved elsewhere: arcv still finds its stub, and the package runs.
mv "$work/prefix" "$work/moved"
mkdir -p "$work/files" "$work/machine/a"
cp "$source/bootstrap/demo/SETUPMN.EXE" "$source/bootstrap/demo/SETUP.INF" "$work/files/"
"$build/bootstrap/setup16_demo_files" "$work/files"
"$work/moved/bin/arcv" pack -q --target host -o "$work/machine/a/SETUP.EXE" -C "$work/files" \
  SETUPMN.EXE SETUP.INF BBRD1.BMP CTL3DV2.DLL
size=$(stat -c %s "$work/machine/a/SETUP.EXE")
[ "$size" -lt 307200 ] || fail "the demo package is $size bytes, not under 300 KB"
env -u SETUP16_DRIVES -u SETUP16_SHARES -u SETUP16_WINDIR -u SETUP16_SCREEN -u SETUP16_RUNNER \
  SETUP16_PREFIX="$work/machine" "$work/machine/a/SETUP.EXE" /check >"$work/run.txt" 2>&1 ||
  fail "the package from the moved install failed: $(cat "$work/run.txt")"
[ -f "$work/machine/c/WINDOWS/SYSTEM/ctl3dv2.dll" ] || fail "the package from the moved install did not install its library: $(cat "$work/run.txt")"
"$work/moved/bin/arcv" --version >/dev/null
if [ -n "$windows_stub" ]; then
  # Without --target the installed Windows stub is packed, and pack says so.
  "$work/moved/bin/arcv" pack -o "$work/WINDOWS.EXE" -C "$work/files" SETUPMN.EXE SETUP.INF >"$work/pack.txt" 2>/dev/null ||
    fail "the moved install does not pack its Windows stub"
  grep -q ", a 32-bit Windows program$" "$work/pack.txt" || fail "pack did not take the Windows stub: $(cat "$work/pack.txt")"
fi
echo "check-install: layout, DESTDIR, --strip and a moved install are sound (demo package $size bytes)"
