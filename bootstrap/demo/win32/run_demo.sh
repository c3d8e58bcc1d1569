#!/usr/bin/env bash
# The Windows demo: packs a setup package from the Windows SETUP.EXE with `arcv pack` (our Win32
# installer SETUPMN.EXE, its setup information, a billboard, a stand-in 3-D controls library)
# and runs it under Wine on a throwaway Wine prefix and virtual display, narrating each stage
# and saving a picture of the installer's window.
# Usage: run_demo.sh ARCV SETUP.EXE SETUPMN.EXE DEMO-FILES-MAKER DEMO-SOURCE-FOLDER [PICTURE.png]
set -euo pipefail
arcv=$1
setup_program=$2
installer=$3
files_maker=$4
sources=$5
picture=${6:-}
session=$(cd "$(dirname "$0")/../../../tests/win32" && pwd)/wine_session.sh

machine=$(mktemp -d "${TMPDIR:-/tmp}/setup16-windemo-XXXXXX")
cleanup() { "$session" stop "$machine/wine" >/dev/null 2>&1 || true; rm -rf "$machine"; }
trap cleanup EXIT
mkdir -p "$machine/files" "$machine/package"

say() { printf '\n== %s\n' "$*"; }
listing() { (cd "$1" && find . -mindepth 1 | sort | sed 's|^\./|   |'); }

say "the package's files: our Win32 installer, its setup information, a billboard and a stand-in library"
cp "$installer" "$machine/files/SETUPMN.EXE"
cp "$sources/SETUP.INF" "$machine/files/"
"$files_maker" "$machine/files"
listing "$machine/files"

say "arcv pack: the Windows SETUP.EXE with their archive appended"
"$arcv" pack --stub "$setup_program" -o "$machine/package/SETUP.EXE" -C "$machine/files" \
    SETUPMN.EXE SETUP.INF BBRD1.BMP CTL3DV2.DLL | sed 's/^/   /'
"$arcv" info "$machine/package/SETUP.EXE" | sed -n '1,2s/^/   /p'

say "a throwaway Wine prefix and virtual display (takes a few seconds)"
"$session" start "$machine/wine"
prefix="$machine/wine/prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml= DISPLAY
DISPLAY=$(cat "$machine/wine/display")

say "running SETUP.EXE /auto under Wine (the installer's window closes by itself after 3 s)"
wine "$machine/package/SETUP.EXE" /auto &
setup=$!
if [ -n "$picture" ]; then
    sleep 2
    import -window root "$picture" && echo "   a picture of the screen: $picture"
fi
wait "$setup"
wineserver -w

say "after the run: the installer installed C:\\DEMO\\DEMO.INF, the library is in the system directory"
listing "$prefix/drive_c/DEMO"
ls "$prefix/drive_c/windows/system32" | grep -i '^ctl3dv2\.dll$' | sed 's/^/   system32\\/'
if compgen -G "$prefix/drive_c/windows/*.TMP" >/dev/null; then
    echo "   (a temporary directory was left behind)"
    exit 1
fi
say "done: the prefix is thrown away"
