#!/usr/bin/env python3
"""Network play between two processes on loopback, over IPv4 and over IPv6,
through a relay this test runs itself: a whole duel over a bad network (delay
0-150 ms with jitter, 5 % loss, duplicates, reordering, a 2 s blackout, the
joiner stopped for a second), then refusals of another version and of a third
player at a host on both families, a desync found, and a host that never
answers given up on. Then hostile peers: one that connects and never says
hello, half-open handshakes by the dozen, and floods during a session.
Every loop is bounded in count and time. Usage: process_test.py HARNESS SIM"""
import os
import random
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

from netplay import (CLOSE, COOKIE, JOIN, KNOCK, LOOPBACK, RELIABLE, UNRELIABLE, Hostile, Relay,
                     duel_script, flood, handshake, hello, host_port, join_address, ping,
                     start_harness)

FAMILIES = [("IPv4", socket.AF_INET), ("IPv6", socket.AF_INET6)]
OTHER = {socket.AF_INET: socket.AF_INET6, socket.AF_INET6: socket.AF_INET}

HARNESS, SIM = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def start(args, tmp, name, script=None, env=None):
    return start_harness(HARNESS, args + ["--record", os.path.join(tmp, name + ".rec"),
                                          "--record-states", "--final",
                                          os.path.join(tmp, name + ".final")],
                         tmp, name, script, env)


def finish(proc, timeout=60):
    try:
        out, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, _ = proc.communicate()
        out += "\n(killed after %d s)" % timeout
    return out


def replayed(record):
    """The simulator's dump at the record's end."""
    lines = [l for l in record.splitlines() if l and not l.startswith("#")]
    end = lines[-1].split()[0]
    script = "\n".join(lines[:-1] + [end + " dump"]) + "\n"
    out = subprocess.run([SIM], input=script, capture_output=True, text=True, timeout=60)
    return out.stdout.strip()


def read(path):
    with open(path) as f:
        return f.read()


def whole_duel(tmp, fam, family):
    host = start(["--host", "--port", "0", "--bind", LOOPBACK[family]], tmp, "host" + fam,
                 "300 click 二人用\n" + duel_script(1, 800, 14, [37, 39, 32]) +
                 "16500 leave\n")
    relay = Relay(host_port(host), seed=7, blackout=(6.0, 2.0), family=family)
    relay.start()
    joiner = start(["--join", join_address(family, relay.port), "--stay-ms", "500"], tmp,
                   "joiner" + fam, duel_script(2, 900, 14, [98, 99, 97]))
    # The joiner's process is stopped for a second mid-match.
    time.sleep(10)
    joiner.send_signal(signal.SIGSTOP)
    time.sleep(1)
    joiner.send_signal(signal.SIGCONT)
    hout, jout = finish(host), finish(joiner)
    relay.stop = True
    print(hout, jout, sep="\n")
    hrec = read(os.path.join(tmp, "host%s.rec" % fam))
    jrec = read(os.path.join(tmp, "joiner%s.rec" % fam))
    check(hrec == jrec and hrec.endswith(" end\n"), fam + ": both records are the same and end")
    check(hrec.count("key-down 98") > 3 and hrec.count("key-down 88") > 3,
          fam + ": both players' keys are in the record, as their sides' keys")
    check("ended: the other player left" in jout, fam + ": the joiner hears that the host left")
    final = replayed(hrec)
    check(final == read(os.path.join(tmp, "host%s.final" % fam)).strip() ==
          read(os.path.join(tmp, "joiner%s.final" % fam)).strip(),
          fam + ": the simulator's dump of the record is both sides' final state")


