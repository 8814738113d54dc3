#!/usr/bin/env python3
"""Whole network sessions across a simulated internet made of network
namespaces (see netns.py): the lobby and the relay (coturn, with the shipped
sample configuration) on public documentation addresses, and homes behind
NAT routers made with nftables. First the homes are checked to be what they
claim: a cone home keeps one public port whatever the destination, a
symmetric home takes a new one per destination, and neither lets in a
stranger; a hole punched by hand between two homes gets through exactly where
a direct path is expected; and the TURN credentials the lobby makes for a
join open the relay. Then for each pair of homes a host registers a room, the other
joins by its invite code and an onlooker in a third home watches; cone to
cone and IPv6 to IPv6 must connect directly, anything with a symmetric NAT
through the relay. Both players' records must be the same and the onlooker's
equal to them. Prints a table of the pairs.

Needs root; where namespaces cannot be made it says why and exits with 77
(skipped). Every wait is bounded. Usage: internet_test.py HARNESS LOBBY [PAIR...]
(pairs as in the table, e.g. cone-symmetric; all by default). With
MOFURON_INTERNET_KEEP=DIR the records, scripts and logs are copied to DIR."""
import os
import re
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns  # noqa: E402
from netns import INET4, INET6  # noqa: E402
from netplay import duel_script  # noqa: E402

SKIPPED = 77
LOBBY_PORT = 47651
RELAY_PORT = 3478
SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "dist",
                      "coturn-mofuron.conf")
# How long a side may take to say how it connected, and a whole session.
CONNECT_S = 30
SESSION_S = 45

# Host's home, joiner's home, the path expected, who leaves first (and so
# closes the session the onlooker watches).
PAIRS = [("cone", "cone", "direct", "host"),
         ("cone", "symmetric", "relayed", "joiner"),
         ("symmetric", "symmetric", "relayed", "host"),
         ("ipv6", "ipv6", "direct", "joiner")]

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def family(home):
    return socket.AF_INET6 if home.v6 else socket.AF_INET


def nat_behaviour(net, home):
    """What a home's router does to one inside socket's datagrams: the public
    address two servers and the relay's STUN see, whether a server's reply
    comes in, and whether a stranger's datagram to that address does."""
    fam = family(home)
    server = INET6 if home.v6 else INET4
    echoes = []
    for _ in range(3):
        s = net.socket(fam)
        s.bind((server, 0))
        s.settimeout(1)
        echoes.append(s)
    first, second, stranger = echoes
    inside = home.socket(fam)
    inside.bind((home.inside, 0))
    inside.settimeout(0.5)
    try:
        seen = []
        for echo in (first, second):
            for _ in range(3):  # the first datagram may wait for a neighbour
                inside.sendto(b"probe", echo.getsockname()[:2])
                try:
                    seen.append(echo.recvfrom(64)[1][:2])
                    break
                except socket.timeout:
                    pass
        stun = None
        for _ in range(3):
            stun = stun or netns.stun_mapped(inside, (server, RELAY_PORT))
        if len(seen) < 2:
            return None
        first.sendto(b"reply", seen[0])
        stranger.sendto(b"stranger", seen[0])
        got = []
        try:
            for _ in range(2):
                got.append(inside.recvfrom(64)[0])
        except socket.timeout:
            pass
        return {"mapped": seen, "stun": stun, "reply": b"reply" in got,
                "stranger": b"stranger" in got}
    finally:
        inside.close()
        for s in echoes:
            s.close()


def check_homes(net, homes):
    for h in homes:
        b = nat_behaviour(net, h)
        if not check(b is not None, "%s: datagrams from the home reach the internet" % h.name):
            continue
        (ip1, port1), (ip2, port2) = b["mapped"]
        public = ip1 == ip2 == h.public
        if h.kind == "symmetric":
            mapping = public and port1 != port2 and b["stun"] not in b["mapped"]
            told = "a new public port per destination (%d, %d, %s)" % (port1, port2, b["stun"])
        else:
            mapping = public and port1 == port2 and b["stun"] == (ip1, port1)
            told = "one public port whatever the destination (%d, %d, %s)" % (
                port1, port2, b["stun"])
        check(mapping, "%s: %s behind %s" % (h.name, told, h.public))
        check(b["reply"] and not b["stranger"],
              "%s: a reply gets in, a stranger to the same address does not" % h.name)


