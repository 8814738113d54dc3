#!/usr/bin/env python3
"""How closely the joiner's session clock follows the host's, between two real
network games (the test harness, offscreen) on loopback through a relay that
delays, jitters and drops packets. Both processes share the machine's monotonic
clock, so each logs (monotonic ms, session ms) every 50 ms and the joiner's
session time is compared with the host's at the same monotonic moment (the
host's readings interpolated). The first SETTLE seconds of a session are left
out: the joiner's clock starts from its first estimate and slews from there.

Usage: bench/net_clock.py [HARNESS]   (default build/net_harness)
       SECS=30 SETTLE=5 bench/net_clock.py"""
import bisect
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "net"))
from netplay import Relay, host_port, start_harness  # noqa: E402

HARNESS = sys.argv[1] if len(sys.argv) > 1 else "build/net_harness"
SECS = float(os.environ.get("SECS", "30"))
SETTLE = float(os.environ.get("SETTLE", "5"))

# name, one-way delay range (ms), loss
NETWORKS = [
    ("RTT 50 ms, ±10 ms", (20, 30), 0.0),
    ("RTT 100 ms, ±20 ms", (40, 60), 0.0),
    ("RTT 200 ms, ±40 ms, 5 % loss", (80, 120), 0.05),
    ("0-150 ms one way, 5 % loss", (0, 150), 0.05),
]


def harness(args, tmp, name, script=None):
    return start_harness(HARNESS, args + ["--clock-log", os.path.join(tmp, name + ".clock")],
                         tmp, name, script)


def samples(path):
    with open(path) as f:
        return [tuple(map(int, line.split())) for line in f if line.strip()]


def differences(host, joiner):
    """The joiner's session time minus the host's at the joiner's moments."""
    monos = [m for m, _ in host]
    out = []
    start = joiner[0][0] + SETTLE * 1000 if joiner else 0
    for mono, t in joiner:
        if mono < start:
            continue
        i = bisect.bisect_left(monos, mono)
        if i == 0 or i == len(monos):
            continue
        (m0, t0), (m1, t1) = host[i - 1], host[i]
        at = t0 + (t1 - t0) * (mono - m0) / (m1 - m0) if m1 != m0 else t0
        out.append(t - at)
    return out


def run(name, delay, loss, seed):
    with tempfile.TemporaryDirectory() as tmp:
        leave = int((SECS + 1) * 1000)
        host = harness(["--host", "--port", "0", "--bind", "127.0.0.1", "--stay-ms", "200"], tmp,
                       "host", "300 click 二人用\n%d leave\n" % leave)
        relay = Relay(host_port(host), seed=seed, delay=delay, loss=loss, dup=0.0,
                      limit_s=SECS + 30)
        relay.start()
        joiner = harness(["--join", "127.0.0.1:%d" % relay.port, "--stay-ms", "200"], tmp,
                         "joiner")
        try:
            host.communicate(timeout=SECS + 30)
            joiner.communicate(timeout=10)
        finally:
            for p in (host, joiner):
                if p.poll() is None:
                    p.kill()
                    p.wait()
            relay.stop = True
            relay.join(timeout=5)
        d = differences(samples(os.path.join(tmp, "host.clock")),
                        samples(os.path.join(tmp, "joiner.clock")))
    if not d:
        print("%-30s no samples (did the session start?)" % name)
        return
    absd = sorted(abs(x) for x in d)
    p95 = absd[min(len(absd) - 1, int(0.95 * len(absd)))]
    print("%-30s %5d samples  mean %+6.2f ms  median |d| %5.2f  p95 |d| %5.2f  max |d| %5.2f"
          % (name, len(d), statistics.mean(d), statistics.median(absd), p95, absd[-1]))


def main():
    if not os.access(HARNESS, os.X_OK):
        sys.exit("no harness at %s; build the tests first" % HARNESS)
    print("joiner's session clock minus the host's, %g s a network, first %g s left out"
          % (SECS, SETTLE))
    started = time.monotonic()
    for i, (name, delay, loss) in enumerate(NETWORKS):
        run(name, delay, loss, seed=11 + i)
    print("in %.0f s" % (time.monotonic() - started))


if __name__ == "__main__":
    main()
