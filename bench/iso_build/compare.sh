#!/bin/sh
# Builds images of two generated trees with bench_iso_build (name mode 5),
# genisoimage -J -iso-level 1 and xorriso -as mkisofs -J, side by side;
# verifies every image by extracting it (bsdtar) and comparing with the
# source; prints wall time, CPU time and peak memory of each, and their
# ratios to genisoimage.
#   compare.sh [BUILD_DIR]   (default: build-iso beside this repository's root)
# Trees: 5,000 files of mixed sizes (about 750 MB), and 100,000 small files
# in 200 folders. Everything generated lives under $TMPDIR (default /tmp)
# and is removed at the end.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-iso}
bench=$build/bin/bench_iso_build
[ -x "$bench" ] || { echo "build bench_iso_build first: cmake --build $build --target bench_iso_build" >&2; exit 2; }
for t in genisoimage xorriso bsdtar python3; do
  command -v "$t" >/dev/null || { echo "$t is not installed" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (package time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillory-isobench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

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
    # 100,000 small files in 200 folders.
    for i in range(100000):
        d = 'dir%03d' % (i % 200)
        write(os.path.join(top, d, 'file_%06d.txt' % i), rnd.randrange(0, 4096))
PY
}

# run NAME OUT COMMAND... : times the command, prints one result line into $work/results
run() {
  name=$1; out=$2; shift 2
  /usr/bin/time -v -o "$work/time.txt" "$@" >"$work/run.log" 2>&1 || {
    echo "$name failed:"; tail -5 "$work/run.log"; return 1; }
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' "$work/time.txt")
  cpu=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { print u + s }' "$work/time.txt")
  mem=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
  # Verify: extract and compare with the source, byte for byte by name.
  rm -rf "$work/x"; mkdir "$work/x"
  if bsdtar -xf "$out" -C "$work/x" && diff -r -q "$src" "$work/x" >/dev/null; then ok=verified; else ok=MISMATCH; fi
  rm -rf "$work/x" "$out"
  echo "$name $wall $cpu $mem $ok" >> "$work/results"
  grep -E '^scan ' "$work/run.log" || true
}

for kind in mixed small; do
  src=$work/$kind
  echo "== generating tree '$kind' =="
  generate "$kind" "$src"
  echo "$(find "$src" -type f | wc -l) files, $(du -sm "$src" | cut -f1) MB"
  # Warm the cache so that every run sees the same state.
  find "$src" -type f -exec cat {} + > /dev/null
  : > "$work/results"
  run genisoimage "$work/g.iso" genisoimage -quiet -J -iso-level 1 -o "$work/g.iso" "$src"
  run xorriso "$work/x.iso" xorriso -as mkisofs -quiet -J -o "$work/x.iso" "$src"
  run quillory "$work/q.iso" "$bench" "$src" "$work/q.iso" 5
  echo "tree '$kind':"
  awk 'NR == 1 { gw = $2; gc = $3; gm = $4 }
       { printf "  %-12s wall %7.2f s (%.2f)  cpu %7.2f s (%.2f)  peak %8d KB (%.2f)  %s\n",
                $1, $2, (gw > 0 ? $2 / gw : 0), $3, (gc > 0 ? $3 / gc : 0), $4, (gm > 0 ? $4 / gm : 0), $5 }' \
      "$work/results"
  rm -rf "$src"
done
