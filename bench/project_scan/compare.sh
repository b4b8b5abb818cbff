#!/bin/sh
# Times scanning and laying out a tree of 100,000 files in 200 folders with
# the project's own classes, and the same tree through genisoimage, side by
# side.
#   compare.sh [BUILD_DIR]     (default: build-proj beside this repository's root)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-proj}
bench=$build/bin/bench_project_scan
if [ ! -x "$bench" ]; then
  echo "build bench_project_scan first: cmake --build $build --target bench_project_scan" >&2
  exit 2
fi
command -v genisoimage >/dev/null || { echo "genisoimage is not installed" >&2; exit 2; }

tree=$(mktemp -d "${TMPDIR:-/tmp}/quillory-compare-XXXXXX")
trap 'rm -rf "$tree"' EXIT INT TERM
"$bench" --generate "$tree/top"
# Warm the cache so that both runs see the same state.
find "$tree/top" -type f > /dev/null

now() { date +%s.%N; }
echo "== quillory: scan and layout (name mode 5, Joliet) =="
t0=$(now)
"$bench" "$tree/top" 5
t1=$(now)
echo "== genisoimage -J -iso-level 1 -o /dev/null =="
g0=$(now)
genisoimage -quiet -J -iso-level 1 -o /dev/null "$tree/top" 2>"$tree/genisoimage.log" || {
  echo "genisoimage failed:"; tail -5 "$tree/genisoimage.log"; }
g1=$(now)
awk -v a="$t0" -v b="$t1" -v c="$g0" -v d="$g1" 'BEGIN {
  q = b - a; g = d - c;
  printf "\nwall time   quillory %.2f s   genisoimage %.2f s   ratio %.2f\n", q, g, (g > 0 ? q / g : 0) }'
