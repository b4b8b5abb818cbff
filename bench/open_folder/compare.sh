#!/bin/sh
# The program started with -D on one folder of COUNT empty files, for each
# COUNT given (default 350,000 and 1,000,000):
#  - inside: the start-up in bench_open_folder's own process, where each
#    message pump is timed (one run);
#  - bench_open_folder under hyperfine beside `find -printf`, which reads the
#    folder and the status of every entry as the scan does: paired runs, one
#    warm-up run, then RUNS (default 5) of each;
#  - from outside (outside_runs.py): the real quillory_de of the build under a
#    virtual X server of its own, its main window pinged over X every 20 ms
#    the way a window manager asks whether a window is alive (bench_xping),
#    until the project stands (its window's status line shows the project's
#    size, read over the accessibility bus) and AFTER seconds (default 10)
#    longer, as the start-up picture closes 8 s after the project stands:
#    the time to its first window and to the project (its median against
#    find's), the longest time without any answer and the 99th percentile of
#    the pings' waits, the program's peak memory; OUTSIDE_RUNS runs (default
#    3), each shown, then the range of each figure.
#   compare.sh [BUILD_DIR] [COUNT...]    (default: build-proj beside this repository's root)
# XPING names another bench_xping than the build's own (for a build without it).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../bench_lib.sh"
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build-proj}
[ $# -gt 0 ] && shift
counts=${*:-350000 1000000}
bench_needs bench_open_folder hyperfine python3 find Xvfb dbus-run-session /usr/bin/python3 \
  /usr/libexec/at-spi-bus-launcher
program=$build/bin/quillory_de
xping=${XPING:-$build/bin/bench_xping}
bench_built "$program"
bench_built "$xping"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "python3-pyatspi is not installed" >&2; exit 2; }
runs=${RUNS:-5}
outside_runs=${OUTSIDE_RUNS:-3}
after=${AFTER:-10}

bench_workdir compare
# Settings of their own, the virtual recorder only; bench_open_folder needs
# no display.
export QUILLORY_HOME="$work/home" QUILLORY_ASPI_SYSFS="$work/no-sysfs"
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
mkdir "$QUILLORY_HOME"
for count in $counts; do
  tree=$work/$count
  mkdir "$tree"
  echo "== making $count files in one folder =="
  "$bench" --generate "$tree/groß" "$count"

  echo "== quillory_de -D inside bench_open_folder, one run =="
  "$bench" "$tree/groß" 2>/dev/null
  if command -v /usr/bin/time >/dev/null; then
    /usr/bin/time -f "find -printf: peak memory %M KB" find "$tree/groß" -printf '%s %T@ %p\n' >/dev/null
  fi
  bench_hyperfine -n find "find $tree/groß -printf '%s %T@ %p\n'" -n quillory "$bench $tree/groß"
  find_median=$(python3 - "$work/h.json" <<'PY'
import json, sys
r = {x['command']: x for x in json.load(open(sys.argv[1]))['results']}
f, q = r['find'], r['quillory']
print('median wall   quillory -D (to the project) %.3f s   find -printf %.3f s   ratio %.2f' % (
    q['median'], f['median'], q['median'] / f['median']))
print(f['median'])
PY
)
  echo "$find_median" | head -n 1

  echo "== quillory_de -D from outside, $outside_runs runs =="
  /usr/bin/python3 "$here/outside_runs.py" runs "$program" "$xping" "$tree/groß" "$outside_runs" "$((after * 1000))" \
    "$(echo "$find_median" | tail -n 1)"
  rm -rf "$tree"
done
