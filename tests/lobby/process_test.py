#!/usr/bin/env python3
"""The real mofuron-lobby on loopback (a free port, IPv4 and IPv6): its command
line, then a room played by hand over raw sockets (host on IPv4, joiner on IPv6,
an onlooker) that keeps working while the lobby is flooded with connections,
junk, over-long lines, half lines, slow readers and code guesses from many
loopback addresses; the lobby's limits hold and its memory stays bounded, and
SIGTERM ends it cleanly. Every loop is bounded in count and time.
Usage: process_test.py MOFURON_LOBBY"""
import os
import random
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

LOBBY = sys.argv[1]
failures = []
CODE = re.compile(r"^\+[2-9A-HJ-NP-Z]{4}-[2-9A-HJ-NP-Z]{4}$")


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def run(args, timeout=10):
    return subprocess.run([LOBBY] + args, capture_output=True, text=True, timeout=timeout)


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Peer:
    """One line-speaking client on a raw socket, from a chosen loopback source."""

    def __init__(self, port, source="127.0.0.2", family=socket.AF_INET):
        self.s = socket.socket(family, socket.SOCK_STREAM)
        self.s.settimeout(5)
        if family == socket.AF_INET:
            self.s.bind((source, 0))
            self.s.connect(("127.0.0.1", port))
        else:
            self.s.connect(("::1", port))
        self.buf = b""

    def say(self, text):
        self.s.sendall(text.encode())

    def line(self, timeout=5):
        """The next line, or None when the lobby closed or said nothing in time."""
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buf and time.monotonic() < deadline:
            self.s.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                got = self.s.recv(65536)
            except (socket.timeout, ConnectionError):
                return None
            if not got:
                return None
            self.buf += got
        if b"\n" not in self.buf:
            return None
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode()

    def lines(self, n, timeout=5):
        return [self.line(timeout) for _ in range(n)]

    def closed(self, timeout=5):
        """Whether the lobby closes the stream (reading to its end) in time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self.s.settimeout(max(0.01, deadline - time.monotonic()))
            try:
                got = self.s.recv(65536)
            except socket.timeout:
                return False
            except ConnectionError:
                return True
            if not got:
                return True
            self.buf += got
        return False

    def close(self):
        self.s.close()


def command_line(tmp):
    out = run(["--help"])
    check(out.returncode == 0 and "--turn-secret-file" in out.stdout, "--help lists the options")
    out = run(["--version"])
    check(out.returncode == 0 and out.stdout.startswith("mofuron-lobby "), "--version")
    out = run(["--turn", "127.0.0.1:3478"])
    check(out.returncode == 1 and "--turn-secret-file" in out.stderr,
          "--turn without a secret is refused: " + out.stderr.strip())
    empty = os.path.join(tmp, "empty")
    open(empty, "w").close()
    out = run(["--turn", "127.0.0.1:3478", "--turn-secret-file", empty, "--port", "0"])
    check(out.returncode == 2 and "empty" in out.stderr, "an empty secret refuses to start: " +
          out.stderr.strip())
    out = run(["--turn", "127.0.0.1:3478", "--turn-secret-file", os.path.join(tmp, "none")])
    check(out.returncode == 2 and "cannot read" in out.stderr,
          "an unreadable secret refuses to start: " + out.stderr.strip())
    out = run(["--stun", "::1:3478"])
    check(out.returncode == 2 and "[ADDRESS]:PORT" in out.stderr,
          "an IPv6 address without brackets is refused")
    out = run(["--bind", "not-an-address", "--port", "0"])
    check(out.returncode == 2, "a --bind that is no address is refused")


def room(port, label, rounds=3):
    """A whole room by hand; returns what went wrong, or None."""
    began = time.monotonic()
    host = Peer(port, "127.0.0.2")
    host.say("host 1.0\n")
    got = host.line()
    if not got or not got.startswith("room ") or not CODE.match(got[5:]):
        return "host got %r" % got
    code = got[5:]
    joiner = Peer(port, family=socket.AF_INET6)
    joiner.say("join %s 1.0\n" % code.lower().replace("-", ""))
    servers = ["stun 127.0.0.1:3478"]
    jl = joiner.lines(3)
    hl = host.lines(3)
    if jl != hl or jl[0] != servers[0] or not jl[1].startswith("turn ") or jl[2] != "peer":
        return "servers: host %r joiner %r" % (hl, jl)
    turn = jl[1].split()
    if turn[1] not in ("127.0.0.1:3478", "[::1]:3478") or not re.match(r"^\d+:", turn[2]):
        return "turn line %r" % jl[1]
    onlooker = Peer(port, "127.0.0.3")
    onlooker.say("watch %s 1.0\n" % code)
    if onlooker.line() != "watching":
        return "onlooker not watching"
    host.say("cred hu hp\ncand 1 1 UDP 2130706431 127.0.0.1 4000 typ host\ncand-done\n")
    if joiner.lines(3) != ["cred hu hp", "cand 1 1 UDP 2130706431 127.0.0.1 4000 typ host",
                           "cand-done"]:
        return "trickle host -> joiner"
    joiner.say("cred ju jp\ncand-done\n")
    if host.lines(2) != ["cred ju jp", "cand-done"]:
        return "trickle joiner -> host"
    expected = []
    for r in range(rounds):
        batch = ["%d key-down %d" % (r * 1000 + i * 10, 37 + i % 3) for i in range(50)]
        expected += batch
        text = "".join("line %s\n" % l for l in batch) + "agreed %d\n" % (r * 1000 + 999)
        host.say(text)
        joiner.say(text)
        got = onlooker.lines(51)
        if got != ["line " + l for l in batch] + ["agreed %d" % (r * 1000 + 999)]:
            return "round %d: onlooker got %r" % (r, got[:3])
    # The host's ping is answered at once, flood or not.
    t = time.monotonic()
    host.say("ping\n")
    if host.line() != "pong":
        return "no pong"
    rtt = time.monotonic() - t
    host.close()
    if joiner.line() != "error room-closed" or onlooker.line() != "error room-closed":
        return "room-closed not told"
    joiner.close()
    onlooker.close()
    print("     %s: room played in %.0f ms, ping answered in %.1f ms" %
          (label, (time.monotonic() - began) * 1000, rtt * 1000), flush=True)
    return None


def flood(port, stop, stats):
    """Hostile traffic from many loopback addresses until stop is set."""
    rng = random.Random(29)
    junk = [b"\x00\x01\x02garbage\n", b"x" * 5000, b"host\r\n", b"host 1.0 extra\n",
            b"cand before anything\n", b"\xff\xfe\n", b"ping\n" * 3000,
            b"join +2222-2222 1.0\n", b"watch nonsense 1.0\n"]
    held = []
    deadline = time.monotonic() + 60
    n = 0
    while not stop.is_set() and time.monotonic() < deadline and n < 20000:
        n += 1
        source = "127.0.%d.%d" % (1 + n % 50, 1 + n % 200)
        try:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind((source, 0))
            s.setblocking(False)
            s.connect_ex(("127.0.0.1", port))
            kind = n % 5
            if kind <= 2:
                # Junk of every sort, the rest unread.
                time.sleep(0.003)
                try:
                    s.send(rng.choice(junk))
                except OSError:
                    pass
                held.append(s)
            elif kind == 3:
                # Half a line, held open: a slow talker.
                time.sleep(0.003)
                try:
                    s.send(b"host 1.")
                except OSError:
                    pass
                held.append(s)
            else:
                # Pings without reading any pong: a slow reader.
                time.sleep(0.003)
                try:
                    s.send(b"ping\n" * 500)
                except OSError:
                    pass
                held.append(s)
        except OSError:
            stats["errors"] = stats.get("errors", 0) + 1
        if len(held) > 800:
            for old in held[:400]:
                old.close()
            del held[:400]
    stats["connections"] = n
    for s in held:
        s.close()


def main():
    with tempfile.TemporaryDirectory(prefix="lobby-") as tmp:
        command_line(tmp)
        secret = os.path.join(tmp, "secret")
        with open(secret, "w") as f:
            f.write("north-wind\n")
        proc = subprocess.Popen([LOBBY, "--port", "0", "--bind", "127.0.0.1", "--bind", "::1",
                                 "--stun", "127.0.0.1:3478", "--turn", "localhost:3478",
                                 "--turn-secret-file", secret],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            first = proc.stdout.readline()
            m = re.match(r"^mofuron-lobby: listening on TCP port (\d+)$", first.strip())
            check(m is not None, "it says its port: %r" % first)
            if not m:
                return
            port = int(m.group(1))
            check(room(port, "quiet") is None, "a room on a quiet lobby")
            quiet_rss = rss_kb(proc.pid)

            # One address gets kMaxConnectionsPerAddress (32) connections, no more.
            mine = [Peer(port, "127.0.0.9") for _ in range(40)]
            time.sleep(0.3)
            shut = sum(1 for p in mine if p.closed(0.2))
            check(shut == 8, "one address holds 32 connections; the other 8 closed (%d)" % shut)
            for p in mine:
                p.close()

            # Guesses: 12 misses a minute from an address, then slow-down.
            answers = []
            for _ in range(14):
                g = Peer(port, "127.0.0.10")
                g.say("join +2222-2222 1.0\n")
                answers.append(g.line())
                g.close()
            check(answers[:12] == ["error no-room"] * 12 and
                  answers[12:] == ["error slow-down"] * 2, "guesses slow down: %r" % answers[10:])

            # Over-long and bad lines are answered and closed.
            for text, answer in [("x" * 2000, "error bad-message"), ("hello\n", "error bad-message"),
                                 ("ping\n" * 5000, None)]:
                p = Peer(port, "127.0.0.11")
                p.say(text)
                lines = [p.line()]
                while answer is None and len(lines) < 5001 and lines[-1] == "pong":
                    lines.append(p.line(2))
                if answer is None:
                    check("error too-much" in lines, "a burst of 5000 pings is too much")
                else:
                    check(lines[0] == answer, "%r... answered %r" % (text[:8], lines[0]))
                check(p.closed(), "... and closed")
                p.close()

            # The flood, while rooms are played.
            stop = threading.Event()
            stats = {}
            workers = [threading.Thread(target=flood, args=(port, stop, stats), daemon=True)
                       for _ in range(2)]
            for w in workers:
                w.start()
            time.sleep(1.0)
            # Rooms one after another for five seconds of flood.
            played, problems = 0, []
            until = time.monotonic() + 5
            while time.monotonic() < until and played < 300:
                problem = room(port, "flooded %d" % played)
                played += 1
                if problem:
                    problems.append(problem)
            check(played >= 1 and not problems, "%d rooms played during the flood (%s)" %
                  (played, problems))
            peak = rss_kb(proc.pid)
            stop.set()
            for w in workers:
                w.join(70)
            check(proc.poll() is None, "the lobby lives through %d flood connections" %
                  stats.get("connections", 0))
            print("     memory: %d KB quiet, %d KB in the flood" % (quiet_rss, peak), flush=True)
            check(peak < quiet_rss + 200 * 1024, "memory stays bounded in the flood")
            check(room(port, "after") is None, "a room after the flood")
        finally:
            proc.send_signal(signal.SIGTERM)
            try:
                code = proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
                code = None
            check(code == 0, "SIGTERM ends it cleanly (%r)" % code)
            err = proc.stderr.read()
            if err:
                print(err)
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)


main()