def punch(a, b):
    """Whether two homes' sockets reach each other by each sending to the
    public address the relay's STUN saw of the other (as ICE does)."""
    fam = family(a)
    server = INET6 if a.v6 else INET4
    socks = [h.socket(fam) for h in (a, b)]
    try:
        mapped = []
        for h, s in zip((a, b), socks):
            s.bind((h.inside, 0))
            s.settimeout(0.3)
            for _ in range(3):
                m = netns.stun_mapped(s, (server, RELAY_PORT))
                if m:
                    break
            mapped.append(m)
        if None in mapped:
            return False
        got = [False, False]
        for _ in range(5):
            for i in (0, 1):
                socks[i].sendto(b"punch", mapped[1 - i])
            for i in (0, 1):
                try:
                    got[i] = got[i] or socks[i].recvfrom(64)[0] == b"punch"
                except socket.timeout:
                    pass
        return all(got)
    finally:
        for s in socks:
            s.close()


def lobby_words(home, *lines):
    """What the lobby answers one connection from a home that says lines,
    up to `peer` or an error (at most a dozen lines, 5 s each)."""
    with home.socket(family(home), socket.SOCK_STREAM) as s:
        s.settimeout(5)
        s.connect((INET6 if home.v6 else INET4, LOBBY_PORT))
        s.sendall("".join(l + "\n" for l in lines).encode())
        answers = []
        with s.makefile("r") as r:
            for _ in range(12):
                line = r.readline().strip()
                answers.append(line)
                if not line or line in ("peer",) or line.startswith(("error", "room")):
                    break
        return answers


def check_credentials(host_home, join_home):
    """A join is told the relay's address and TURN credentials made for it,
    which the relay (sharing only the secret with the lobby) takes, and
    refuses once altered."""
    with host_home.socket(socket.AF_INET, socket.SOCK_STREAM) as host:
        host.settimeout(5)
        host.connect((INET4, LOBBY_PORT))
        host.sendall(b"host probe\n")
        room = host.makefile("r").readline().split()
        if not check(len(room) == 2 and room[0] == "room", "the lobby registers a room: %s" % room):
            return
        words = lobby_words(join_home, "join %s probe" % room[1])
    relay = "%s:%d" % (INET4, RELAY_PORT)
    turn = [w.split() for w in words if w.startswith("turn ")]
    check(("stun " + relay) in words and turn and turn[0][1] == relay and words[-1] == "peer",
          "a joiner is told the relay as STUN and TURN server, then peer: %s" % words)
    if not turn or len(turn[0]) != 4:
        return
    user, password = turn[0][2:]
    answers = []
    for pw in (password, password[:-2] + "AA"):
        with join_home.socket(socket.AF_INET) as s:
            s.bind((join_home.inside, 0))
            s.settimeout(1)
            answers.append(netns.turn_allocate(s, (INET4, RELAY_PORT), user, pw))
    took, refused = answers
    check(took == "ok" and refused == 401,
          "the relay takes the lobby's TURN credentials (%s) and refuses altered ones (%s)" % (
              took, refused))


