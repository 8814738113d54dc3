#!/usr/bin/env bash
# Sets up, builds the game and its simulator alone (no tests, no benchmarks,
# into build-play/) and starts the game; arguments go to the game.
set -euo pipefail
cd "$(dirname "$0")/.."
MOFURON_BUILD_DIR=${MOFURON_BUILD_DIR:-build-play} MOFURON_TARGETS="mofuron mofuron-sim" \
  scripts/setup.sh -DMOFURON_TESTS=OFF
exec "${MOFURON_BUILD_DIR:-build-play}/mofuron" "$@"
