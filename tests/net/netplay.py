"""What the network process test and the benches share: starting the
harness offscreen, reading the port a host listens on, a UDP relay between one
joiner and a host on loopback (IPv4 or IPv6) that delays, drops, doubles and
reorders packets, and can go dark for a while, and a hostile peer that speaks
the connection layer's handshake by hand. Every loop is bounded in time."""
import heapq
import os
import random
import select
import socket
import struct
import subprocess
import threading
import time

# Loopback of each family, and how a joiner writes it with a port.
LOOPBACK = {socket.AF_INET: "127.0.0.1", socket.AF_INET6: "::1"}


def join_address(family, port):
    return ("[::1]:%d" if family == socket.AF_INET6 else "127.0.0.1:%d") % port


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


def duel_script(seed, start_ms, seconds, keys):
    """A harness script: keys pressed and let go at random, from start_ms for
    seconds."""
    rng = random.Random(seed)
    lines = []
    t = start_ms
    while t < start_ms + seconds * 1000:
        key = rng.choice(keys)
        hold = rng.randint(40, 600)
        lines.append("%d down %d" % (t, key))
        lines.append("%d up %d" % (t + hold, key))
        t += hold + rng.randint(1, 300)
    return "\n".join(lines) + "\n"


def host_port(proc):
    for _ in range(20):
        line = proc.stdout.readline()
        if line.startswith("mofuron: waiting for a player on UDP port "):
            return int(line.strip().rsplit(" ", 1)[1])
    raise RuntimeError("the host did not say its port")


class Relay(threading.Thread):
    """Forwards UDP between one joiner and the host, badly."""

    def __init__(self, host_port, seed, delay=(0, 150), loss=0.05, dup=0.03,
                 blackout=None, limit_s=90, family=socket.AF_INET):
        super().__init__(daemon=True)
        self.rng = random.Random(seed)
        self.delay, self.loss, self.dup, self.blackout = delay, loss, dup, blackout
        here = LOOPBACK[family]
        self.host = (here, host_port)
        self.front = socket.socket(family, socket.SOCK_DGRAM)
        self.front.bind((here, 0))
        self.back = socket.socket(family, socket.SOCK_DGRAM)
        self.back.bind((here, 0))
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


# The connection layer's datagrams, as src/net/link.cpp writes them.
KNOCK, COOKIE, JOIN, ACCEPT, REFUSE, DATA, CLOSE = range(1, 8)
UNRELIABLE, RELIABLE, RIDER = 1, 2, 3
LINK_VERSION = 1
PROTOCOL = 4  # the session's messages' version (net/codec.h)


def handshake(kind, nonce, cookie=None):
    d = struct.pack("<B4sHI", kind, b"MFLK", LINK_VERSION, nonce)
    if cookie is not None:
        d += struct.pack("<Q", cookie)
    return d.ljust(32, b"\0")


def hello(version, stamp=1):
    v = version.encode()
    return struct.pack("<B4sHB", 1, b"MFRN", PROTOCOL, len(v)) + v + struct.pack("<I", stamp)


def ping(stamp):
    return struct.pack("<BI", 5, stamp)


class Hostile:
    """A peer of its own making: it knocks, echoes the cookie, and then sends
    whatever it likes with its token."""

    def __init__(self, family, port, nonce=0x5eed):
        self.sock = socket.socket(family, socket.SOCK_DGRAM)
        self.sock.bind((LOOPBACK[family], 0))
        self.sock.settimeout(0.25)
        self.to = (LOOPBACK[family], port)
        self.nonce = nonce
        self.token = None
        self.seq = 0

    def answer(self, kind, tries=8):
        """Sends kind (with the cookie when known) until the host answers."""
        for _ in range(tries):
            self.sock.sendto(handshake(kind, self.nonce, getattr(self, "cookie", None)), self.to)
            try:
                while True:
                    d, _ = self.sock.recvfrom(2048)
                    if d[:1] == bytes([COOKIE]) and len(d) >= 19:
                        return d
                    if d[:1] == bytes([ACCEPT]) and len(d) >= 15:
                        return d
            except socket.timeout:
                continue
        raise RuntimeError("the host did not answer the handshake")

    def connect(self):
        self.cookie = struct.unpack_from("<Q", self.answer(KNOCK), 11)[0]
        self.token = struct.unpack_from("<I", self.answer(JOIN), 11)[0]
        return self

    def datagram(self, frames=()):
        """A data datagram acknowledging nothing, carrying frames of
        (kind, bytes); reliable ones are numbered in turn."""
        d = struct.pack("<BIHI", DATA, self.token, 0, 0)
        for kind, payload in frames:
            if kind == RELIABLE:
                self.seq += 1
                d += struct.pack("<BHH", kind, len(payload), self.seq) + payload
            else:
                d += struct.pack("<BH", kind, len(payload)) + payload
        return d

    def send(self, frames=()):
        self.sock.sendto(self.datagram(frames), self.to)

    def close(self):
        self.sock.close()


def flood(sock, to, rate, seconds, make, stop=None):
    """Sends make(i) from sock to to at about rate datagrams a second for
    seconds; returns how many went."""
    sock.setblocking(False)
    began = time.monotonic()
    sent = 0
    while time.monotonic() - began < seconds and not (stop and stop.is_set()):
        due = int((time.monotonic() - began) * rate)
        burst = 0
        while sent < due and burst < 2000:
            try:
                sock.sendto(make(sent), to)
            except (BlockingIOError, ConnectionRefusedError):
                pass
            sent += 1
            burst += 1
        time.sleep(0.001)
    return sent