class Side:
    """A harness in a home, its output lines read as they come, each with the
    time it came."""

    def __init__(self, net, home, name, args, tmp, harness, script=None):
        self.name, self.tmp = name, tmp
        self.record = os.path.join(tmp, name + ".rec")
        cmd = [harness] + args + ["--record", self.record,
                                  "--final", os.path.join(tmp, name + ".final")]
        if script is not None:
            path = os.path.join(tmp, name + ".script")
            with open(path, "w") as f:
                f.write(script)
            cmd += ["--script", path]
        self.lines = []
        self.cond = threading.Condition()
        self.began = time.monotonic()
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.proc = net.start(home, cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, env=env)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            with self.cond:
                self.lines.append((time.monotonic(), line.rstrip("\n")))
                self.cond.notify_all()
        with self.cond:
            self.lines.append((time.monotonic(), None))
            self.cond.notify_all()

    def wait_for(self, pattern, seconds):
        """The first match of pattern in a line and when that line came, or
        (None, None) if none came within seconds or the program ended."""
        end = time.monotonic() + seconds
        with self.cond:
            at = 0
            while True:
                for when, line in self.lines[at:]:
                    if line is None:
                        return None, None
                    m = re.search(pattern, line)
                    if m:
                        return m, when
                at = len(self.lines)
                left = end - time.monotonic()
                if left <= 0:
                    return None, None
                self.cond.wait(left)

    def finish(self, seconds):
        """Waits for the program's end, at most seconds, then ends it; its
        output, each line named after the side."""
        killed = []
        try:
            self.proc.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait(timeout=10)
            killed = ["(still running after %d s: killed)" % seconds]
        with self.cond:
            self.cond.wait_for(lambda: self.lines and self.lines[-1][1] is None, timeout=5)
            lines = [l for _, l in self.lines if l is not None] + killed
        return "\n".join("%s: %s" % (self.name, l) for l in lines)

    def read_record(self):
        try:
            with open(self.record) as f:
                return f.read()
        except OSError:
            return None


def play(net, harness, tmp, host_home, join_home, watch_home, label, expected, leaver):
    """One whole session; returns the table's row."""
    lobby = "[%s]:%d" % (INET6, LOBBY_PORT) if host_home.v6 else "%s:%d" % (INET4, LOBBY_PORT)
    tag = label.replace(" ", "")
    leave = {leaver: "9000 leave\n"}
    host = Side(net, host_home, "host-" + tag, ["--lobby", lobby, "--host", "--stay-ms", "500"],
                tmp, harness,
                "300 click 二人用\n" + duel_script(1, 800, 7, [37, 39, 32]) + leave.get("host", ""))
    sides = [host]
    row = {"pair": label, "path": "-", "connect": "-", "same": "no", "onlooker": "no"}
    failed_before = len(failures)
    try:
        m, _ = host.wait_for(r"^invite code: (\+[0-9A-Z]{4}-[0-9A-Z]{4})$", CONNECT_S)
        if not check(m is not None, label + ": the host is given an invite code"):
            return row
        code = m.group(1)
        joiner = Side(net, join_home, "joiner-" + tag,
                      ["--lobby", lobby, "--join", code, "--stay-ms", "500"], tmp, harness,
                      duel_script(2, 900, 7, [98, 99, 97]) + leave.get("joiner", ""))
        sides.append(joiner)
        m, when = joiner.wait_for(r"^connected: (direct|relayed)$", CONNECT_S)
        if not check(m is not None, label + ": the joiner connects within %d s" % CONNECT_S):
            return row
        row["path"] = m.group(1)
        row["connect"] = "%.1f s" % (when - joiner.began)
        hm, _ = host.wait_for(r"^connected: (direct|relayed)$", CONNECT_S)
        # The onlooker comes when the match is under way and catches up.
        watcher = Side(net, watch_home, "onlooker-" + tag, ["--lobby", lobby, "--watch", code],
                       tmp, harness)
        sides.append(watcher)
        for s in sides:
            s.finish(SESSION_S)
        records = [s.read_record() for s in sides]
        same = records[0] is not None and records[0] == records[1] and \
            records[0].endswith(" end\n") and records[0].count("key-down") > 4
        row["same"] = "yes" if same else "no"
        if records[2] == records[0]:
            row["onlooker"] = "yes"
        elif records[2] and records[0] and records[0].startswith(records[2]):
            row["onlooker"] = "prefix"
        check(row["path"] == expected and hm is not None and hm.group(1) == expected,
              "%s: both sides connect %s (joiner %s, host %s)" % (
                  label, expected, row["path"], hm.group(1) if hm else None))
        check(same, label + ": both players' records are the same and end")
        check(row["onlooker"] == "yes",
              "%s: the onlooker's record equals theirs (the %s left)" % (label, leaver))
        return row
    finally:
        outs = [s.finish(0 if s.proc.poll() is None else 5) for s in sides]
        if len(failures) > failed_before:
            print("\n".join(outs))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    harness, lobby, chosen = sys.argv[1], sys.argv[2], sys.argv[3:]
    pairs = [p for p in PAIRS if not chosen or "%s-%s" % p[:2] in chosen]
    why = netns.unavailable()
    if why is None and shutil.which("turnserver") is None:
        why = "coturn's turnserver is not installed"
    if why:
        print("SKIPPED: " + why + "; the loopback tests of the lobby and ICE still run")
        return SKIPPED
    # A stop from outside (a time-out) still removes the namespaces.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))
    began = time.monotonic()
    rows = []
    with tempfile.TemporaryDirectory(prefix="mofuron-internet-") as tmp:
        try:
            with netns.Internet() as net:
                rows = run(net, tmp, harness, lobby, pairs)
        finally:
            if failures and os.path.exists(os.path.join(tmp, "lobby.log")):
                with open(os.path.join(tmp, "lobby.log")) as f:
                    print("lobby: " + f.read()[-3000:])
            if os.environ.get("MOFURON_INTERNET_KEEP"):
                shutil.copytree(tmp, os.environ["MOFURON_INTERNET_KEEP"], dirs_exist_ok=True)
    print()
    print("%-20s %-8s %-10s %-18s %-8s" % ("pair", "path", "connect", "records identical",
                                           "onlooker equal"))
    for r in rows:
        print("%-20s %-8s %-10s %-18s %-8s" % (r["pair"], r["path"], r["connect"], r["same"],
                                               r["onlooker"]))
    print("\n%d checks failed; %.0f s in all" % (len(failures), time.monotonic() - began))
    return 1 if failures else 0


