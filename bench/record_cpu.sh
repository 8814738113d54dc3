#!/usr/bin/env bash
# Rally CPU of the real window on the offscreen platform, with and without
# recording, alternating runs in one sitting; prints each run and the medians.
# The game runs inside mofuron_window_bench, whose probe plays the rally and
# whose record=FILE option records as the game's --record does.
#
#   bench/record_cpu.sh [BUILD_DIR]        default: build
#   RUNS=5 SECS=20 bench/record_cpu.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
game=$build/mofuron_window_bench
runs=${RUNS:-5}
secs=${SECS:-20}
[ -x "$game" ] || { echo "no window benchmark at $game; build it first" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cpu() { # out-file [more probe options]
    local out=$1
    "$game" "rally,speed=50,secs=$secs,out=$out${2:+,$2}" >/dev/null 2>"$out.log" ||
        { cat "$out.log" >&2; exit 1; }
    awk -F= '$1 == "cpu_pct" { print $2 }' "$out"
}
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

plain=() recorded=()
for i in $(seq "$runs"); do
    plain+=("$(cpu "$tmp/plain$i")")
    recorded+=("$(cpu "$tmp/rec$i" "record=$tmp/rec$i.rec")")
    echo "run $i: ${plain[-1]} % without, ${recorded[-1]} % with --record ($(wc -l <"$tmp/rec$i.rec") lines)"
done
echo "median rally CPU: $(printf '%s\n' "${plain[@]}" | median) % without," \
    "$(printf '%s\n' "${recorded[@]}" | median) % with --record"
