"""What the network process test and the clock bench share: starting the
harness offscreen, reading the port a host listens on, and a UDP relay between
one joiner and a host on loopback that delays, drops, doubles and reorders
packets, and can go dark for a while. Every loop is bounded in time."""
import heapq
import os
import random
import select
import socket
import subprocess
import threading
import time


def start_harness(harness, args, tmp, name, script=None, env=None):
    """The harness with args, on the offscreen platform; a script is written
    to tmp as <name>.script first."""
    cmd = [harness] + args
    if script is not None:
        path = os.path.join(tmp, name + ".script")
        with open(path, "w") as f:
            f.write(script)
        cmd += ["--script", path]
    e = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    e.update(env or {})
    return subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            env=e)


def host_port(proc):
    for _ in range(20):
        line = proc.stdout.readline()
        if line.startswith("mofuron: waiting for a player on UDP port "):
            return int(line.strip().rsplit(" ", 1)[1])
    raise RuntimeError("the host did not say its port")


class Relay(threading.Thread):
    """Forwards UDP between one joiner and the host, badly."""

    def __init__(self, host_port, seed, delay=(0, 150), loss=0.05, dup=0.03,
                 blackout=None, limit_s=90):
        super().__init__(daemon=True)
        self.rng = random.Random(seed)
        self.delay, self.loss, self.dup, self.blackout = delay, loss, dup, blackout
        self.host = ("127.0.0.1", host_port)
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind(("127.0.0.1", 0))
        self.back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.back.bind(("127.0.0.1", 0))
        self.port = self.front.getsockname()[1]
        self.joiner = None
        self.queue = []
        self.n = 0
        self.start_time = time.monotonic()
        self.limit = self.start_time + limit_s
        self.stop = False

    def dark(self, now):
        if not self.blackout:
            return False
        at, length = self.blackout
        return self.start_time + at <= now < self.start_time + at + length

    def push(self, sock, to, data):
        now = time.monotonic()
        if self.dark(now) or self.rng.random() < self.loss:
            return
        copies = 2 if self.rng.random() < self.dup else 1
        for _ in range(copies):
            at = now + self.rng.uniform(*self.delay) / 1000.0
            self.n += 1
            heapq.heappush(self.queue, (at, self.n, sock, to, data))

    def run(self):
        while not self.stop and time.monotonic() < self.limit:
            now = time.monotonic()
            while self.queue and self.queue[0][0] <= now:
                _, _, sock, to, data = heapq.heappop(self.queue)
                if not self.dark(now):
                    sock.sendto(data, to)
            wait = 0.05 if not self.queue else max(0.0, min(0.05, self.queue[0][0] - now))
            ready, _, _ = select.select([self.front, self.back], [], [], wait)
            for s in ready:
                data, src = s.recvfrom(4096)
                if s is self.front:
                    self.joiner = src
                    self.push(self.back, self.host, data)
                elif self.joiner:
                    self.push(self.front, self.joiner, data)
