#!/usr/bin/env bash
# Installs every Debian package quillory needs to build, run and test.
# Runs apt only when something is missing, so a second call is quick.
set -euo pipefail

PACKAGES=(
  # build
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  # run: the desktop's handlers, and Qt's own dialogs in German
  xdg-utils qt6-translations-l10n
  # outside tools that check what the program writes
  xorriso genisoimage python3 python3-pycdlib libcdio-utils sox
  wodim cdrdao libarchive-tools poppler-utils
  # decodes the silent MP3 file the program ships (resources/sounds)
  mpg123
  # drawing the program's pictures (resources/images/draw_images.py)
  python3-pil
  # wall time, CPU and peak memory of the benchmarks (bench/iso_build/compare.sh)
  time
  # paired, repeated benchmark runs with warm-up (bench/*/compare.sh)
  hyperfine
  # the X pinger that asks the program's window whether it answers (bench/open_folder)
  libxcb1-dev
  # headless window tests and screenshots
  xvfb xauth
  # the program driven from outside: accessibility tree, keyboard and mouse, screenshots
  xdotool imagemagick at-spi2-core python3-pyatspi
  # a window manager for the journeys that need one (a close request from the
  # main window's title bar), and the root property that says it is running
  openbox x11-utils
  # a private session bus for the screen-saver test
  dbus-daemon
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
