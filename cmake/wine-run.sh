#!/bin/sh
# cmake/wine-run.sh: runs a cross-built Windows program under Wine; the emulator of the win32
# build. The Wine prefix and the display come from the test session that tests/win32/wine_session.sh
# started (SETUP16_WINE_HOME names its folder), so that no run touches the user's own ~/.wine.
# Without a session it runs in a prefix under the current folder, without a display.
set -eu
home=${SETUP16_WINE_HOME:-$PWD/wine-home}
# Wine makes a missing prefix itself, but only in a folder that exists (a fresh build runs the
# manual's writer before any test session has made one).
mkdir -p "$home"
export WINEPREFIX="${SETUP16_WINE_PREFIX:-$home/prefix}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
if [ -f "$home/display" ]; then
  DISPLAY=$(cat "$home/display")
  export DISPLAY
fi
exec wine "$@"
