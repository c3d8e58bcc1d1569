#!/usr/bin/env bash
# scripts/check-threads.sh BUILD: runs the threaded paths of BUILD's arcv (a ThreadSanitizer
# build: the tsan preset) over a corpus of its own: create, test and extract with --jobs 8 to the
# end, then each interrupted by SIGINT at several moments. Fails on the first ThreadSanitizer
# report (exit 66), on an exit status other than 0 (or 130 for an interrupted run), and on a
# temporary file left behind.
set -euo pipefail
build=${1:?usage: scripts/check-threads.sh BUILD}
arcv=$(cd "$build" && pwd)/bin/arcv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TSAN_OPTIONS="halt_on_error=1:exitcode=66"
export TMPDIR=$work/tmp
mkdir -p "$work/in" "$TMPDIR"

# 300 files of text and bytes, a few of them large enough to be read in pieces.
for i in $(seq 1 300); do
  if [ $((i % 50)) -eq 0 ]; then head -c 3000000 /dev/urandom | base64 >"$work/in/f$i.txt"
  else seq "$i" $((i * 40)) >"$work/in/f$i.txt"; fi
done

run() {  # expected-statuses command...
  local allowed=$1 status=0
  shift
  "$@" >/dev/null 2>"$work/err" || status=$?
  if [[ " $allowed " != *" $status "* ]]; then
    cat "$work/err"
    echo "check-threads: exit $status from: $*" >&2
    exit 1
  fi
}

interrupted() {  # delay command...
  local delay=$1 status=0
  shift
  "$@" >/dev/null 2>"$work/err" &
  local pid=$!
  sleep "$delay"
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 130 ]; then
    cat "$work/err"
    echo "check-threads: exit $status from interrupted: $*" >&2
    exit 1
  fi
}

no_temporaries() {
  if find "$work" -name '*.arcv-*' -o -name '~ARV*' | grep -q . || [ -n "$(ls -A "$TMPDIR")" ]; then
    find "$work" -name '*.arcv-*' -o -name '~ARV*'
    ls -A "$TMPDIR"
    echo "check-threads: a temporary file was left" >&2
    exit 1
  fi
}

cd "$work"
run 0 "$arcv" create -q --jobs 8 all.arv -C in .
run 0 "$arcv" create -q --jobs 8 --fast fast.arv -C in .
run 0 "$arcv" test -q --jobs 8 all.arv
run 0 "$arcv" extract -q --jobs 8 all.arv -d out
run 0 "$arcv" test -q --jobs 8 - <all.arv
for delay in 0.05 0.2 0.5 1; do
  interrupted "$delay" "$arcv" create -q --jobs 8 cut.arv -C in .
  interrupted "$delay" "$arcv" test -q --jobs 8 all.arv
  interrupted "$delay" "$arcv" extract -q -o --jobs 8 all.arv -d cut
  no_temporaries
done
echo "check-threads: no report"
