#!/usr/bin/env bash
# bench/scale_bench.sh ARCV CORPUS
#
# arcv as whole processes beside its peers on the same data, in interleaved rounds (ROUNDS,
# default 5; medians with min..max), in four tables:
#   streams  one stream of the corpus's all.bin and of a mixed set of this machine's own files
#            (libraries, programs, documents, and the compressed files among them), and of those
#            compressed files alone: `arcv test` beside `gzip -d` and `unzip -t`, `arcv create`
#            (best parse) beside `gzip -6`, CPU time (user + system) in MB/s of unpacked data;
#            and the mixed set's files as members against the one stream.
#   files    extraction of 5,000 tiny and 20,000 small files: `arcv extract --jobs 1` beside
#            `tar -xf`, `tar -xzf` and `unzip` of the same files, CPU seconds and the ratio.
#   jobs     one large member (the mixed set as one file): `arcv create` with --jobs 1 and 8
#            beside `pigz -p 1` and `-p 8`, wall seconds (pin eight cores with BENCH_CPUS);
#            the archives of both --jobs must be the same bytes.
#   memory   peak memory (maximum resident set) of create, pack, test, extract, list and
#            list --json for MEMBERS tiny members (default 1000,100000; add 1000000 for the
#            million) and the demo's installer (pack wants one), with `bsdtar -tf` and
#            `tar -xf` of the same files beside them, and the bytes per member over the first
#            count.
# BENCH_CPU (default 3) is the core of the CPU-time tables; BENCH_CPUS (a taskset list, default
# every core) pins the jobs table; BENCH_DIR (default /dev/shm/scale-bench) takes the work files;
# MIXED_MB (default 120) sizes the mixed set; TABLES (a regular expression) picks tables.
set -euo pipefail
export LC_ALL=C

ARCV=$(realpath "${1:?usage: scale_bench.sh ARCV CORPUS}")
CORPUS=$(realpath "${2:?usage: scale_bench.sh ARCV CORPUS}")
WORK=${BENCH_DIR:-/dev/shm/scale-bench}
for tool in gzip pigz zip unzip tar bsdtar /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "scale_bench: $tool is needed (apt-get install $tool)" >&2; exit 1; }
done
rm -rf "$WORK"
mkdir -p "$WORK"

INSTALLER=$(realpath "$(dirname "$0")/../bootstrap/demo/SETUPMN.EXE")  # pack needs an installer among its files
exec python3 - "$ARCV" "$CORPUS" "$WORK" "${ROUNDS:-5}" "${BENCH_CPU:-3}" "${BENCH_CPUS:-0-$(($(nproc) - 1))}" \
  "${MIXED_MB:-120}" "${MEMBERS:-1000,100000}" "${TABLES:-.}" "$INSTALLER" <<'EOF'
import os, re, resource, shutil, statistics, subprocess, sys, time

arcv, corpus, work, rounds, cpu, cpus, mixed_mb, members, tables, installer = sys.argv[1:11]
rounds, mixed_mb = int(rounds), int(mixed_mb)
members = [int(n) for n in members.split(',') if n]
pick = re.compile(tables)
pin = ['taskset', '-c', cpu]
null = subprocess.DEVNULL
MB = 1e6

def run(command, cwd=None, stdout=null, stdin=None):
    """Runs one process; answers (wall seconds, CPU seconds, peak resident KB, exit status)."""
    start = time.perf_counter()
    process = subprocess.Popen(pin + command, cwd=cwd, stdout=stdout, stderr=null, stdin=stdin)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, os.waitstatus_to_exitcode(status)

def shell(command, cwd=None):
    subprocess.run(command, cwd=cwd, check=True, stdout=null, stderr=null)

