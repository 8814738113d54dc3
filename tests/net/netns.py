"""A small internet made of network namespaces, for tests that need NAT: an
"internet" namespace (a bridge holding public-looking documentation addresses,
where servers run) and homes, each a router namespace in front of one host
namespace. A router either hides its home behind IPv4 NAT made with nftables
("cone": masquerade, which keeps one mapping per inside address and port
whatever the destination; "symmetric": masquerade fully-random, a new mapping
per destination) or routes an IPv6 prefix without NAT ("ipv6"). Every router
also drops what comes in unasked, as home routers do, so that only replies
and punched holes get through (port-restricted filtering). Every NAT home uses
192.168.1.0/24, as most do, so two players' host candidates are the same
address.

Needs root. Namespaces are named after this process's id; close() removes
them and whatever runs inside, and a later run removes those of runs that
died without closing."""
import ctypes
import hashlib
import hmac
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import time
import zlib

CLONE_NEWNET = 0x40000000

INET4, INET6 = "203.0.113.1", "2001:db8::1"
PREFIX = "mfn"
KINDS = ("cone", "symmetric", "ipv6")

ROUTER_RULES = """
table inet home {
    chain input {
        type filter hook input priority filter; policy accept;
        iifname "wan" ct state established,related accept
        iifname "wan" meta l4proto { icmp, ipv6-icmp } accept
        iifname "wan" drop
    }
    chain forward {
        type filter hook forward priority filter; policy drop;
        ct state established,related accept
        iifname "lan" oifname "wan" accept
        meta l4proto ipv6-icmp accept
    }
}
"""
NAT_RULES = """
table ip nat {
    chain postrouting {
        type nat hook postrouting priority srcnat; policy accept;
        oifname "wan" masquerade%s
    }
}
"""


class Error(Exception):
    pass


def sh(*args, ns=None, check=True, timeout=20):
    cmd = (["ip", "netns", "exec", ns] if ns else []) + [str(a) for a in args]
    r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise Error("%s: %s" % (" ".join(cmd), (r.stderr or r.stdout).strip()))
    return r.stdout


def unavailable():
    """Why namespaces with NAT cannot be made here, or None."""
    if os.geteuid() != 0:
        return "needs root to make network namespaces"
    for tool in ("ip", "nft"):
        if shutil.which(tool) is None:
            return "%s is not installed (or not on PATH)" % tool
    name = "%s%d-try" % (PREFIX, os.getpid())
    try:
        sh("ip", "netns", "add", name)
        try:
            sh("nft", "add", "table", "ip", "t", ns=name)
        finally:
            sh("ip", "netns", "del", name, check=False)
    except (Error, OSError, subprocess.TimeoutExpired) as e:
        return "cannot make a network namespace with nftables: %s" % e
    return None


class _Netns:
    """Sockets made while inside belong to the namespace."""
    _libc = ctypes.CDLL(None, use_errno=True)

    def __init__(self, name):
        self.name = name

    def __enter__(self):
        self.home = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        fd = os.open("/run/netns/" + self.name, os.O_RDONLY)
        try:
            if self._libc.setns(fd, CLONE_NEWNET) != 0:
                raise Error("setns %s: %s" % (self.name, os.strerror(ctypes.get_errno())))
        finally:
            os.close(fd)

    def __exit__(self, *exc):
        self._libc.setns(self.home, CLONE_NEWNET)
        os.close(self.home)


class Home:
    def __init__(self, net, index, kind):
        self.kind, self.index = kind, index
        self.name = "%s-home%d-%s" % (net.tag, index, kind)
        self.router = self.name + "-router"
        self.v6 = kind == "ipv6"
        # What the host's address is seen as from outside, and inside.
        self.public = "2001:db8:%d::2" % (100 + index) if self.v6 else "203.0.113.%d" % (10 + index)
        self.inside = self.public if self.v6 else "192.168.1.2"

    def socket(self, family, kind=socket.SOCK_DGRAM):
        with _Netns(self.name):
            return socket.socket(family, kind)


