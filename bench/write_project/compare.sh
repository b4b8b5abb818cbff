#!/bin/sh
# Compares writing a data project on the fly into the virtual recorder
# (bench_write_project: scan, layout, write through the ATAPI recorder
# driver, fixate) with copying the same image file with cp. Goal: within
# 1.3 times cp's wall time.
#   compare.sh [BUILD_DIR] [SIZE_MB]
# BUILD_DIR defaults to build-atapi beside this repository's root (build it
# with -DCMAKE_BUILD_TYPE=RelWithDebInfo or Release for figures that mean
# anything); SIZE_MB (default 200) is the size of the generated tree. Every
# run is repeated three times and the best is taken; the source tree and the
# image sit in the page cache for all of them. Everything lives under
# $TMPDIR (default /tmp) and is removed at the end.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-atapi}
size=${2:-200}
bench=$build/bin/bench_write_project
[ -x "$bench" ] || { echo "build bench_write_project first: cmake --build $build --target bench_write_project" >&2; exit 2; }
command -v python3 >/dev/null || { echo "python3 is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quillory-writebench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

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

# best NAME COMMAND... : the best wall time of three runs, in seconds
best() {
  name=$1; shift
  b=""
  for run in 1 2 3; do
    s=$(date +%s%N)
    "$@" 2>"$work/$name.log" || { echo "$name failed:"; cat "$work/$name.log"; exit 1; }
    e=$(date +%s%N)
    t=$(( (e - s) / 1000 ))
    if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; cp "$work/$name.log" "$work/$name.best"; fi
    rm -f "$work/copy.iso"
  done
  echo "$b"
}

cp_us=$(best cp cp "$work/project.iso" "$work/copy.iso")
bench_us=$(best write "$bench" "$work/src")
echo "phases of the best write run: $(cat "$work/write.best")"
awk -v c="$cp_us" -v w="$bench_us" 'BEGIN {
  printf "cp of the image        %8.3f s\n", c / 1e6
  printf "write project on fly   %8.3f s\n", w / 1e6
  printf "ratio                  %8.2f (goal 1.30)\n", (c > 0 ? w / c : 0) }'
