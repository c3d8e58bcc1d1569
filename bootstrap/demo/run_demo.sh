#!/usr/bin/env bash
# The demo: packs a setup package of our own with `arcv pack` (installer, setup information,
# billboard, stand-in 3-D controls library) and runs it on a fresh, throwaway machine, narrating
# each stage.
# Usage: run_demo.sh ARCV SETUP-PROGRAM DEMO-FILES-MAKER DEMO-SOURCE-FOLDER
set -euo pipefail
arcv=$1
setup_program=$2
files_maker=$3
sources=$4

machine=$(mktemp -d "${TMPDIR:-/tmp}/setup16-demo-XXXXXX")
trap 'rm -rf "$machine"' EXIT
mkdir -p "$machine/a" "$machine/c" "$machine/files"

say() { printf '\n== %s\n' "$*"; }
listing() { (cd "$1" && find . -mindepth 1 | sort | sed 's|^\./|   |'); }

say "the package's files: our installer, its setup information, a billboard and a stand-in library"
cp "$sources/SETUPMN.EXE" "$sources/SETUP.INF" "$machine/files/"
"$files_maker" "$machine/files"
listing "$machine/files"

say "arcv pack: the SETUP program with their archive appended, as A:\\SETUP.EXE"
"$arcv" pack --stub "$setup_program" -o "$machine/a/SETUP.EXE" -C "$machine/files" \
    SETUPMN.EXE SETUP.INF BBRD1.BMP CTL3DV2.DLL | sed 's/^/   /'
echo "   (the archive stores the names in lower case; DOS names are case-blind, so the files"
echo "   arrive below as setup.inf, bbrd1.bmp and so on)"
rm -r "$machine/files"

say "a fresh machine in $machine: drive A: holds the package, drive C: is empty"
listing "$machine"

say "running A:\\SETUP.EXE /demo (SETUP's window line and message box, if any, go to stderr)"
# Through a pipe, so that the window's line stays visible instead of being erased on a terminal.
env -u SETUP16_DRIVES -u SETUP16_SHARES -u SETUP16_WINDIR -u SETUP16_SCREEN -u SETUP16_RUNNER \
    SETUP16_PREFIX="$machine" "$machine/a/SETUP.EXE" /demo 2>&1 | sed 's/^/   /'

say "after the run: the library is installed, and C:\\WINDOWS holds no temporary directory any more"
listing "$machine/c"
if compgen -G "$machine/c/WINDOWS/*.TMP" >/dev/null; then
    echo "   (a temporary directory was left behind)"
    exit 1
fi
say "done: the machine is thrown away"
