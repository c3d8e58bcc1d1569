#!/bin/sh
# tests/win32/wine_session.sh start|stop HOME [USER]: the Wine session of the Windows tests: a
# virtual X display of its own (Xvfb on the first free display number) and a Wine prefix in HOME,
# started before the tests and stopped after them by the display's pid and the prefix's
# wineserver, so that nothing of another session (or the user's own Wine) is touched.
# With USER, a second prefix HOME/prefix-USER is made for that user (Wine runs as root over
# read-only files, so the read-only cases run as an unprivileged user).
set -eu
action=$1
mkdir -p "$2"
home=$(cd "$2" && pwd)   # Wine takes only an absolute prefix
user=${3:-}

prefix_of() { if [ -n "$1" ]; then echo "$home/prefix-$1"; else echo "$home/prefix"; fi; }

as_user() {   # runs a command as USER (or as we are) with the session's environment
  who=$1
  shift
  if [ -n "$who" ]; then
    runuser -u "$who" -- env HOME="$home/home-$who" WINEPREFIX="$(prefix_of "$who")" WINEDEBUG=-all \
      DISPLAY="$(cat "$home/display")" WINEDLLOVERRIDES=mscoree,mshtml= "$@"
  else
    env WINEPREFIX="$(prefix_of "")" WINEDEBUG=-all DISPLAY="$(cat "$home/display")" \
      WINEDLLOVERRIDES=mscoree,mshtml= "$@"
  fi
}

make_prefix() {
  who=$1
  as_user "$who" wineboot -i >/dev/null 2>&1
  # Without a window manager Wine draws frames and captions only when it manages them itself.
  as_user "$who" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
  as_user "$who" wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  as_user "$who" wineserver -w
}

case $action in
start)
  "$0" stop "$home" "$user" 2>/dev/null || true
  chmod 755 "$home"
  number=90
  while [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; do number=$((number + 1)); done
  Xvfb ":$number" -screen 0 1024x768x24 -nolisten tcp >"$home/xvfb.log" 2>&1 &
  echo $! >"$home/xvfb.pid"
  echo ":$number" >"$home/display"
  tries=0
  while [ ! -e "/tmp/.X11-unix/X$number" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ]; then echo "wine_session: Xvfb :$number did not start" >&2; exit 1; fi
    sleep 0.1
  done
  make_prefix ""
  if [ -n "$user" ]; then
    mkdir -p "$home/home-$user" "$(prefix_of "$user")"
    chown "$user" "$home/home-$user" "$(prefix_of "$user")"
    make_prefix "$user"
  fi
  ;;
stop)
  for who in "" $user; do
    if [ -d "$(prefix_of "$who")" ]; then as_user "$who" wineserver -k 2>/dev/null || true; fi
  done
  if [ -f "$home/xvfb.pid" ]; then
    kill "$(cat "$home/xvfb.pid")" 2>/dev/null || true
    rm -f "$home/xvfb.pid"
  fi
  ;;
*)
  echo "usage: wine_session.sh start|stop HOME [USER]" >&2
  exit 2
  ;;
esac
