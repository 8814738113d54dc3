#!/bin/sh
# Peak resident memory of the simulator reading a long script: ten million key
# lines by default, then one comment line of as many bytes (too long to be held,
# it is passed over). Usage: bench/sim_memory.sh [lines] [simulator]
set -eu
lines=${1:-10000000}
sim=${2:-build/mofuron-sim}
awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++) printf "%d key-up 1\n", i / 100 }' |
    /usr/bin/time -f "%M" "$sim" 2>&1 >/dev/null |
    awk -v n="$lines" '{ printf "%d lines: peak resident memory %.1f MB\n", n, $1 / 1024 }'
{ printf '0 recording\n# '; head -c "$lines" /dev/zero | tr '\0' x; printf '\n1 dump\n'; } |
    /usr/bin/time -f "%M" "$sim" 2>&1 >/dev/null |
    awk -v n="$lines" '{ printf "a comment line of %d bytes: peak resident memory %.1f MB\n", n, $1 / 1024 }'
