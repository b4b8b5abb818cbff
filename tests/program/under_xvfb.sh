#!/bin/sh
# Runs a test program on the xcb platform under a virtual X server; exit 77
# (skipped) when xvfb-run is not installed, or fails where CI is set in the
# environment. A server number that another program took at the same
# moment is tried again with the next one.
if ! command -v xvfb-run >/dev/null 2>&1; then
  case "$(printf %s "${CI:-}" | tr A-Z a-z)" in
    ""|0|false) echo "xvfb-run is not installed: skipped"; exit 77 ;;
    *) echo "cannot run, and CI may not skip: xvfb-run is not installed"; exit 1 ;;
  esac
fi
QT_QPA_PLATFORM=xcb
export QT_QPA_PLATFORM
log="${TMPDIR:-/tmp}/quillory_xvfb_$$.log"
server=$((200 + $$ % 500))
for attempt in 1 2 3; do
  xvfb-run -n "$server" -e "$log" "$@"
  rc=$?
  if [ "$rc" -ne 0 ] && grep -q "Xvfb failed to start" "$log" 2>/dev/null; then
    server=$((server + 1))
    continue
  fi
  cat "$log" 2>/dev/null
  rm -f "$log"
  exit "$rc"
done
cat "$log" 2>/dev/null
rm -f "$log"
exit 1
