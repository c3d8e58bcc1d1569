#!/usr/bin/env bash
# bench/create_bench.sh ARCV CORPUS [REF_ARCV]
#
# Peak memory and speed of `arcv create`:
#  - peak resident memory (getrusage through GNU time) of create of 200 MB in 1,000 files and
#    of one 200 MB file, with the default parse and with --store;
#  - wall time of create of the corpus with --jobs 1 and --jobs 8 (median and spread of 5
#    interleaved runs each), and the speed-up;
#  - with REF_ARCV (another arcv build, for example the one before a change): its archives of
#    the same inputs, compared byte for byte, and its peak memory beside ours.
# CORPUS is a folder made by make-corpus.sh; its files are copied under DOS 8.3 names (the
# only names an archive holds). Work files go to $BENCH_DIR (default /dev/shm/create-bench).
set -euo pipefail
export LC_ALL=C

ARCV=$(realpath "${1:?usage: create_bench.sh ARCV CORPUS [REF_ARCV]}")
CORPUS=$(realpath "${2:?usage: create_bench.sh ARCV CORPUS [REF_ARCV]}")
REF=${3:+$(realpath "$3")}
WORK=${BENCH_DIR:-/dev/shm/create-bench}
TIME=/usr/bin/time
[ -x "$TIME" ] || { echo "create_bench.sh: needs GNU time at $TIME" >&2; exit 2; }

rm -rf "$WORK"
mkdir -p "$WORK/corpus" "$WORK/many" "$WORK/one"

# The corpus under 8.3 names.
python3 "$(dirname "$0")/dos_corpus.py" "$CORPUS" "$WORK/corpus"

# 200 MB of corpus bytes (the corpus' files one after the other, repeated): once as one file,
# once cut into 1,000 files of 200,000 bytes.
find "$WORK/corpus" -type f | sort | xargs cat > "$WORK/pool.bin"
: > "$WORK/one/big.bin"
while [ "$(stat -c %s "$WORK/one/big.bin")" -lt 200000000 ]; do cat "$WORK/pool.bin" >> "$WORK/one/big.bin"; done
truncate -s 200000000 "$WORK/one/big.bin"
split -b 200000 -a 3 -d --additional-suffix=.bin "$WORK/one/big.bin" "$WORK/many/f"
rm "$WORK/pool.bin"

peak() {  # peak KiB and seconds of one run: peak BINARY OUT ARGS...
  local binary=$1 out=$2
  shift 2
  "$TIME" -f "%M %e" -o "$WORK/time.txt" "$binary" create "$out" "$@" -q
  cat "$WORK/time.txt"
}

echo "== peak resident memory of create (KiB, seconds)"
for input in many one; do
  for mode in default store; do
    extra=()
    [ "$mode" = store ] && extra=(--store)
    printf '%-5s %-8s ours: %s' "$input" "$mode" "$(peak "$ARCV" "$WORK/ours.arv" -C "$WORK/$input" . "${extra[@]}")"
    if [ -n "$REF" ]; then
      printf '   reference: %s' "$(peak "$REF" "$WORK/ref.arv" -C "$WORK/$input" . "${extra[@]}")"
      if cmp -s "$WORK/ours.arv" "$WORK/ref.arv"; then printf '   archives identical'; else printf '   ARCHIVES DIFFER'; fi
    fi
    echo
  done
done
rm -f "$WORK/ours.arv" "$WORK/ref.arv"

echo "== create of the corpus: --jobs 1 against --jobs 8 (5 interleaved runs, wall seconds)"
one=()
eight=()
for run in 1 2 3 4 5; do
  one+=("$(peak "$ARCV" "$WORK/j1.arv" -C "$WORK/corpus" . --paths --jobs 1 | cut -d' ' -f2)")
  eight+=("$(peak "$ARCV" "$WORK/j8.arv" -C "$WORK/corpus" . --paths --jobs 8 | cut -d' ' -f2)")
done
cmp -s "$WORK/j1.arv" "$WORK/j8.arv" && echo "archives of --jobs 1 and --jobs 8 identical" || echo "ARCHIVES OF --jobs 1 AND --jobs 8 DIFFER"
if [ -n "$REF" ]; then
  "$REF" create "$WORK/ref.arv" -C "$WORK/corpus" . --paths -q
  cmp -s "$WORK/j1.arv" "$WORK/ref.arv" && echo "corpus archive identical to the reference's" || echo "CORPUS ARCHIVE DIFFERS FROM THE REFERENCE'S"
fi
python3 - "${one[*]}" "${eight[*]}" <<'EOF'
import statistics, sys
one = [float(x) for x in sys.argv[1].split()]
eight = [float(x) for x in sys.argv[2].split()]
for name, runs in (("--jobs 1", one), ("--jobs 8", eight)):
    print("%s: median %.2f s, min %.2f, max %.2f" % (name, statistics.median(runs), min(runs), max(runs)))
print("speed-up (medians): %.2fx" % (statistics.median(one) / statistics.median(eight)))
EOF
rm -rf "$WORK"
