#!/usr/bin/env bash
# Measures the real game window the way a player sees it, on the offscreen platform
# and on an X server of its own (Xvfb: there a paint's flush goes to a display, not
# just into memory): time from launch to the first painted frame, CPU on the idle
# title screen, and at both game speeds a three-minute two-player rally (two
# scripted players keep the ball in play) and a one-minute match of a scripted
# player against the computer, with its goals and its finish. From those it
# reports how late every timer's ticks run, timer by timer, the time from the end
# of a batch that changed the window to the end of the window's paint and flush,
# rally CPU, the match clock against the wall clock, and peak memory. The game runs
# inside mofuron_window_bench, set up as the game sets itself up, with a probe that
# watches it from outside (see bench/window/probe.h).
#
#   bench/window_bench.sh [BUILD_DIR]      default: build
#   SECS=60 COM_SECS=75 IDLE_SECS=20 LAUNCHES=5 PLATFORMS="offscreen xcb" DISP=79 \
#       bench/window_bench.sh
#
# SECS is the two-player rally's window, COM_SECS the match against the computer's
# (long enough to take in its finish), DISP the first X display tried for Xvfb
# (the first free one from there on is used). Every run is cut off 30 s after its
# window. A busy machine shows in the lateness and paint figures (each run's line
# gives the load average before and after it); run it on a quiet one.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
game=$build/mofuron_window_bench
secs=${SECS:-60}
com_secs=${COM_SECS:-75}
idle_secs=${IDLE_SECS:-20}
launches=${LAUNCHES:-5}
platforms=${PLATFORMS:-offscreen xcb}
disp=${DISP:-79}
[ -x "$game" ] || { echo "no window benchmark at $game; build it first" >&2; exit 1; }
tmp=$(mktemp -d)
xvfb_pid=
stop_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
    fi
}
trap 'stop_xvfb; rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM

# An X server of our own on the first free display from DISP on.
start_xvfb() {
    command -v Xvfb >/dev/null || { echo "Xvfb missing (Debian: xvfb)" >&2; return 1; }
    local d i
    for d in $(seq "$disp" $((disp + 20))); do
        [ -e "/tmp/.X$d-lock" ] || [ -e "/tmp/.X11-unix/X$d" ] && continue
        Xvfb ":$d" -screen 0 1280x1024x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for i in $(seq 50); do
            kill -0 "$xvfb_pid" 2>/dev/null || break
            if [ -e "/tmp/.X11-unix/X$d" ] &&
                { ! command -v xdpyinfo >/dev/null || xdpyinfo -display ":$d" >/dev/null 2>&1; }; then
                export DISPLAY=":$d"
                return 0
            fi
            sleep 0.1
        done
        stop_xvfb # taken meanwhile, or too slow: the next display
    done
    echo "no Xvfb display free from :$disp on" >&2
    return 1
}

# One run of the game, cut off if it overstays; the launch time is taken just
# before exec.
run() { # name probe-options seconds
    local name=$1 options=$2 limit=$(($3 + 30))
    cut -d' ' -f1 /proc/loadavg >"$tmp/$name.load"
    (
        exec timeout -k 5 "$limit" "$game" \
            "$options,launch=$EPOCHREALTIME,out=$tmp/$name,samples=$tmp/$name.samples"
    ) >/dev/null 2>"$tmp/$name.log" || { echo "$name: game failed, see:" >&2; cat "$tmp/$name.log" >&2; exit 1; }
    cut -d' ' -f1 /proc/loadavg >>"$tmp/$name.load"
}
load() { # name: the load average before and after the run
    paste -sd/ "$tmp/$1.load"
}
get() { # name key
    tr ' ' '\n' <"$tmp/$1" | awk -F= -v k="$2" '$1 == k { print $2 }'
}
# Count, mean, median, p99, p99.9 and maximum (ms) of one kind of sample over
# runs; "-" for each figure when there is none.
stats() { # kind sample-files...
    local kind=$1
    shift
    cat "$@" | awk -v k="$kind" '$1 == k { print $2 }' | sort -g | awk '
        { a[NR] = $1; s += $1 }
        function at(q,  i) { i = int(q * NR) + 1; if (i > NR) i = NR; return a[i] / 1e6 }
        END {
            if (NR == 0) { print 0, "-", "-", "-", "-", "-"; exit }
            printf "%d %.3f %.3f %.3f %.3f %.3f\n", NR, s / NR / 1e6, at(0.5), at(0.99), at(0.999), a[NR] / 1e6
        }'
}
check() { # label value op target unit
    local ok
    ok=$(awk -v v="$2" -v t="$4" -v op="$3" 'BEGIN {
        if (v == "-") print "-";
        else if (op == "<") print (v < t) ? "ok" : "MISSED";
        else if (op == "<=") print (v <= t) ? "ok" : "MISSED";
        else { split(t, r, "[.][.]"); print (v >= r[1] && v <= r[2]) ? "ok" : "MISSED" } }')
    printf '   %-52s %10s   target %s %s %s   %s\n' "$1" "$2" "$3" "$4" "$5" "$ok"
}

