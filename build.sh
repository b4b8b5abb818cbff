#!/usr/bin/env bash
# One entry point for users and CI.
#   ./build.sh run    install what is needed, build, start quillory_de
#   ./build.sh test   install what is needed, build, run every test
# Extra words after "run" are passed to the program.
set -euo pipefail
cd "$(dirname "$0")"
what="${1:-run}"; shift || true

bash tools/deps.sh

BUILD="${QUILLORY_BUILD:-build}"
JOBS="$(nproc)"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS"

case "$what" in
  run)
    exe="$BUILD/bin/quillory_de"
    if [ ! -x "$exe" ]; then
      echo "The build did not produce $exe." >&2
      exit 1
    fi
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      echo "No display found: starting under a virtual X server (xvfb-run)." >&2
      exec xvfb-run -a "$exe" "$@"
    fi
    exec "$exe" "$@"
    ;;
  test)
    export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
    # Most of the suite's time is spent waiting on the programs its tests
    # start (the program itself under a virtual X server, wodim and cdrdao
    # writing through the virtual recorder), not computing: two tests a core.
    exec ctest --test-dir "$BUILD" --output-on-failure -j "$((JOBS * 2))" ${CTEST_ARGS:-}
    ;;
  *)
    echo "usage: $0 run|test" >&2; exit 2 ;;
esac
