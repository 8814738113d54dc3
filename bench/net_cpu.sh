#!/usr/bin/env bash
# CPU of the network game between two runs of the real game on loopback, on the
# offscreen platform: a host waiting for a player, then host and joiner in a
# session with nobody pressing a key (only heartbeats, pings and the clock's
# wake-ups), then the host after the joiner has left. Each should cost next to
# nothing; a wake-up armed wrongly shows here as a whole core.
#
#   bench/net_cpu.sh [BUILD_DIR]        default: build
#   SECS=10 bench/net_cpu.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
game=$build/mofuron
secs=${SECS:-10}
[ -x "$game" ] || { echo "no game at $game; build it first" >&2; exit 1; }
export QT_QPA_PLATFORM=offscreen
tmp=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$tmp"' EXIT
hz=$(getconf CLK_TCK)

ticks() { sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# Prints each process's CPU over secs, as % of one core.
cpu() {
    local before=() i=0 p
    for p in "$@"; do before+=("$(ticks "$p")"); done
    sleep "$secs"
    for p in "$@"; do
        awk -v d=$(($(ticks "$p") - before[i])) -v hz="$hz" -v s="$secs" \
            'BEGIN { printf "%.2f\n", d / hz / s * 100 }'
        i=$((i + 1))
    done
}

"$game" --host --port 0 >"$tmp/host.out" 2>&1 &
host=$!
pids+=("$host")
port=
for _ in $(seq 100); do
    port=$(sed -n 's/^mofuron: waiting for a player on UDP port \([0-9]*\)$/\1/p' "$tmp/host.out")
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "the host did not say its port:" >&2; cat "$tmp/host.out" >&2; exit 1; }

echo "host waiting for a player: $(cpu "$host") % of a core over $secs s"

"$game" --join "127.0.0.1:$port" >"$tmp/join.out" 2>&1 &
joiner=$!
pids+=("$joiner")
sleep 2 # the handshake and the clock's first samples
kill -0 "${pids[@]}" || { echo "a game ended:" >&2; cat "$tmp"/*.out >&2; exit 1; }
read -r -d '' host_pct join_pct < <(cpu "${pids[@]}") || true
echo "in a session, no keys: host $host_pct %, joiner $join_pct % of a core over $secs s"

kill "$joiner" # a joiner told to end leaves the session
wait "$joiner" || true
sleep 1
echo "host after the joiner left: $(cpu "$host") % of a core over $secs s"
