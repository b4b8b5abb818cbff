#!/bin/sh
# Builds Joliet images of generated trees with bench_iso_build (name mode 5)
# and genisoimage -J -iso-level 1 (and, with XORRISO=1, xorriso -as mkisofs
# -J), beside `tar cf` of the same tree (the floor of the job: every file
# read once, one archive written), as paired runs under hyperfine: one
# warm-up run, then RUNS (default 5) runs of each, the old output removed
# before every run. Prints the median wall time and the mean CPU time of
# each and their ratios to genisoimage and to tar; then the peak memory of
# one more run of each, and whether that image or archive, extracted with
# bsdtar, equals the source (VERIFY=0 skips that check).
#   compare.sh [BUILD_DIR] [TREE...]
# BUILD_DIR defaults to build-iso beside this repository's root. Trees:
#   mixed  5,000 files of mixed sizes (about 750 MB) in 200 folders
#   small  100,000 small files in 200 folders
#   large  300,000 small files in 600 folders
# (all three when none is named). Everything generated lives under $TMPDIR
# (default /tmp; /dev/shm keeps the disk out of the figures) and is removed
# at the end.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../bench_lib.sh"
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-iso}
[ $# -gt 0 ] && shift
trees=${*:-mixed small large}
runs=${RUNS:-5}
bench_needs bench_iso_build genisoimage tar bsdtar python3 hyperfine
[ "${XORRISO:-0}" = 1 ] && { command -v xorriso >/dev/null || { echo "xorriso is not installed" >&2; exit 2; }; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 2; }

bench_workdir isobench

# generate KIND DIR
generate() {
  python3 - "$1" "$2" <<'PY'
import os, random, sys
kind, top = sys.argv[1], sys.argv[2]
rnd = random.Random(4711)
blob = os.urandom(8 * 1024 * 1024)
def write(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        left = size
        while left > 0:
            n = min(left, len(blob))
            off = rnd.randrange(0, len(blob) - n + 1)
            f.write(blob[off:off + n])
            left -= n
if kind == 'mixed':
    # 5,000 files, about 750 MB: mostly small and medium, a few large ones.
    for i in range(5000):
        r = rnd.random()
        if r < 0.60:   size = rnd.randrange(0, 16 * 1024)
        elif r < 0.95: size = rnd.randrange(16 * 1024, 400 * 1024)
        else:          size = rnd.randrange(1024 * 1024, 2 * 1024 * 1024)
        d = 'Ordner %02d/Teil %d' % (i % 40, (i // 40) % 5)
        write(os.path.join(top, d, 'Datei Nummer %05d mit längerem Namen.bin' % i), size)
else:
    # small: 100,000 files in 200 folders; large: 300,000 in 600.
    count, folders = (100000, 200) if kind == 'small' else (300000, 600)
    for i in range(count):
        d = 'dir%03d' % (i % folders)
        write(os.path.join(top, d, 'file_%06d.txt' % i), rnd.randrange(0, 4096))
PY
}

# peak NAME OUT COMMAND... : one run under /usr/bin/time; peak memory and the check of its image
peak() {
  name=$1; out=$2; shift 2
  rm -f "$out"
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/run.log" 2>&1 || {
    echo "$name failed:"; tail -5 "$work/run.log"; return 1; }
  mem=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  ok=unchecked
  if [ "${VERIFY:-1}" = 1 ]; then
    rm -rf "$work/x"; mkdir "$work/x"
    if bsdtar -xf "$out" -C "$work/x" && diff -r -q "$src" "$work/x" >/dev/null; then ok=verified; else ok=MISMATCH; fi
    rm -rf "$work/x"
  fi
  rm -f "$out"
  echo "$name $mem $ok" >> "$work/peaks"
  grep -E '^scan ' "$work/run.log" || true
}

for kind in $trees; do
  src=$work/$kind
  echo "== generating tree '$kind' =="
  generate "$kind" "$src"
  echo "$(find "$src" -type f | wc -l) files, $(du -sm "$src" | cut -f1) MB"
  find "$src" -type f -exec cat {} + > /dev/null

  set -- -n genisoimage "genisoimage -quiet -J -iso-level 1 -o $work/g.iso $src"
  [ "${XORRISO:-0}" = 1 ] && set -- "$@" -n xorriso "xorriso -as mkisofs -quiet -J -o $work/x.iso $src"
  set -- "$@" -n tar "tar cf $work/t.tar -C $src ."
  set -- "$@" -n quillory "$bench $src $work/q.iso 5"
  bench_hyperfine --prepare "rm -f $work/g.iso $work/x.iso $work/t.tar $work/q.iso" "$@"
  rm -f "$work/g.iso" "$work/x.iso" "$work/t.tar" "$work/q.iso"

  : > "$work/peaks"
  peak genisoimage "$work/g.iso" genisoimage -quiet -J -iso-level 1 -o "$work/g.iso" "$src"
  [ "${XORRISO:-0}" = 1 ] && peak xorriso "$work/x.iso" xorriso -as mkisofs -quiet -J -o "$work/x.iso" "$src"
  peak tar "$work/t.tar" tar cf "$work/t.tar" -C "$src" .
  peak quillory "$work/q.iso" "$bench" "$src" "$work/q.iso" 5

  echo "tree '$kind' ($runs runs each, median wall, mean user+system cpu; ratios to genisoimage / tar):"
  python3 - "$work/h.json" "$work/peaks" <<'PY'
import json, sys
res = json.load(open(sys.argv[1]))['results']
peaks = {l.split()[0]: l.split()[1:] for l in open(sys.argv[2]) if l.strip()}
base = res[0]
tar = next(r for r in res if r['command'] == 'tar')
def cpu(r): return r['user'] + r['system']
def mem(r): return int(peaks.get(r['command'], ['0'])[0])
for r in res:
    ok = peaks.get(r['command'], ['0', '?'])[1]
    print('  %-12s wall %7.3f s (%.2f / %.2f)  cpu %7.3f s (%.2f / %.2f)  peak %8d KB (%.2f)  %s' % (
        r['command'], r['median'], r['median'] / base['median'], r['median'] / tar['median'],
        cpu(r), cpu(r) / cpu(base), cpu(r) / cpu(tar), mem(r), mem(r) / (mem(base) or 1), ok))
PY
  rm -rf "$src"
done
