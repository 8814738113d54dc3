#!/usr/bin/env bash
# Measures the real game window on the offscreen platform: time from launch to the
# first painted frame, CPU on the idle title screen and during a rally at both game
# speeds (two scripted players keep the ball in play), the match clock against the
# wall clock, how late the ball ticks run, and peak memory. The game runs inside
# mofuron_window_bench, set up as the game sets itself up, with a probe that
# watches it from outside (see bench/window/probe.h).
#
#   bench/window_bench.sh [BUILD_DIR]      default: build
#   SECS=60 IDLE_SECS=20 LAUNCHES=5 bench/window_bench.sh
#
# A busy machine shows in the lateness figures; run it on a quiet one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
game=$build/mofuron_window_bench
secs=${SECS:-60}
idle_secs=${IDLE_SECS:-20}
launches=${LAUNCHES:-5}
[ -x "$game" ] || { echo "no window benchmark at $game; build it first" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One run of the game; the launch time is taken just before exec.
run() { # name probe-options
    local name=$1 options=$2
    (
        exec "$game" "$options,launch=$EPOCHREALTIME,out=$tmp/$name"
    ) >/dev/null 2>"$tmp/$name.log" || { echo "$name: game failed, see:" >&2; cat "$tmp/$name.log" >&2; exit 1; }
}
get() { # name key
    tr ' ' '\n' <"$tmp/$1" | awk -F= -v k="$2" '$1 == k { print $2 }'
}

echo "launches for the first frame: $launches"
frames=()
for i in $(seq "$launches"); do
    run "start$i" "idle,secs=1"
    frames+=("$(get "start$i" first_frame_ms)")
done
echo "title screen, idle: ${idle_secs} s"
run idle "idle,secs=$idle_secs"
echo "rally at 50 ms ticks: ${secs} s"
run fast "rally,speed=50,secs=$secs"
echo "rally at 100 ms ticks: ${secs} s"
run slow "rally,speed=100,secs=$secs"

median=$(printf '%s\n' "${frames[@]}" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')
rss=$(for n in idle fast slow; do get $n peak_rss_kib; done | sort -g | tail -1)

check() { # label value op target unit
    local ok
    ok=$(awk -v v="$2" -v t="$4" -v op="$3" 'BEGIN {
        if (op == "<") print (v < t) ? "ok" : "MISSED";
        else { split(t, r, "[.][.]"); print (v >= r[1] && v <= r[2]) ? "ok" : "MISSED" } }')
    printf '%-44s %12s   target %s %s %s   %s\n' "$1" "$2" "$3" "$4" "$5" "$ok"
}
echo
echo "first frame, median of $launches launches (ms): ${frames[*]}"
check "time to first painted frame (ms)" "$median" "<" 100 ms
check "CPU on the idle title screen (% of a core)" "$(get idle cpu_pct)" "<" 0.1 %
for n in fast slow; do
    speed=$(get $n speed_ms)
    echo "-- rally at $speed ms ticks: $(get $n ball_ticks) ball ticks, $(get $n goals) goals," \
        "$(get $n key_events) key events, $(get $n wakes) wake-ups ($(get $n early_wakes) early)"
    check "match clock per wall second" "$(get $n match_clock_per_wall_s)" "in" "0.998..1.002" ""
    check "ball tick lateness, mean (ms)" "$(get $n late_mean_ms)" "<" 1 ms
    check "ball tick lateness, p99 (ms)" "$(get $n late_p99_ms)" "<" 3 ms
    echo "   (median $(get $n late_p50_ms) ms, worst $(get $n late_max_ms) ms)"
    check "CPU during the rally (% of a core)" "$(get $n cpu_pct)" "<" 1.5 %
done
check "peak resident memory (KiB)" "$rss" "<" 40960 KiB
