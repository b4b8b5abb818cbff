#!/bin/sh
# The images bench_name_images writes (every name mode, before and after
# edits) from two builds, compared byte for byte by their sha256:
#   compare.sh NEW_BUILD_DIR [OLD_BUILD_DIR | OLD_BINARY]
# With only one build its checksums are printed.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
new=${1:-$root/build}/bin/bench_name_images
old=${2:-}
[ -n "$old" ] && [ -d "$old" ] && old=$old/bin/bench_name_images
work=$(mktemp -d "${TMPDIR:-/tmp}/name_images.XXXXXX")
trap 'rm -rf "$work"' EXIT
run() {  # BINARY TAG
  "$1" "$work/tree-$2" "$work/$2" >"$work/$2.log"
  (cd "$work/$2" && sha256sum *.iso) >"$work/$2.sums"
}
run "$new" new
if [ -z "$old" ]; then
  cat "$work/new.sums"
  exit 0
fi
run "$old" old
if cmp -s "$work/old.sums" "$work/new.sums"; then
  echo "all $(wc -l <"$work/new.sums") images identical"
else
  diff "$work/old.sums" "$work/new.sums"
  exit 1
fi
