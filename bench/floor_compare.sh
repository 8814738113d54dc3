#!/usr/bin/env bash
# Runs the game's window beside the floor program (the same Qt widgets with nothing
# behind them) under one window-measuring script, round after round, and prints how
# the game compares: start (window mapped), CPU during a 1P VS COM rally, and the
# process's own memory (RssAnon). A ratio of 1.00 is the floor.
#
#   bench/floor_compare.sh [BUILD_DIR]               default: build
#   ROUNDS=5 LAUNCHES=9 SECS=10 DISP=71 bench/floor_compare.sh
#
# FLOOR_SRC (the floor's sources) and MEASURE (the measuring script) default to the
# team's shared tools next to the checkout. The floor is built under /tmp. Every
# figure is a median; only figures from the same run are compared, since the
# machines are shared and noisy. Needs Xvfb, xdotool and xev; the measuring script
# also asks perf for a second CPU figure when it is installed (linux-perf).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
game=$(readlink -f "$build/mofuron")
floor_src=${FLOOR_SRC:-$(readlink -f ..)/shared/tools/qt-floor}
measure=${MEASURE:-$(readlink -f ..)/shared/tools/measure-window.sh}
floor_build=${FLOOR_BUILD:-/tmp/mofuron-floor-$(id -u)}
rounds=${ROUNDS:-5}
launches=${LAUNCHES:-9}
secs=${SECS:-10}
disp=${DISP:-71}
[ -x "$game" ] || { echo "no game at $build/mofuron; build it first" >&2; exit 1; }
for tool in Xvfb xdotool xev xwininfo; do
    command -v $tool >/dev/null || { echo "$tool missing (Debian: xvfb xdotool x11-utils)" >&2; exit 1; }
done
[ -x "$measure" ] || { echo "no measuring script at $measure" >&2; exit 1; }

if [ ! -x "$floor_build/qt6baseline" ] || [ "$floor_src/main.cpp" -nt "$floor_build/qt6baseline" ]; then
    cmake -S "$floor_src" -B "$floor_build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$floor_build" >/dev/null
fi
floor=$floor_build/qt6baseline

# Both programs get the same keys: the player walks left, puffs, walks right. The
# first key starts the floor's field; the game first opens a 1P VS COM match from
# its first menu (where the bar and the item stand at scale 1) and serves.
play='xdotool keydown Left; sleep 0.4; xdotool keyup Left; xdotool keydown space; sleep 0.1;
  xdotool keyup space; xdotool keydown Right; sleep 0.4; xdotool keyup Right'
floor_start='xdotool key Right'
game_start='xdotool mousemove --window $WID 30 8 click 1; sleep 0.5;
  xdotool mousemove --window $WID 60 28 click 1; sleep 0.5;
  xdotool mousemove --window $WID 20 20 windowfocus $WID; xdotool key space'

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

field() { # file key: the value of key=value (the median for the map times)
    if [ "$2" = window_mapped_ms ]; then
        sed -n 's/^window_mapped_ms=.* median=//p' "$1"
    else
        tr ' ' '\n' <"$1" | awk -F= -v k="$2" '$1 == k { print $2 }'
    fi
}
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : (a > 0 ? 99 : 1) }'; }

run() { # name start-snippet program
    local name=$1 start=$2
    shift 2
    "$measure" -d "$disp" -n "$launches" -t "$secs" -s "$start" -p "$play" -- "$@" >"$tmp/$name" 2>&1 ||
        { echo "$name: measuring failed:" >&2; cat "$tmp/$name" >&2; exit 1; }
}

printf '%-6s %9s %9s %6s   %8s %8s %6s   %9s %9s %6s\n' round floor_ms game_ms start \
    floor_% game_% rally floor_kB game_kB memory
starts=() rallies=() memories=()
for r in $(seq "$rounds"); do
    # Alternate who goes first, so that neither always meets the same moment of load.
    if [ $((r % 2)) = 1 ]; then
        run floor "$floor_start" "$floor"
        run game "$game_start" "$game"
    else
        run game "$game_start" "$game"
        run floor "$floor_start" "$floor"
    fi
    fm=$(field "$tmp/floor" window_mapped_ms) gm=$(field "$tmp/game" window_mapped_ms)
    fc=$(field "$tmp/floor" play_cpu_pct) gc=$(field "$tmp/game" play_cpu_pct)
    fr=$(field "$tmp/floor" rssanon_kb_5s) gr=$(field "$tmp/game" rssanon_kb_5s)
    starts+=("$(ratio "$gm" "$fm")") rallies+=("$(ratio "$gc" "$fc")") memories+=("$(ratio "$gr" "$fr")")
    printf '%-6s %9s %9s %6s   %8s %8s %6s   %9s %9s %6s\n' "$r" "$fm" "$gm" "${starts[-1]}" \
        "$fc" "$gc" "${rallies[-1]}" "$fr" "$gr" "${memories[-1]}"
done

echo
echo "game / floor, median of $rounds rounds (1.00 is the floor's):"
echo "start  (window mapped)   $(printf '%s\n' "${starts[@]}" | median)   target <= 1.15"
echo "rally  (CPU, 1P VS COM)  $(printf '%s\n' "${rallies[@]}" | median)   target <= 1.00"
echo "memory (RssAnon)         $(printf '%s\n' "${memories[@]}" | median)   target <= 1.15"
