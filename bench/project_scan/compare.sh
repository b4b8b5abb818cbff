#!/bin/sh
# Times scanning and laying out a tree of 100,000 files in 200 folders with
# the project's own classes against genisoimage -print-size, which reads the
# tree and counts the image without reading any file data either: paired
# runs under hyperfine, one warm-up run, then RUNS (default 5) of each.
#   compare.sh [BUILD_DIR]     (default: build-proj beside this repository's root)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../bench_lib.sh"
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-proj}
bench_needs bench_project_scan genisoimage hyperfine python3
runs=${RUNS:-5}

bench_workdir compare
tree=$work
"$bench" --generate "$tree/top"
find "$tree/top" -type f > /dev/null

echo "== quillory: scan and layout (name mode 5, Joliet), one run =="
"$bench" "$tree/top" 5
bench_hyperfine -n genisoimage "genisoimage -quiet -J -iso-level 1 -print-size $tree/top" \
  -n quillory "$bench $tree/top 5"
python3 - "$tree/h.json" <<'PY'
import json, sys
r = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
g, q = r['genisoimage'], r['quillory']
print('\nmedian wall   quillory %.3f s   genisoimage -print-size %.3f s   ratio %.2f' % (
    q['median'], g['median'], q['median'] / g['median']))
PY