class Internet:
    """with Internet() as net: home = net.home("cone"); net.start(home, [...])"""

    def __init__(self):
        self.tag = "%s%d" % (PREFIX, os.getpid())
        self.inet = self.tag + "-inet"
        self.namespaces, self.procs, self.homes = [], [], []

    def __enter__(self):
        try:
            self._clear_dead_runs()
            self._add_ns(self.inet)
            sh("ip", "link", "add", "br0", "type", "bridge", ns=self.inet)
            sh("ip", "link", "set", "br0", "up", ns=self.inet)
            sh("ip", "addr", "add", INET4 + "/24", "dev", "br0", ns=self.inet)
            sh("ip", "addr", "add", INET6 + "/64", "dev", "br0", "nodad", ns=self.inet)
            # The internet routes the IPv6 homes' prefixes to their routers.
            sh("sysctl", "-qw", "net.ipv6.conf.all.forwarding=1", ns=self.inet)
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def _add_ns(self, name):
        sh("ip", "netns", "add", name)
        self.namespaces.append(name)
        # Addresses are unique by construction: no duplicate detection to wait for.
        for conf in ("all", "default"):
            sh("sysctl", "-qw", "net.ipv6.conf.%s.accept_dad=0" % conf, ns=name)
        sh("ip", "link", "set", "lo", "up", ns=name)

    def _clear_dead_runs(self):
        for line in sh("ip", "netns", "list").splitlines():
            m = re.match(r"(%s(\d+)-\S+)" % PREFIX, line)
            if m and not os.path.exists("/proc/" + m.group(2)):
                self._kill_inside(m.group(1))
                sh("ip", "netns", "del", m.group(1), check=False)

    @staticmethod
    def _kill_inside(ns):
        pids = sh("ip", "netns", "pids", ns, check=False).split()
        for pid in pids:
            try:
                os.kill(int(pid), signal.SIGKILL)
            except (OSError, ValueError):
                pass

    def home(self, kind):
        """A new home of that kind, its host's default route through its router."""
        assert kind in KINDS
        h = Home(self, len(self.homes) + 1, kind)
        self.homes.append(h)
        r, n, i = h.router, h.name, h.index
        self._add_ns(r)
        self._add_ns(n)
        sh("ip", "link", "add", "wan", "type", "veth", "peer", "name", "p%d" % i, "netns",
           self.inet, ns=r)
        sh("ip", "link", "set", "p%d" % i, "master", "br0", "up", ns=self.inet)
        sh("ip", "link", "add", "lan", "type", "veth", "peer", "name", "eth0", "netns", n, ns=r)
        for dev in ("wan", "lan"):
            sh("ip", "link", "set", dev, "up", ns=r)
        sh("ip", "link", "set", "eth0", "up", ns=n)
        if h.v6:
            wan = "2001:db8::%d" % (10 + i)
            lan = "2001:db8:%d::1" % (100 + i)
            sh("ip", "addr", "add", wan + "/64", "dev", "wan", "nodad", ns=r)
            sh("ip", "addr", "add", lan + "/64", "dev", "lan", "nodad", ns=r)
            sh("ip", "-6", "route", "add", "default", "via", INET6, ns=r)
            sh("sysctl", "-qw", "net.ipv6.conf.all.forwarding=1", ns=r)
            sh("ip", "addr", "add", h.inside + "/64", "dev", "eth0", "nodad", ns=n)
            sh("ip", "-6", "route", "add", "default", "via", lan, ns=n)
            sh("ip", "-6", "route", "add", "2001:db8:%d::/64" % (100 + i), "via", wan,
               ns=self.inet)
            rules = ROUTER_RULES
        else:
            lan = "192.168.1.1"
            sh("ip", "addr", "add", h.public + "/24", "dev", "wan", ns=r)
            sh("ip", "addr", "add", lan + "/24", "dev", "lan", ns=r)
            sh("ip", "route", "add", "default", "via", INET4, ns=r)
            sh("sysctl", "-qw", "net.ipv4.ip_forward=1", ns=r)
            sh("ip", "addr", "add", h.inside + "/24", "dev", "eth0", ns=n)
            sh("ip", "route", "add", "default", "via", lan, ns=n)
            rules = ROUTER_RULES + NAT_RULES % (" fully-random" if kind == "symmetric" else "")
        r_ = subprocess.run(["ip", "netns", "exec", r, "nft", "-f", "-"], input=rules,
                            capture_output=True, text=True, timeout=20)
        if r_.returncode != 0:
            raise Error("nft in %s: %s" % (r, r_.stderr.strip()))
        return h

    def socket(self, family, kind=socket.SOCK_DGRAM):
        """A socket in the internet namespace, where the servers are."""
        with _Netns(self.inet):
            return socket.socket(family, kind)

    def start(self, where, args, **popen):
        """A process in a namespace (a Home, or None for the internet); close()
        ends it if it still runs."""
        ns = self.inet if where is None else where.name
        p = subprocess.Popen(["ip", "netns", "exec", ns] + [str(a) for a in args], **popen)
        self.procs.append(p)
        return p

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
        for p in self.procs:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        for ns in reversed(self.namespaces):
            self._kill_inside(ns)
            sh("ip", "netns", "del", ns, check=False)
        self.namespaces = []


def wait_tcp(net, address, port, family, seconds, proc):
    """Until something listens at address:port in the internet, at most
    seconds, and while proc runs."""
    end = time.monotonic() + seconds
    while time.monotonic() < end and proc.poll() is None:
        with net.socket(family, socket.SOCK_STREAM) as s:
            s.settimeout(1)
            try:
                s.connect((address, port))
                return True
            except OSError:
                time.sleep(0.1)
    return False