def refusals(tmp, fam, family):
    # A host on every address of both families; the others come by either.
    host = start(["--host", "--port", "0"], tmp, "h2" + fam, "4000 leave\n")
    port = host_port(host)
    old = start(["--join", join_address(OTHER[family], port)], tmp, "old" + fam,
                env={"MOFURON_NET_VERSION": "0.1"})
    oout = finish(old, 20)
    joiner = start(["--join", join_address(family, port), "--stay-ms", "300"], tmp, "j2" + fam)
    time.sleep(1.0)
    third = start(["--join", join_address(OTHER[family], port)], tmp, "third" + fam)
    tout = finish(third, 20)
    hout, jout = finish(host, 30), finish(joiner, 30)
    print(oout, tout, hout, sep="\n")
    check("refused: the host plays version test, you play 0.1" in oout,
          fam + ": another version is refused with a message")
    check("refused: a game is already being played there" in tout,
          fam + ": a third player is refused with a message")
    check("ended: the other player left" in jout, fam + ": the session went on beside them")


def desync(tmp, fam, family):
    host = start(["--host", "--port", "0", "--bind", LOOPBACK[family], "--stay-ms", "200"], tmp,
                 "h3" + fam, "200 click 二人用\n" + duel_script(3, 500, 4, [37, 39, 32]))
    joiner = start(["--join", join_address(family, host_port(host)), "--stay-ms", "200"], tmp,
                   "j3" + fam, "2500 diverge\n")
    hout, jout = finish(host, 30), finish(joiner, 30)
    print(hout, jout, sep="\n")
    check("ended: the two games went apart at" in hout and
          "ended: the two games went apart at" in jout, fam + ": a desync is found on both sides")


def unreachable(tmp, fam, family):
    # A port that takes datagrams and never answers, as a host behind a firewall.
    with socket.socket(family, socket.SOCK_DGRAM) as silent:
        silent.bind((LOOPBACK[family], 0))
        began = time.monotonic()
        joiner = start(["--join", join_address(family, silent.getsockname()[1])], tmp,
                       "j4" + fam)
        jout = finish(joiner, 30)
        took = time.monotonic() - began
    print(jout)
    check("failed: the host cannot be reached" in jout and "phase 0 " in jout,
          fam + ": a silent host is given up on, and the game stays a local one")
    check(took < 20, fam + ": giving up takes seconds, not minutes (%.1f s)" % took)


def silent_peer(tmp, family):
    """A peer that completes the handshake and then only acknowledges (as a
    keep-alive would), never saying hello, holds the player slot for seconds
    only: it is dropped, told why, and a real joiner gets in after it."""
    host = start(["--host", "--port", "0", "--bind", LOOPBACK[family], "--stay-ms", "200"], tmp,
                 "h5", "1500 leave\n")
    port = host_port(host)
    mute = Hostile(family, port).connect()
    told = None
    began = time.monotonic()
    while told is None and time.monotonic() - began < 8:
        mute.send()  # acknowledgements only
        try:
            d, _ = mute.sock.recvfrom(2048)
            if d[:1] == bytes([CLOSE]) and len(d) >= 6:
                told = d[5]
        except socket.timeout:
            pass
    mute.close()
    joiner = start(["--join", join_address(family, port), "--stay-ms", "200"], tmp, "j5")
    hout, jout = finish(host, 30), finish(joiner, 30)
    print(hout, jout, sep="\n")
    check(told == 3 and time.monotonic() - began < 20,
          "a peer that never says hello is dropped as silent (told %r)" % told)
    check("started" in jout and "ended: the other player left" in jout,
          "a real joiner gets the slot the silent peer held")


