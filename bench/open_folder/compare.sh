#!/bin/sh
# The program started with -D on a folder of COUNT (default 1,000,000) empty
# files: the time to its first painted window, the longest time its window
# went without answering while the folder was read, the time until the
# project stands, and the peak memory (one run, printed by the program's own
# start-up in bench_open_folder); then the whole start-up under hyperfine
# beside `find -printf`, which reads the folder and the status of every
# entry as the scan does: paired runs, one warm-up run, then RUNS (default 5)
# of each.
#   compare.sh [BUILD_DIR] [COUNT]     (default: build-proj beside this repository's root)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../bench_lib.sh"
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-proj}
count=${2:-1000000}
bench_needs bench_open_folder hyperfine python3 find
runs=${RUNS:-5}

bench_workdir compare
tree=$work
echo "== making $count files in one folder =="
"$bench" --generate "$tree/groß" "$count"
mkdir "$tree/home"
# Settings of their own, the virtual recorder only, no display needed.
export QUILLORY_HOME="$tree/home" QUILLORY_ASPI_SYSFS="$tree/no-sysfs"
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen

echo "== quillory_de -D, one run =="
"$bench" "$tree/groß" 2>/dev/null
if command -v /usr/bin/time >/dev/null; then
  /usr/bin/time -f "find -printf: peak memory %M KB" find "$tree/groß" -printf '%s %T@ %p\n' >/dev/null
fi
bench_hyperfine -n find "find $tree/groß -printf '%s %T@ %p\n'" -n quillory "$bench $tree/groß"
python3 - "$tree/h.json" <<'PY'
import json, sys
r = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
f, q = r['find'], r['quillory']
print('\nmedian wall   quillory -D (to the project) %.3f s   find -printf %.3f s   ratio %.2f' % (
    q['median'], f['median'], q['median'] / f['median']))
PY
