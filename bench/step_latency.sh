#!/usr/bin/env bash
# Times player 1's steps from outside the game, the way a player sees them: on its
# own X server (Xvfb, no window manager) it starts the game, and bench/step_latency.py
# sets the match up through the menus, plays 1P VS COM with XTEST key presses and
# times each press's turn and first step from X damage events. One game per speed.
#
#   bench/step_latency.sh [BUILD_DIR]                      default: build
#   SPEEDS="fast slow" PRESSES=200 LIMIT=240 DISP=77 bench/step_latency.sh
#   SHOTS=/tmp/shots bench/step_latency.sh -- --verbose    options after -- go to the script
#
# It builds nothing. Needs Xvfb and /usr/bin/python3 with python3-xlib.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [ $# -gt 0 ] && [ "$1" != -- ]; then
    build=$1
    shift
fi
[ "${1:-}" = -- ] && shift
game=$(readlink -f "$build/mofuron")
speeds=${SPEEDS:-fast slow}
presses=${PRESSES:-200}
limit=${LIMIT:-240}
disp=${DISP:-77}
[ -x "$game" ] || { echo "no game at $build/mofuron; build it first" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "Xvfb missing (Debian: xvfb)" >&2; exit 1; }
/usr/bin/python3 -c 'import Xlib.ext.damage' 2>/dev/null ||
    { echo "python3-xlib missing (Debian: python3-xlib)" >&2; exit 1; }
if [ -e "/tmp/.X11-unix/X$disp" ] || [ -e "/tmp/.X$disp-lock" ]; then
    echo "display :$disp is taken; choose another with DISP" >&2
    exit 1
fi

xvfb='' gpid=''
log=$(mktemp)
alive() { [ -r "/proc/$1/status" ] && ! grep -qs '^State:.Z' "/proc/$1/status"; }
end() { # pid: ends one process this script started, and waits for it (bounded)
    kill "$1" 2>/dev/null || return 0
    for _ in $(seq 50); do
        alive "$1" || break
        sleep 0.1
    done
    kill -9 "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
stop() {
    if [ -n "$gpid" ]; then
        end "$gpid"
        gpid=''
    fi
}
finish() {
    stop
    if [ -n "$xvfb" ]; then
        end "$xvfb"
    fi
    rm -f "$log"
}
trap finish EXIT
trap 'exit 130' INT TERM

Xvfb ":$disp" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$disp" ] && break
    alive "$xvfb" || { echo "Xvfb :$disp did not start" >&2; exit 1; }
    sleep 0.1
done
export DISPLAY=:$disp

status=0
for speed in $speeds; do
    "$game" >"$log" 2>&1 &
    gpid=$!
    shots=()
    [ -n "${SHOTS:-}" ] && shots=(--shots "$SHOTS/$speed")
    # The script bounds itself (presses and seconds); timeout is only a backstop.
    timeout $((limit + 90)) /usr/bin/python3 bench/step_latency.py --pid "$gpid" --speed "$speed" \
        --presses "$presses" --time-limit "$limit" "${shots[@]}" "$@" || {
        status=$?
        echo "measuring at speed $speed failed (status $status); the game said:" >&2
        cat "$log" >&2
    }
    stop
    echo
done
exit $status