def half_open(tmp, family):
    """Dozens of knocks that never come back to join, and joins with forged
    cookies, from both families: the host keeps nothing for them, answers none
    with more than it was sent, and a real joiner gets in at once."""
    host = start(["--host", "--port", "0", "--stay-ms", "200"], tmp, "h6", "1500 leave\n")
    port = host_port(host)
    socks = []
    for i in range(40):
        fam = family if i % 2 == 0 else OTHER[family]
        s = socket.socket(fam, socket.SOCK_DGRAM)
        s.bind((LOOPBACK[fam], 0))
        s.settimeout(0.5)
        kind, cookie = (KNOCK, None) if i < 20 else (JOIN, random.getrandbits(64))
        s.sendto(handshake(kind, 1000 + i, cookie), (LOOPBACK[fam], port))
        socks.append((s, kind))
    answers = {KNOCK: [], JOIN: []}
    for s, kind in socks:
        try:
            d, _ = s.recvfrom(2048)
            answers[kind].append(d)
        except socket.timeout:
            pass
        s.close()
    joiner = start(["--join", join_address(family, port), "--stay-ms", "200"], tmp, "j6")
    hout, jout = finish(host, 30), finish(joiner, 30)
    print(hout, jout, sep="\n")
    check(len(answers[KNOCK]) == 20 and
          all(d[:1] == bytes([COOKIE]) and len(d) <= 32 for d in answers[KNOCK]),
          "every knock gets a cookie no larger than the knock (%d)" % len(answers[KNOCK]))
    check(not answers[JOIN], "no forged cookie is let in (%d answers)" % len(answers[JOIN]))
    check("started" in jout and "ended: the other player left" in jout,
          "half-open handshakes do not lock a waiting host out")


def floods(tmp, family):
    """Garbage, knocks and forged data at thousands a second during a session:
    the session plays on to an orderly end with both records the same, and the
    host's loop never stalls the way servicing until empty did. Then a peer
    that floods valid pings is dropped, and the flood is named."""
    here = LOOPBACK[family]
    host = start(["--host", "--port", "0", "--bind", here, "--loop-probe", "--stay-ms", "300"],
                 tmp, "h7", "200 click 二人用\n" + duel_script(4, 500, 6, [37, 39, 32]) +
                 "7000 leave\n")
    port = host_port(host)
    joiner = start(["--join", join_address(family, port), "--stay-ms", "300"], tmp, "j7",
                   duel_script(5, 600, 6, [98, 99, 97]))
    rng = random.Random(11)
    junk = [bytes(rng.getrandbits(8) for _ in range(rng.randint(0, 1300))) for _ in range(64)]
    forged = [handshake(KNOCK, i) for i in range(16)] + \
        [struct.pack("<BIHI", 6, rng.getrandbits(32), 0, 0) + b"\x01\x05\x00" + ping(i)
         for i in range(16)]
    time.sleep(1.5)
    with socket.socket(family, socket.SOCK_DGRAM) as s:
        s.bind((here, 0))
        sent = flood(s, (here, port), 10000, 4.0,
                     lambda i: junk[i % 64] if i % 3 else forged[i % 32])
    hout, jout = finish(host, 40), finish(joiner, 40)
    print(hout, jout, sep="\n")
    hrec, jrec = read(os.path.join(tmp, "h7.rec")), read(os.path.join(tmp, "j7.rec"))
    check(sent > 10000, "the flood went (%d datagrams)" % sent)
    check(hrec == jrec and hrec.endswith(" end\n") and hrec.count("key-down 88") > 1,
          "under a flood the session plays on to an orderly end, both records the same")
    late = [float(l.split()[1]) for l in hout.splitlines() if l.startswith("loop-late-max ")]
    # A stall of a second or more is what a transport serviced until empty did.
    check(late and late[0] < 1000, "the host's loop did not stall (%s ms at most)" % late)

    host = start(["--host", "--port", "0", "--bind", here, "--stay-ms", "300"], tmp, "h8")
    peer = Hostile(family, port=host_port(host)).connect()
    peer.send([(RELIABLE, hello("test"))])
    sent = flood(peer.sock, peer.to, 2000, 2.0, lambda i: peer.datagram([(UNRELIABLE, ping(i))]))
    peer.close()
    hout = finish(host, 15)
    print(hout)
    check("started" in hout and "ended: dropped the other side: too many datagrams" in hout,
          "a peer flooding valid messages is dropped, and the flood is named (%d sent)" % sent)


with tempfile.TemporaryDirectory() as tmp:
    for fam, family in FAMILIES:
        whole_duel(tmp, fam, family)
        refusals(tmp, fam, family)
        desync(tmp, fam, family)
        unreachable(tmp, fam, family)
    silent_peer(tmp, socket.AF_INET6)
    half_open(tmp, socket.AF_INET)
    floods(tmp, socket.AF_INET)
sys.exit(1 if failures else 0)
