#!/bin/sh
# Compares the program's disc jobs in the virtual recorder with cp:
# disc-at-once of MINUTES of audio (default 70) against cp of the same WAV
# files (goal: within 1.3 times), and copying a data disc of SIZE_MB
# (default 600) through its image against cp of that image (goal: within
# 2.5 times; the copy reads and writes).
#   compare.sh [BUILD_DIR] [MINUTES] [SIZE_MB]
# BUILD_DIR defaults to build beside this repository's root. Every run is
# repeated three times and the best is taken. Everything lives under
# $TMPDIR (default /tmp) and is removed at the end.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../bench_lib.sh"
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
minutes=${2:-70}
size=${3:-600}
bench_needs bench_disc_jobs python3
bench_workdir discjobs

# Ten tracks of CD audio, MINUTES in all.
mkdir -p "$work/audio"
python3 - "$work/audio" "$minutes" <<'PY'
import os, struct, sys
folder, minutes = sys.argv[1], int(sys.argv[2])
total = minutes * 60 * 44100 * 4
blob = os.urandom(4 * 1024 * 1024)
for i in range(10):
    n = total // 10 + (i * 4)  # not all whole sectors
    with open(os.path.join(folder, 'track%02d.wav' % i), 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', 36 + n) + b'WAVEfmt ' +
                struct.pack('<IHHIIHH', 16, 1, 2, 44100, 176400, 4, 16) + b'data' + struct.pack('<I', n))
        left = n
        while left > 0:
            k = min(left, len(blob))
            f.write(blob[:k])
            left -= k
PY
cat "$work"/audio/*.wav > /dev/null

# best NAME COMMAND... : the best wall time of three runs in microseconds
best() {
  name=$1; shift
  b=""
  for run in 1 2 3; do
    rm -rf "$work/audio/disc" "$work/audio/home" "$work/audio/tmp" "$work/copy" "$work/pcm.copy" "$work/img.copy"
    s=$(date +%s%N)
    "$@" 2>"$work/$name.log" || { echo "$name failed:"; cat "$work/$name.log"; exit 1; }
    e=$(date +%s%N)
    t=$(( (e - s) / 1000 ))
    if [ -z "$b" ] || [ "$t" -lt "$b" ]; then b=$t; cp "$work/$name.log" "$work/$name.best"; fi
  done
  echo "$b"
}

cat "$work"/audio/*.wav > "$work/pcm"
cp_pcm=$(best cppcm cp "$work/pcm" "$work/pcm.copy")
dao=$(best dao "$bench" dao "$work/audio")
echo "disc-at-once run: $(grep -v plugin "$work/dao.best" | grep -v XDG)"

# The copy makes its source disc first (not timed by the program): the
# program's own figure is taken for the job.
mkdir -p "$work/copy"
"$bench" copy "$work/copy" "$size" 2>"$work/copy.log" || { cat "$work/copy.log"; exit 1; }
echo "copy run: $(grep -v plugin "$work/copy.log" | grep -v XDG)"
copy_s=$(sed -n 's/^copy: \([0-9.]*\) s.*/\1/p' "$work/copy.log")
cp "$work/copy/tmp/TEMP.IMG" "$work/img"
rm -rf "$work/copy"
cp_img=$(best cpimg cp "$work/img" "$work/img.copy")

awk -v c="$cp_pcm" -v d="$dao" -v ci="$cp_img" -v cs="$copy_s" -v m="$minutes" -v sz="$size" 'BEGIN {
  printf "cp of %d min of PCM        %8.3f s\n", m, c / 1e6
  printf "disc-at-once (whole run)   %8.3f s   ratio %.2f (goal 1.30)\n", d / 1e6, (c > 0 ? d / c : 0)
  printf "cp of the %d MB image     %8.3f s\n", sz, ci / 1e6
  printf "disc copy (job)            %8.3f s   ratio %.2f (goal 2.50)\n", cs, (ci > 0 ? cs * 1e6 / ci : 0) }'
