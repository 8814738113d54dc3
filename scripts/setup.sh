#!/usr/bin/env bash
# Installs what is missing (Debian packages only) and builds the game, the
# simulator, the tests and the benchmarks into build/ (or $MOFURON_BUILD_DIR).
# Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-wayland libgl-dev libxcb1-dev libsdl2-dev
  # The ICE module for play through a lobby.
  libnice-dev
  fonts-ipafont-gothic fonts-comic-neue fonts-urw-base35 fonts-dejavu-core
)
# The tests and benchmarks' tools, unless only the game is built (MOFURON_TARGETS).
if [ -z "${MOFURON_TARGETS:-}" ]; then
  packages+=(
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    # A bare X server and its tools for the window's tests and benchmarks; Python's
    # X library for the measurements made from outside the game.
    xvfb xdotool x11-utils python3 python3-xlib
    # The TURN relay the ICE tests and the relay bench start on loopback, and
    # the NAT routers of the simulated internet's tests.
    coturn nftables
  )
fi
# CI's package checks also build, lint, install and run the Debian package.
if [ -n "${MOFURON_CI_TOOLS:-}" ]; then
  packages+=(
    dpkg-dev debhelper git lintian desktop-file-utils appstream
    imagemagick binutils
  )
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# MOFURON_TARGETS: only these targets (scripts/play.sh builds the game alone).
build=${MOFURON_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
if [ -n "${MOFURON_TARGETS:-}" ]; then
  # shellcheck disable=SC2086
  cmake --build "$build" --target $MOFURON_TARGETS
else
  cmake --build "$build"
fi
