#!/usr/bin/env bash
# bench/jobs_bench.sh ARCV CORPUS [REF_ARCV]
#
# Speed of `arcv create`, `test` and `extract` with --jobs 1, 2, 4, 8 and the default, for the
# corpus (under DOS 8.3 names, as create_bench.sh makes it) and for 20,000 small members in one
# folder (S0.TXT to S19999.TXT, 64 + (k * 7919) % 1024 bytes of the corpus's text each). Every
# run of every case (and of REF_ARCV's, when given) is interleaved with the others, ROUNDS times
# (default 5); printed: median wall seconds with min and max, median CPU seconds (user + system),
# and the speed-up of the median wall time over --jobs 1. Outputs are checked as well: the
# archives of every --jobs are the same bytes, test prints the same lines, and extract writes
# the same files (also against REF_ARCV's).
#
# BENCH_CPUS (a taskset list, say 7-14) pins every run; BENCH_DIR (default
# /dev/shm/jobs-bench) takes the work files; CASES (a regular expression) picks cases by name.
set -euo pipefail
export LC_ALL=C

ARCV=$(realpath "${1:?usage: jobs_bench.sh ARCV CORPUS [REF_ARCV]}")
CORPUS=$(realpath "${2:?usage: jobs_bench.sh ARCV CORPUS [REF_ARCV]}")
REF=${3:+$(realpath "$3")}
WORK=${BENCH_DIR:-/dev/shm/jobs-bench}

rm -rf "$WORK"
mkdir -p "$WORK/corpus" "$WORK/small"

python3 "$(dirname "$0")/dos_corpus.py" "$CORPUS" "$WORK/corpus"
python3 - "$CORPUS" "$WORK" <<'EOF'
import os, sys
source, work = sys.argv[1], sys.argv[2]
# 20,000 small files cut one after the other from the corpus's text.
text = os.path.join(source, 'text')
pool = b''.join(open(f, 'rb').read()
                for f in sorted(os.path.join(root, name) for root, _, names in os.walk(text) for name in names))
at = 0
for k in range(20000):
    size = 64 + (k * 7919) % 1024
    if at + size > len(pool):
        at = 0
    with open(os.path.join(work, 'small', 'S%d.TXT' % k), 'wb') as out:
        out.write(pool[at:at + size])
    at += size
EOF

"$ARCV" create -q "$WORK/corpus.arv" -C "$WORK/corpus" . --paths
"$ARCV" create -q "$WORK/small.arv" -C "$WORK" small

python3 - "$WORK" "${ROUNDS:-5}" "${BENCH_CPUS:-}" "${CASES:-.}" "$ARCV" ${REF:+"$REF"} <<'EOF'
import hashlib, os, re, shutil, statistics, subprocess, sys, time
work, rounds, cpus, pick = sys.argv[1], int(sys.argv[2]), sys.argv[3], re.compile(sys.argv[4])
binaries = [('ours', sys.argv[5])] + ([('ref', sys.argv[6])] if len(sys.argv) > 6 else [])
pin = ['taskset', '-c', cpus] if cpus else []
jobs = ['1', '2', '4', '8', 'default']

def arguments(command, data, job, out):
    extra = [] if job == 'default' else ['--jobs', job]
    if command == 'create':
        source = ['-C', os.path.join(work, 'corpus'), '.', '--paths'] if data == 'corpus' else ['-C', work, 'small']
        return ['create', '-q', out] + source + extra
    archive = os.path.join(work, data + '.arv')
    if command == 'test':
        return ['test', archive] + extra
    return ['extract', '-q', archive, '-d', out] + extra

cases = [(command, data, job) for command in ('create', 'test', 'extract') for data in ('corpus', 'small') for job in jobs]
cases = [c for c in cases if pick.search('%s %s %s' % c)]
times = {}      # (binary, case) -> [(wall, cpu)]
results = {}    # (binary, case) -> digest of what the run gave

def digest_tree(folder):
    h = hashlib.sha256()
    for root, dirs, names in sorted(os.walk(folder)):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            h.update(os.path.relpath(path, folder).encode() + b'\0')
            h.update(open(path, 'rb').read())
    return h.hexdigest()

def run(binary, case):
    command, data, job = case
    out = os.path.join(work, 'out.arv' if command == 'create' else 'out')
    if command == 'extract':
        shutil.rmtree(out, ignore_errors=True)
    start = time.perf_counter()
    process = subprocess.Popen(pin + [binary] + arguments(command, data, job, out), stdout=subprocess.PIPE)
    stdout = process.stdout.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit('failed: %s %s' % (binary, case))
    if command == 'create':
        result = hashlib.sha256(open(out, 'rb').read()).hexdigest()
    elif command == 'test':
        result = hashlib.sha256(stdout).hexdigest()
    else:
        result = digest_tree(out)
    key = (binary, case)
    if results.setdefault(key, result) != result:
        print('OUTPUT CHANGED BETWEEN RUNS: %s %s' % key)
    times.setdefault(key, []).append((wall, usage.ru_utime + usage.ru_stime))

for _ in range(rounds):
    for case in cases:
        for _, binary in binaries:
            run(binary, case)

print('%d interleaved rounds%s; wall seconds: median (min-max); cpu: median user+system; speed-up: median wall of --jobs 1 / this'
      % (rounds, ', pinned to ' + cpus if cpus else ''))
for command, data in [(c, d) for c in ('create', 'test', 'extract') for d in ('corpus', 'small')]:
    for name, binary in binaries:
        row = [c for c in cases if c[:2] == (command, data)]
        if not row:
            continue
        one = (binary, (command, data, '1'))
        cells = []
        for case in row:
            walls = [w for w, _ in times[(binary, case)]]
            cpu = statistics.median(c for _, c in times[(binary, case)])
            speed = ''
            if one in times:
                speed = ' %.2fx' % (statistics.median(w for w, _ in times[one]) / statistics.median(walls))
            cells.append('--jobs %s: %.3f (%.3f-%.3f) cpu %.3f%s' % (case[2], statistics.median(walls), min(walls), max(walls), cpu, speed))
        print('%-7s %-6s %-4s %s' % (command, data, name, '\n                    '.join(cells)))
    same = len({results[(b, c)] for _, b in binaries for c in cases if c[:2] == (command, data)})
    if any(c[:2] == (command, data) for c in cases):
        print('%-7s %-6s outputs of every --jobs%s: %s' % (command, data, ' and both binaries' if len(binaries) > 1 else '',
                                                          'identical' if same == 1 else 'DIFFER'))
EOF
rm -rf "$WORK"
