#!/usr/bin/env python3
"""A host in a network session under a flood, on loopback: its CPU and how late
its loop ran any due timer (the game's ticks among them) while the flood lasts.
The host is the test harness (offscreen) with its loop probe; each case is a
fresh host:

  quiet    a session with a joiner, nobody pressing a key, no flood
  garbage  the same, under RATE datagrams/s of garbage, forged knocks and data
           with a guessed token, from another port of the same address
  peer     the connected peer itself floods: it joins, says hello and then
           sends RATE valid pings/s (each in a datagram with its token)

Usage: bench/net_flood.py [HARNESS]     (default build/net_harness)
       SECS=10 RATE=20000 bench/net_flood.py
       FLOODER=CMD  the peer case runs `CMD PORT RATE SECS` as the peer instead
                    of the built-in one (to measure a build of another transport)
Every loop is bounded in time."""
import os
import random
import socket
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "net"))
from netplay import (KNOCK, RELIABLE, UNRELIABLE, Hostile, flood, handshake,  # noqa: E402
                     hello, host_port, ping, start_harness)

HARNESS = sys.argv[1] if len(sys.argv) > 1 else "build/net_harness"
SECS = float(os.environ.get("SECS", "10"))
RATE = int(os.environ.get("RATE", "20000"))
FLOODER = os.environ.get("FLOODER")
HZ = os.sysconf("SC_CLK_TCK")
HERE = "127.0.0.1"


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def wait_for(proc, word, seconds=10):
    began = time.monotonic()
    seen = []
    while time.monotonic() - began < seconds:
        line = proc.stdout.readline()
        if not line:
            break
        seen.append(line)
        if line.startswith(word):
            return seen
    raise RuntimeError("no %r in %r" % (word, seen))


def finish(proc, seconds=30):
    try:
        out, _ = proc.communicate(timeout=seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
    return out


def late_max(out):
    for line in out.splitlines():
        if line.startswith("loop-late-max "):
            return float(line.split()[1])
    return float("nan")


def ended(out):
    """How the host's session ended: its "ended:" line, else its last word."""
    last = "(no end)"
    for line in out.splitlines():
        if line.startswith("ended: "):
            return line[len("ended: "):]
        if line.startswith("phase "):
            last = line.split(": ", 1)[-1] or "(no session)"
    return last


def run(case, tmp):
    # The host leaves well after the flood; the loop probe covers the whole run.
    leave = int((SECS + 3) * 1000)
    # A host whose session ends stays through the flood all the same.
    host = start_harness(HARNESS, ["--host", "--port", "0", "--bind", HERE, "--loop-probe",
                                   "--stay-ms", str(leave)], tmp, "host-" + case,
                         "%d leave\n" % leave)
    port = host_port(host)
    joiner = peer = None
    if case != "peer":
        joiner = start_harness(HARNESS, ["--join", "%s:%d" % (HERE, port), "--stay-ms", "200"],
                               tmp, "join-" + case)
        wait_for(joiner, "started")
    time.sleep(1.0)
    before, t0 = cpu_ticks(host.pid), time.monotonic()
    sent = 0
    if case == "quiet":
        time.sleep(SECS)
    elif case == "garbage":
        rng = random.Random(1)
        junk = [bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 1300)))
                for _ in range(64)]
        forged = [handshake(KNOCK, i) for i in range(16)] + \
            [struct.pack("<BIHI", 6, rng.getrandbits(32), 0, 0) + b"\x01\x05\x00" + ping(i)
             for i in range(16)]
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind((HERE, 0))
            sent = flood(s, (HERE, port), RATE, SECS,
                         lambda i: junk[i % 64] if i % 3 else forged[i % 32])
    elif FLOODER:
        out = subprocess.run([FLOODER, str(port), str(RATE), str(SECS)], capture_output=True,
                             text=True, timeout=SECS + 30).stdout
        sent = int(out.split()[-1]) if out.split() else 0
    else:
        peer = Hostile(socket.AF_INET, port).connect()
        peer.send([(RELIABLE, hello(os.environ.get("MOFURON_NET_VERSION", "test")))])
        sent = flood(peer.sock, peer.to, RATE, SECS,
                     lambda i: peer.datagram([(UNRELIABLE, ping(i))]))
        peer.close()
    took = time.monotonic() - t0
    pct = (cpu_ticks(host.pid) - before) / HZ / took * 100
    if host.poll() is not None:
        print("(the host was gone before the flood ended)")
    hout = finish(host, SECS + 30)
    if joiner:
        finish(joiner, 30)
    print("%-8s %9d/s  host CPU %6.1f %% of a core  loop late at most %7.1f ms  session: %s"
          % (case, sent / took if sent else 0, pct, late_max(hout), ended(hout)), flush=True)


if __name__ == "__main__":
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        print("host on loopback, %.0f s per case, flood rate %d/s" % (SECS, RATE))
        for case in ("quiet", "garbage", "peer"):
            run(case, tmp)
