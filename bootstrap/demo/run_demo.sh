#!/usr/bin/env bash
# The demo: builds a setup package of our own (installer, setup information, billboard, stand-in
# 3-D controls library) and runs it on a fresh, throwaway machine, narrating each stage.
# Usage: run_demo.sh SETUP-PROGRAM DEMO-DISK-BUILDER DEMO-SOURCE-FOLDER
set -euo pipefail
setup_program=$1
disk_builder=$2
sources=$3

machine=$(mktemp -d "${TMPDIR:-/tmp}/setup16-demo-XXXXXX")
trap 'rm -rf "$machine"' EXIT
mkdir -p "$machine/a" "$machine/c"

say() { printf '\n== %s\n' "$*"; }
listing() { (cd "$1" && find . -mindepth 1 | sort | sed 's|^\./|   |'); }

say "building the setup package A:\\SETUP.EXE (the SETUP program with its archive appended)"
"$disk_builder" "$setup_program" "$sources" "$machine/a/SETUP.EXE"
chmod +x "$machine/a/SETUP.EXE"

say "a fresh machine in $machine: drive A: holds the package, drive C: is empty"
listing "$machine"

say "running A:\\SETUP.EXE /demo (SETUP's window line and message box, if any, go to stderr)"
# Through a pipe, so that the window's line stays visible instead of being erased on a terminal.
env -u SETUP16_DRIVES -u SETUP16_SHARES -u SETUP16_WINDIR -u SETUP16_SCREEN -u SETUP16_RUNNER \
    SETUP16_PREFIX="$machine" "$machine/a/SETUP.EXE" /demo 2>&1 | sed 's/^/   /'

say "after the run: C:\\WINDOWS holds no temporary directory any more; the library is installed"
listing "$machine/c"
if compgen -G "$machine/c/WINDOWS/*.TMP" >/dev/null; then
    echo "   (a temporary directory was left behind)"
    exit 1
fi
say "done: the machine is thrown away"
