# What the compare scripts share; sourced by them after `set -eu`.

# bench_built PATH: PATH, a program of a build's bin folder, is built, or a
# message that says how to build it and exit 2.
bench_built() {
  if [ ! -x "$1" ]; then
    echo "build ${1##*/} first: cmake --build ${1%/bin/*} --target ${1##*/}" >&2
    exit 2
  fi
}

# bench_needs PROGRAM TOOL...: the benchmark program PROGRAM of $build
# (kept in $bench) and every TOOL on the PATH, or a message and exit 2.
bench_needs() {
  bench=$build/bin/$1
  shift
  bench_built "$bench"
  for t in "$@"; do
    command -v "$t" >/dev/null || { echo "$t is not installed" >&2; exit 2; }
  done
}

# bench_workdir NAME: a private folder in $TMPDIR (kept in $work), removed
# when the script ends however it ends.
bench_workdir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/quillory-$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT INT TERM
}

# bench_hyperfine ARG...: hyperfine's paired runs of the commands in ARG
# (its own options and -n NAME COMMAND pairs): one warm-up run, then $runs
# of each, the results in $work/h.json; its output is shown only when it
# fails, and the script ends then.
bench_hyperfine() {
  hyperfine -N --style basic --warmup 1 --runs "$runs" --export-json "$work/h.json" "$@" \
    >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log"; exit 1; }
}
