#!/usr/bin/env bash
# Sets up, builds and runs every test. Arguments go to CMake (CI adds
# -DMOFURON_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh "$@"
cd build
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j2
