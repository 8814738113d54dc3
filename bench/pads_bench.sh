#!/usr/bin/env bash
# What the pads cost in the real game window (offscreen platform): CPU on the idle
# title screen without the pads layer and with SDL's controllers initialised, CPU
# during a rally with no pads layer, with SDL but no pad, and with one virtual pad
# open (pumped on its timer), as medians of RUNS runs taken in turn; and the cost
# of one pump of SDL. The probe of bench/window_bench.sh does the measuring.
#
#   bench/pads_bench.sh [BUILD_DIR]        default: build
#   RUNS=5 SECS=20 IDLE_SECS=10 bench/pads_bench.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bench=$build/pads_bench
runs=${RUNS:-5}
secs=${SECS:-20}
idle_secs=${IDLE_SECS:-10}
[ -x "$bench" ] || { echo "no $bench; build the target pads_bench first" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

run() { # out-name pads-mode probe-options
    "$bench" "$2" "$3,out=$tmp/$1" >/dev/null 2>"$tmp/$1.log" ||
        { echo "$1 failed:" >&2; cat "$tmp/$1.log" >&2; exit 1; }
    tr ' ' '\n' <"$tmp/$1" | awk -F= '$1 == "cpu_pct" { print $2 }'
}
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

declare -A idle rally
for i in $(seq "$runs"); do
    echo "run $i of $runs" >&2
    for m in none sdl; do
        idle[$m]+="$(run "idle-$m-$i" $m "idle,secs=$idle_secs") "
    done
    for m in none sdl virtual; do
        rally[$m]+="$(run "rally-$m-$i" $m "rally,speed=50,secs=$secs") "
    done
done
printf '%-46s %8s   %s\n' "measure (CPU %, median)" "median" "runs"
for m in none sdl; do
    printf '%-46s %8s   %s\n' "idle title, pads: $m" "$(tr ' ' '\n' <<<"${idle[$m]}" | grep . | median)" "${idle[$m]}"
done
for m in none sdl virtual; do
    printf '%-46s %8s   %s\n' "rally 50 ms, pads: $m" "$(tr ' ' '\n' <<<"${rally[$m]}" | grep . | median)" "${rally[$m]}"
done
"$bench" pump 100000 2>/dev/null
