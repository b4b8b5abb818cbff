#!/bin/sh
# Compares writing a data project on the fly into the virtual recorder
# (bench_write_project: scan, layout, write through the ATAPI recorder
# driver, fixate) with copying the same image file with cp, as paired runs
# under hyperfine: one warm-up run, then RUNS (default 5) runs of each, the
# copy removed before every run. Goals: within 1.5 times cp's wall time, and
# the write's CPU time within 1.3 times its own wall time. The process's CPU
# time includes the virtual recorder's own threads (encoding the sectors and
# storing them, the work a real drive does in its firmware); RUNS more plain
# runs give the CPU time of the host side alone (the writer and the ASPI
# library) against the wall time, which shows whether the writer waits for
# the drive by blocking.
#   compare.sh [BUILD_DIR] [SIZE_MB]
# BUILD_DIR defaults to build-atapi beside this repository's root (build it
# with -DCMAKE_BUILD_TYPE=RelWithDebInfo or Release for figures that mean
# anything); SIZE_MB (default 200) is the size of the generated tree. The
# source tree and the image sit in the page cache for all runs. Everything
# lives under $TMPDIR (default /tmp) and is removed at the end. The write's
# disc folder, like cp's copy, is removed before every run, outside the
# measured time.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../bench_lib.sh"
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-atapi}
size=${2:-200}
bench_needs bench_write_project python3 hyperfine
runs=${RUNS:-5}

bench_workdir writebench

python3 - "$work/src" "$size" <<'PY'
import os, random, sys
top, size = sys.argv[1], int(sys.argv[2]) * 1024 * 1024
rnd = random.Random(4711)
blob = os.urandom(8 * 1024 * 1024)
i = 0
while size > 0:
    n = min(size, rnd.choice([rnd.randrange(0, 64 * 1024), rnd.randrange(64 * 1024, 4 * 1024 * 1024)]))
    d = os.path.join(top, 'dir%02d' % (i % 20))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, 'file%05d.bin' % i), 'wb') as f:
        left = n
        while left > 0:
            k = min(left, len(blob))
            off = rnd.randrange(0, len(blob) - k + 1)
            f.write(blob[off:off + k])
            left -= k
    size -= n
    i += 1
PY
echo "tree: $(find "$work/src" -type f | wc -l) files, $(du -sm "$work/src" | cut -f1) MB"
find "$work/src" -type f -exec cat {} + > /dev/null

"$bench" --image "$work/src" "$work/project.iso"
cat "$work/project.iso" > /dev/null
echo "image: $(du -m "$work/project.iso" | cut -f1) MB"

"$bench" "$work/src" 2>"$work/write.log" || { echo "write failed:"; cat "$work/write.log"; exit 1; }
echo "phases of one write run: $(cat "$work/write.log")"
bench_hyperfine --prepare "rm -rf $work/copy.iso $work/disc" \
  -n cp "cp $work/project.iso $work/copy.iso" -n write "$bench --disc $work/disc $work/src"
for i in $(seq "$runs"); do
  rm -rf "$work/disc"
  "$bench" --disc "$work/disc" "$work/src" 2>>"$work/split.log" || { cat "$work/split.log"; exit 1; }
done
python3 - "$work/h.json" "$work/split.log" <<'PY'
import json, sys
r = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
c, w = r['cp'], r['write']
cpu = w['user'] + w['system']
print('cp of the image        %8.3f s (median)' % c['median'])
print('write project on fly   %8.3f s (median), cpu %.3f s (mean)' % (w['median'], cpu))
print('ratio to cp            %8.2f (goal 1.50)' % (w['median'] / c['median']))
print('cpu / wall of write    %8.2f (goal 1.30)' % (cpu / w['mean']))
import re, statistics
host, drive, ratio = [], [], []
for line in open(sys.argv[2]):
    m = re.match(r'cpu: host ([0-9.]+) s .*virtual recorder ([0-9.]+) s .*wall ([0-9.]+) s', line)
    if m:
        h, d, wall = map(float, m.groups())
        host.append(h); drive.append(d); ratio.append(h / wall)
if ratio:
    print('host side cpu / wall   %8.2f (median of %d; host %.3f s, virtual recorder %.3f s of cpu)' %
          (statistics.median(ratio), len(ratio), statistics.median(host), statistics.median(drive)))
PY
