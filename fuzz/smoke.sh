#!/usr/bin/env bash
# fuzz/smoke.sh SECONDS: builds the fuzz preset (clang, libFuzzer, ASan+UBSan) and runs every
# fuzz target for SECONDS seconds (default 20), starting from its seeds in fuzz/seeds/NAME when
# there are any. Fails on the first finding (an input that runs longer than 10 seconds is one:
# a walk that never ends); the crashing input is left in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target setup16_fuzz -j6

findings=build/fuzz/findings
mkdir -p "$findings"
for target in build/fuzz/fuzz/*_fuzz; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  work=$(mktemp -d)
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  echo "fuzz smoke: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
       "$work" "${seeds[@]}" 2>"$work.log"; then
    tail -n 40 "$work.log"
    echo "fuzz smoke: $name found a fault; input saved under $findings" >&2
    rm -rf "$work"
    exit 1
  fi
  grep -E "stat::number_of_executed_units" "$work.log" || true
  rm -rf "$work" "$work.log"
done
