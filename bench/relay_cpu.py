#!/usr/bin/env python3
"""A TURN relay's cost per relayed game session, on loopback: for each K, a
fresh coturn on 127.0.0.1 (loopback peers allowed, a static test user), then
build/mofuron_relay_bench with K pairs of ICE pipes forced through it, each
side sending game-like traffic (RATE datagrams/s of SIZE bytes) for SECS
seconds. The relay's CPU (utime+stime of all its threads, from /proc) is
sampled over the traffic alone; the bytes it relayed come from the usage lines
coturn logs (verbose) as each allocation closes: from its clients (TURN framing
included) and from the peers' side. Each side offers the relay over UDP and
over TCP, so a game session holds four allocations, two of them idle
(t_sess: coturn's sessions logged, those refused a first time included).

Usage: bench/relay_cpu.py [BENCH] [K ...]   (default build/mofuron_relay_bench, K 1 10 50)
       SECS=20 RATE=30 SIZE=34 bench/relay_cpu.py
Every wait is bounded."""
import os
import re
import signal
import socket
import subprocess
import sys
import time

BENCH = sys.argv[1] if len(sys.argv) > 1 else "build/mofuron_relay_bench"
KS = [int(k) for k in sys.argv[2:]] or [1, 10, 50]
SECS = float(os.environ.get("SECS", "20"))
RATE = int(os.environ.get("RATE", "30"))
SIZE = int(os.environ.get("SIZE", "34"))
HZ = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_coturn(log):
    port = free_port()
    tag = "/tmp/ice-relaybench-%d-%d" % (os.getpid(), port)
    relay = subprocess.Popen(
        ["turnserver", "-n", "-v", "--listening-ip", "127.0.0.1", "--listening-port", str(port),
         "--relay-ip", "127.0.0.1", "--allow-loopback-peers", "--no-cli", "--no-tls",
         "--no-dtls", "--lt-cred-mech", "--user", "u:p", "--realm", "mofuron",
         "--userdb", tag + ".db", "--pidfile", tag + ".pid", "--log-file", "stdout"],
        stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
            time.sleep(0.1)
            return relay, port, tag
        except OSError:
            time.sleep(0.05)
    relay.kill()
    sys.exit("coturn did not start")


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def run(k):
    log_path = "/tmp/ice-relaybench-%d.log" % os.getpid()
    with open(log_path, "w") as log:
        relay, port, tag = start_coturn(log)
        try:
            bench = subprocess.Popen(
                [BENCH, "127.0.0.1:%d" % port, "u", "p", str(k), str(SECS), str(RATE), str(SIZE)],
                stdout=subprocess.PIPE, text=True)
            connected = bench.stdout.readline().split()
            assert bench.stdout.readline().strip() == "traffic"
            t0, c0 = time.monotonic(), cpu_ticks(relay.pid)
            done = bench.stdout.readline().split()
            t1, c1 = time.monotonic(), cpu_ticks(relay.pid)
            bench.wait(timeout=30)
            time.sleep(2)  # the allocations' closing lines
        finally:
            stop(relay)
            for suffix in (".db", ".pid"):
                if os.path.exists(tag + suffix):
                    os.unlink(tag + suffix)
    with open(log_path) as f:
        text = f.read()
    os.unlink(log_path)
    # Verbose coturn logs "usage: ... rp=N, rb=N, sp=N, sb=N" as each allocation
    # closes: what it took from its client (rb, TURN framing included), and
    # "peer usage: ..." for what it took from the peer's side.
    usage = re.findall(r"[^r] usage: .*?rb=(\d+)", text)
    peer = re.findall(r"peer usage: .*?rb=(\d+)", text)
    relayed_bytes = sum(int(rb) for rb in usage)
    peer_bytes = sum(int(rb) for rb in peer)
    cpu_s = (c1 - c0) / HZ
    wall = t1 - t0
    sessions = int(connected[1]) if len(connected) > 1 else 0
    return {
        "k": k, "connected": sessions, "relayed_sides": connected[4] if len(connected) > 4 else "?",
        "cpu_pct": 100 * cpu_s / wall,
        "cpu_ms_per_s_per_session": 1000 * cpu_s / wall / max(sessions, 1),
        "sent": int(done[1]), "received": int(done[2]), "payload_bytes": int(done[3]),
        "relayed_bytes": relayed_bytes, "peer_bytes": peer_bytes, "allocations": len(usage),
    }


def main():
    print("traffic: %d datagrams/s of %d bytes each way per session, %.0f s; coturn on loopback"
          % (RATE, SIZE, SECS))
    print("%5s %9s %7s %8s %14s %9s %9s %11s %11s %11s %6s" % (
        "pairs", "connected", "relayed", "cpu_%", "ms_cpu/s/sess", "sent", "received",
        "payload_B", "from_cli_B", "from_peer_B", "t_sess"))
    for k in KS:
        r = run(k)
        print("%5d %9d %7s %8.2f %14.3f %9d %9d %11d %11d %11d %6d" % (
            r["k"], r["connected"], r["relayed_sides"], r["cpu_pct"],
            r["cpu_ms_per_s_per_session"], r["sent"], r["received"], r["payload_bytes"],
            r["relayed_bytes"], r["peer_bytes"], r["allocations"]))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