def run(net, tmp, harness, lobby, pairs):
    """The homes checked, the servers started, and the pairs played: the table's rows."""
    rows = []
    homes = {kind: [net.home(kind) for _ in range(n)]
             for kind, n in (("cone", 3), ("symmetric", 2), ("ipv6", 3))}
    secret = secrets.token_hex(32)
    secret_file = os.path.join(tmp, "turn-secret")
    with open(secret_file, "w") as f:
        f.write(secret + "\n")
    netns.start_relay(net, SAMPLE, secret, tmp, RELAY_PORT)
    check_homes(net, [h for hs in homes.values() for h in hs])
    for a, b, path, _ in pairs:
        pair = homes[a][0], homes[b][1 if a == b else 0]
        check(punch(*pair) == (path == "direct"),
              "%s-%s: a hole %s be punched between the homes" % (
                  a, b, "can" if path == "direct" else "cannot"))
    servers = []
    for relay in ("%s:%d" % (INET4, RELAY_PORT), "[%s]:%d" % (INET6, RELAY_PORT)):
        servers += ["--stun", relay, "--turn", relay]
    log = open(os.path.join(tmp, "lobby.log"), "w")
    server = net.start(None, [lobby, "--bind", INET4, "--bind", INET6, "--port", LOBBY_PORT,
                              "--turn-secret-file", secret_file] + servers,
                       stdout=log, stderr=subprocess.STDOUT)
    if not check(netns.wait_tcp(net, INET4, LOBBY_PORT, socket.AF_INET, 10, server),
                 "the lobby listens within 10 s"):
        return rows
    check_credentials(homes["cone"][0], homes["symmetric"][0])
    for a, b, path, leaver in pairs:
        # Each pair's own two homes; the onlooker in a third home of the family.
        if a == "ipv6":
            trio = homes["ipv6"]
        else:
            trio = [homes[a][0], homes[b][1 if a == b else 0], homes["cone"][2]]
        rows.append(play(net, harness, tmp, *trio, label="%s-%s" % (a, b), expected=path,
                         leaver=leaver))
    return rows


if __name__ == "__main__":
    sys.exit(main())