def start_relay(net, conf, secret, tmp, port=3478):
    """coturn in the internet, on its public addresses, with the sample
    configuration conf and the shared secret; its log is tmp/turnserver.log.
    Returns the process once it answers STUN, or raises Error."""
    log = open(os.path.join(tmp, "turnserver.log"), "w")
    p = net.start(None, ["turnserver", "-c", conf, "--listening-port", port,
                         "--listening-ip", INET4, "--listening-ip", INET6,
                         "--relay-ip", INET4, "--relay-ip", INET6,
                         "--static-auth-secret", secret, "--realm", "mofuron.test",
                         "--log-file", "stdout", "--simple-log",
                         "--pidfile", os.path.join(tmp, "turnserver.pid"),
                         "--userdb", os.path.join(tmp, "turndb")],
                  stdout=log, stderr=subprocess.STDOUT)
    end = time.monotonic() + 10
    while time.monotonic() < end and p.poll() is None:
        with net.socket(socket.AF_INET) as s:
            s.settimeout(0.2)
            s.bind((INET4, 0))
            if stun_mapped(s, (INET4, port)) is not None:
                return p
    raise Error("coturn did not answer STUN within 10 s (see %s)" % log.name)


def stun_mapped(sock, server):
    """The address server says sock's datagrams come from (a STUN binding
    request), or None when it does not answer within the socket's time-out."""
    tid = os.urandom(12)
    sock.sendto(struct.pack("!HHI", 0x0001, 0, 0x2112A442) + tid, server)
    try:
        data, _ = sock.recvfrom(2048)
    except OSError:
        return None
    if len(data) < 20 or data[8:20] != tid or struct.unpack("!H", data[:2])[0] != 0x0101:
        return None
    at = 20
    while at + 4 <= len(data):
        kind, length = struct.unpack("!HH", data[at:at + 4])
        value = data[at + 4:at + 4 + length]
        if kind == 0x0020 and len(value) >= 8:  # XOR-MAPPED-ADDRESS
            port = struct.unpack("!H", value[2:4])[0] ^ 0x2112
            if value[1] == 1:
                raw = bytes(a ^ b for a, b in zip(value[4:8], struct.pack("!I", 0x2112A442)))
                return socket.inet_ntop(socket.AF_INET, raw), port
            key = struct.pack("!I", 0x2112A442) + tid
            raw = bytes(a ^ b for a, b in zip(value[4:20], key))
            return socket.inet_ntop(socket.AF_INET6, raw), port
        at += 4 + (length + 3) // 4 * 4
    return None


def _stun(kind, tid, attrs, key=None):
    """A STUN message; with key, ending in MESSAGE-INTEGRITY and FINGERPRINT."""
    body = b"".join(struct.pack("!HH", t, len(v)) + v + b"\0" * (-len(v) % 4)
                    for t, v in attrs)
    if key is not None:
        head = struct.pack("!HHI", kind, len(body) + 24, 0x2112A442) + tid
        mac = hmac.new(key, head + body, hashlib.sha1).digest()
        body += struct.pack("!HH", 0x0008, 20) + mac
        head = struct.pack("!HHI", kind, len(body) + 8, 0x2112A442) + tid
        crc = (zlib.crc32(head + body) ^ 0x5354554E) & 0xFFFFFFFF
        body += struct.pack("!HHI", 0x8028, 4, crc)
    return struct.pack("!HHI", kind, len(body), 0x2112A442) + tid + body


def _attrs(data):
    out, at = {}, 20
    while at + 4 <= len(data):
        kind, length = struct.unpack("!HH", data[at:at + 4])
        out.setdefault(kind, data[at + 4:at + 4 + length])
        at += 4 + (length + 3) // 4 * 4
    return out


def turn_allocate(sock, server, username, password):
    """Asks a TURN server for a relayed address with these credentials (the
    long-term mechanism: first refused with a realm and a nonce, then signed).
    Returns "ok", the error code the server answered, or None when it did not
    answer within the socket's time-out. The allocation is given back."""
    transport = (0x0019, b"\x11\0\0\0")  # REQUESTED-TRANSPORT: UDP

    def ask(kind, attrs, key=None):
        tid = os.urandom(12)
        sock.sendto(_stun(kind, tid, attrs, key), server)
        try:
            data, _ = sock.recvfrom(2048)
        except OSError:
            return None, {}
        if data[8:20] != tid:
            return None, {}
        return struct.unpack("!H", data[:2])[0], _attrs(data)

    kind, attrs = ask(0x0003, [transport])
    if kind is None or 0x0009 not in attrs:
        return None
    realm, nonce = attrs.get(0x0014, b""), attrs.get(0x0015, b"")
    key = hashlib.md5(b"%s:%s:%s" % (username.encode(), realm, password.encode())).digest()
    signed = [(0x0006, username.encode()), (0x0014, realm), (0x0015, nonce)]
    kind, attrs = ask(0x0003, [transport] + signed, key)
    if kind == 0x0103:
        ask(0x0004, [(0x000D, b"\0\0\0\0")] + signed, key)  # REFRESH, lifetime 0
        return "ok"
    if kind is None or 0x0009 not in attrs:
        return None
    code = attrs[0x0009]
    return code[2] * 100 + code[3]