measure() { # platform
    local p=$1 i
    echo "[$p] launches for the first frame: $launches"
    for i in $(seq "$launches"); do
        run "$p-start$i" "idle,secs=1" 1
    done
    echo "[$p] title screen, idle: ${idle_secs} s"
    run "$p-idle" "idle,secs=$idle_secs" "$idle_secs"
    for speed in 50 100; do
        echo "[$p] two-player rally at $speed ms ticks: ${secs} s"
        run "$p-rally$speed" "rally,speed=$speed,secs=$secs" "$secs"
        echo "[$p] against the computer at $speed ms ticks: ${com_secs} s"
        run "$p-com$speed" "com,speed=$speed,secs=$com_secs" "$com_secs"
    done
}

report() { # platform
    local p=$1 i n frames=() speed run
    for i in $(seq "$launches"); do
        frames+=("$(get "$p-start$i" first_frame_ms)")
    done
    local median rss
    median=$(printf '%s\n' "${frames[@]}" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')
    rss=$(for n in idle rally50 com50 rally100 com100; do get "$p-$n" peak_rss_kib; done | sort -g | tail -1)
    echo
    echo "== $p (QT_QPA_PLATFORM=$p)"
    echo "   first frame, median of $launches launches (ms): ${frames[*]}"
    check "time to first painted frame (ms)" "$median" "<" 100 ms
    check "CPU on the idle title screen (% of a core)" "$(get "$p-idle" cpu_pct)" "<" 0.1 %
    for speed in 50 100; do
        echo "-- $speed ms ticks"
        for run in rally com; do
            n=$p-$run$speed
            printf '   %-11s %5s ball ticks, %2s goals, %4s key events, %5s wake-ups (%s early), CPU %s %%, load %s\n' \
                "$([ $run = rally ] && echo "two players" || echo "vs computer")" \
                "$(get "$n" ball_ticks)" "$(get "$n" goals)" "$(get "$n" key_events)" \
                "$(get "$n" wakes)" "$(get "$n" early_wakes)" "$(get "$n" cpu_pct)" "$(load "$n")"
        done
        local samples=("$tmp/$p-rally$speed.samples" "$tmp/$p-com$speed.samples")
        echo "   tick lateness over both runs, timer by timer (ms)   target p99 <= 2, p99.9 <= 5"
        printf '   %-12s %6s %8s %8s %8s %8s %8s\n' timer ticks mean median p99 p99.9 max
        local timers timer all=()
        timers=$(tr ' ' '\n' <"$tmp/$p-rally$speed" | sed -n 's/_ticks=.*//p' | grep -vx -e all -e ball)
        for timer in $timers; do
            read -r cnt mean p50 p99 p999 max < <(stats "$timer" "${samples[@]}")
            local ok=-
            [ "$cnt" -gt 0 ] && ok=$(awk -v a="$p99" -v b="$p999" 'BEGIN { print (a <= 2 && b <= 5) ? "ok" : "MISSED" }')
            printf '   %-12s %6s %8s %8s %8s %8s %8s   %s\n' "$timer" "$cnt" "$mean" "$p50" "$p99" "$p999" "$max" "$ok"
        done
        # Every tick of every timer together.
        read -r cnt mean p50 p99 p999 max < <(cat "${samples[@]}" | awk -v names="$timers" '
            BEGIN { n = split(names, a); for (i = 1; i <= n; ++i) timer[a[i]] = 1 }
            $1 in timer { print "tick", $2 }' | stats tick -)
        printf '   %-12s %6s %8s %8s %8s %8s %8s\n' "every timer" "$cnt" "$mean" "$p50" "$p99" "$p999" "$max"
        read -r cnt mean p50 p99 p999 max < <(stats paint "${samples[@]}")
        echo "   scene change to painted and flushed, over both runs: $cnt paints," \
            "median $p50 ms, worst $max ms"
        check "scene change to painted and flushed, p99 (ms)" "$p99" "<=" 2 ms
        local part parts=""
        for part in wait field update; do
            read -r cnt mean p50 p99 p999 max < <(stats "$part" "${samples[@]}")
            parts+=" $part $p50/$p99"
        done
        echo "   its parts, median/p99 (ms): wait for the update request, field's paint," \
            "whole update request (paints and flush):$parts"
        check "match clock per wall second, two players" "$(get "$p-rally$speed" match_clock_per_wall_s)" "in" "0.998..1.002" ""
        check "match clock per wall second, vs computer" "$(get "$p-com$speed" match_clock_per_wall_s)" "in" "0.998..1.002" ""
        check "CPU during the two-player rally (% of a core)" "$(get "$p-rally$speed" cpu_pct)" "<" 1.5 %
    done
    check "peak resident memory (KiB)" "$rss" "<" 40960 KiB
}

for p in $platforms; do
    case $p in
    offscreen)
        QT_QPA_PLATFORM=offscreen measure offscreen
        ;;
    xcb)
        start_xvfb
        echo "[xcb] on Xvfb, display $DISPLAY"
        QT_QPA_PLATFORM=xcb measure xcb
        stop_xvfb
        ;;
    *)
        echo "unknown platform $p (offscreen or xcb)" >&2
        exit 1
        ;;
    esac
done
for p in $platforms; do
    report "$p"
done