def rounds_of(cases, prepare=None):
    """cases: name -> argv (or (argv, stdin path)); every case once per round, interleaved."""
    results = {name: [] for name in cases}
    for _ in range(rounds):
        for name, case in cases.items():
            if prepare: prepare(name)
            argv, source = case if isinstance(case, tuple) else (case, None)
            with open(source, 'rb') if source else open(os.devnull, 'rb') as stdin:
                wall, cpu, peak, code = run(argv, stdin=stdin)
            if code != 0:
                sys.exit('scale_bench: %s failed (%d)' % (name, code))
            results[name].append((wall, cpu, peak))
    return results

def median(values, index):
    column = [v[index] for v in values]
    return statistics.median(column), min(column), max(column)

def spread(m):
    return '%.4f (%.4f..%.4f)' % m

def write_tree(root, count, size_of):
    """count files of about size_of(k) bytes, a thousand to a folder, 8.3 names."""
    for k in range(count):
        folder = os.path.join(root, 'd%05d' % (k // 1000))
        if k % 1000 == 0:
            os.makedirs(folder, exist_ok=True)
        line = ('member %d of %d\r\n' % (k, count)).encode()
        with open(os.path.join(folder, 'f%06d.txt' % (k % 1000)), 'wb') as out:
            out.write((line * (size_of(k) // len(line) + 1))[:size_of(k)])

# --- the mixed set: this machine's own files ------------------------------------------------
COMPRESSED = ('.gz', '.xz', '.bz2', '.zst', '.png', '.jpg', '.zip', '.jar', '.deb')
def mixed_files():
    roots = ['/usr/lib/x86_64-linux-gnu', '/usr/bin', '/usr/share/doc', '/usr/share/man', '/usr/share/locale',
             '/usr/share/icons']
    found = []
    for root in roots:
        files = []
        for folder, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not os.path.islink(path) and 0 < os.path.getsize(path) <= 8 << 20:
                    files.append(path)
        found.append(files[::3])
    # The roots in turn, a file of each, until the set is full: every kind has its share.
    chosen, total = [], 0
    for turn in range(max(len(files) for files in found)):
        for files in found:
            if turn < len(files) and total < mixed_mb * MB:
                chosen.append(files[turn])
                total += os.path.getsize(files[turn])
    return chosen

def concatenate(paths, out):
    with open(out, 'wb') as target:
        for path in paths:
            with open(path, 'rb') as source:
                shutil.copyfileobj(source, target)
    return os.path.getsize(out)

def stream_table():
    print('\n## streams: one stream, CPU time, MB/s of unpacked data (median, min..max of %d rounds)' % rounds)
    files = mixed_files()
    sets = {'corpus': os.path.join(corpus, 'all.bin'), 'mixed': None, 'compressed': None}
    os.makedirs(os.path.join(work, 'members'), exist_ok=True)
    for k, path in enumerate(files):
        shutil.copyfile(path, os.path.join(work, 'members', 'm%06d.bin' % k))
    sets['mixed'] = os.path.join(work, 'mixed.src')
    concatenate(files, sets['mixed'])
    sets['compressed'] = os.path.join(work, 'compressed.src')
    concatenate([p for p in files if p.endswith(COMPRESSED)], sets['compressed'])
    print('| data | bytes | arcv test | gzip -d | unzip -t | test/gzip | arcv create | gzip -6 | create/gzip |')
    print('|---|---|---|---|---|---|---|---|---|')
    for name, source in sets.items():
        folder = os.path.join(work, name)
        os.makedirs(folder, exist_ok=True)
        data = os.path.join(folder, 'DATA.BIN')
        shutil.copyfile(source, data)
        size = os.path.getsize(data)
        shell([arcv, 'create', '-q', '--jobs', '1', 'one.arv', 'DATA.BIN'], cwd=folder)
        shell(['sh', '-c', 'gzip -6 -c DATA.BIN > DATA.BIN.gz'], cwd=folder)
        shell(['zip', '-q', '-6', 'one.zip', 'DATA.BIN'], cwd=folder)
        results = rounds_of({
            'test': [arcv, 'test', '-q', '--jobs', '1', os.path.join(folder, 'one.arv')],
            'gunzip': ['gzip', '-d', '-c', data + '.gz'],
            'unzip': ['unzip', '-tqq', os.path.join(folder, 'one.zip')],
            'create': [arcv, 'create', '-q', '--jobs', '1', os.path.join(folder, 'again.arv'), data],
            'gzip6': ['gzip', '-6', '-c', data],
        })
        rate = {case: size / MB / max(median(values, 1)[0], 1e-6) for case, values in results.items()}
        print('| %s | %d | %.1f | %.1f | %.1f | %.2fx | %.1f | %.1f | %.2fx |' % (
            name, size, rate['test'], rate['gunzip'], rate['unzip'], rate['test'] / rate['gunzip'],
            rate['create'], rate['gzip6'], rate['create'] / rate['gzip6']))
    shell([arcv, 'create', '-q', '--jobs', '1', os.path.join(work, 'members.arv'), '-C', os.path.join(work, 'members'), '.'])
    results = rounds_of({
        'members': [arcv, 'test', '-q', '--jobs', '1', os.path.join(work, 'members.arv')],
        'one': [arcv, 'test', '-q', '--jobs', '1', os.path.join(work, 'mixed', 'one.arv')],
    })
    ratio = median(results['one'], 1)[0] / median(results['members'], 1)[0]
    print('\nmixed set as %d members: %s s CPU, as one stream %s s: many members / one stream %.2fx' % (
        len(files), spread(median(results['members'], 1)), spread(median(results['one'], 1)), ratio))

def files_table():
    print('\n## files: extraction, CPU seconds (median, min..max of %d rounds) into tmpfs' % rounds)
    print('| files | arcv extract --jobs 1 | tar -xf | tar -xzf | unzip | arcv/tar | arcv/tar -xzf |')
    print('|---|---|---|---|---|---|---|')
    for count, size_of in ((5000, lambda k: 28), (20000, lambda k: 64 + (k * 7919) % 1024)):
        source = os.path.join(work, 'files%d' % count)
        write_tree(source, count, size_of)
        shell([arcv, 'create', '-q', '--paths', os.path.join(work, 'files.arv'), '-C', source, '.'])
        shell(['tar', '-cf', os.path.join(work, 'files.tar'), '-C', source, '.'])
        shell(['tar', '-czf', os.path.join(work, 'files.tgz'), '-C', source, '.'])
        shell(['zip', '-qr', os.path.join(work, 'files.zip'), '.'], cwd=source)
        out = os.path.join(work, 'out')
        def clean(_):
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
        results = rounds_of({
            'arcv': [arcv, 'extract', '-q', '--jobs', '1', '-d', out, os.path.join(work, 'files.arv')],
            'tar': ['tar', '-xf', os.path.join(work, 'files.tar'), '-C', out],
            'tgz': ['tar', '-xzf', os.path.join(work, 'files.tgz'), '-C', out],
            'unzip': ['unzip', '-qq', '-d', out, os.path.join(work, 'files.zip')],
        }, clean)
        m = {case: median(values, 1) for case, values in results.items()}
        print('| %d | %s | %s | %s | %s | %.2fx | %.2fx |' % (count, spread(m['arcv']), spread(m['tar']), spread(m['tgz']),
              spread(m['unzip']), m['arcv'][0] / m['tar'][0], m['arcv'][0] / m['tgz'][0]))
        shutil.rmtree(source)

def jobs_table():
    global pin
    pin = ['taskset', '-c', cpus]
    print('\n## jobs: one large member, wall seconds (median, min..max of %d rounds) on cores %s' % (rounds, cpus))
    source = os.path.join(work, 'mixed', 'DATA.BIN')
    if not os.path.exists(source):
        os.makedirs(os.path.dirname(source), exist_ok=True)
        concatenate(mixed_files(), source)
    out = {job: os.path.join(work, 'large%s.arv' % job) for job in ('1', '8')}
    results = rounds_of({
        'arcv 1': [arcv, 'create', '-q', '--jobs', '1', out['1'], source],
        'arcv 8': [arcv, 'create', '-q', '--jobs', '8', out['8'], source],
        'pigz 1': ['pigz', '-6', '-p', '1', '-c', source],
        'pigz 8': ['pigz', '-6', '-p', '8', '-c', source],
    })
    same = open(out['1'], 'rb').read() == open(out['8'], 'rb').read()
    m = {case: median(values, 0) for case, values in results.items()}
    print('| program | --jobs 1 / -p 1 | --jobs 8 / -p 8 | speed-up |')
    print('|---|---|---|---|')
    for program in ('arcv', 'pigz'):
        one, eight = m[program + ' 1'], m[program + ' 8']
        print('| %s | %s | %s | %.2fx |' % (program, spread(one), spread(eight), one[0] / eight[0]))
    print('archives of --jobs 1 and 8 the same bytes: %s' % ('yes' if same else 'NO'))
    if not same: sys.exit(1)

def memory_table():
    print('\n## memory: peak resident KB (one run each), tiny members (28 bytes), a thousand to a folder')
    stub_dir = os.path.join(os.path.dirname(os.path.dirname(arcv)), 'libexec', 'setup16')
    rows = {}
    for count in members:
        source = os.path.join(work, 'tiny%d' % count)
        write_tree(source, count, lambda k: 28)
        shutil.copyfile(installer, os.path.join(source, 'setupmn.exe'))
        archive = os.path.join(work, 'tiny.arv')
        out = os.path.join(work, 'out')
        shutil.rmtree(out, ignore_errors=True)
        tarball = os.path.join(work, 'tiny.tar')
        shell(['tar', '-cf', tarball, '-C', source, '.'])
        cases = [
            ('create', [arcv, 'create', '-q', '--paths', archive, '-C', source, '.']),
            ('pack', [arcv, 'pack', '-q', '--paths', '-o', os.path.join(work, 'TINY.EXE'), '-C', source, '.']),
            ('test', [arcv, 'test', '-q', archive]),
            ('extract', [arcv, 'extract', '-q', '-d', out, archive]),
            ('list', [arcv, 'list', archive]),
            ('list --json', [arcv, 'list', '--json', archive]),
            ('bsdtar -tf', ['bsdtar', '-tf', tarball]),
            ('tar -xf', ['tar', '-xf', tarball, '-C', out + '.tar']),
        ]
        os.makedirs(out + '.tar', exist_ok=True)
        for name, argv in cases:
            # Through time(1): a child of this (large) interpreter would inherit its peak.
            report = os.path.join(work, 'peak')
            wall, cpu, _, code = run(['/usr/bin/time', '-o', report, '-f', '%M'] + argv)
            with open(report) as peak:
                rows.setdefault(name, {})[count] = (int(peak.read().split()[-1]), cpu, code)
        shutil.rmtree(source)
        shutil.rmtree(out, ignore_errors=True)
        shutil.rmtree(out + '.tar', ignore_errors=True)
    print('| command | ' + ' | '.join('%d members: KB (CPU s)' % n for n in members) + ' | bytes per member |')
    print('|---|' + '---|' * (len(members) + 1))
    for name, by in rows.items():
        cells = ['%d (%.2f)%s' % (by[n][0], by[n][1], '' if by[n][2] == 0 else ' exit %d' % by[n][2]) for n in members]
        first, last = members[0], members[-1]
        per = (by[last][0] - by[first][0]) * 1024 / (last - first) if last > first else 0
        print('| %s | %s | %.1f |' % (name, ' | '.join(cells), per))

for name, table in (('streams', stream_table), ('files', files_table), ('jobs', jobs_table), ('memory', memory_table)):
    if pick.search(name):
        table()
EOF
