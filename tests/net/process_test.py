#!/usr/bin/env python3
"""Network play between two processes on loopback, through a relay this test
runs itself: a whole duel over a bad network (delay 0-150 ms with jitter, 5 %
loss, duplicates, reordering, a 2 s blackout, the joiner stopped for a second),
then refusals of another version and of a third player, a desync found, and
a host that never answers given up on.
Every loop is bounded in count and time. Usage: process_test.py HARNESS SIM"""
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import time

from netplay import Relay, host_port, start_harness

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


def duel_script(seed, start_ms, seconds, keys):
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


def whole_duel(tmp):
    host = start(["--host", "--port", "0", "--bind", "127.0.0.1"], tmp, "host",
                 "300 click 二人用\n" + duel_script(1, 800, 14, [37, 39, 32]) +
                 "16500 leave\n")
    relay = Relay(host_port(host), seed=7, blackout=(6.0, 2.0))
    relay.start()
    joiner = start(["--join", "127.0.0.1:%d" % relay.port, "--stay-ms", "500"], tmp, "joiner",
                   duel_script(2, 900, 14, [98, 99, 97]))
    # The joiner's process is stopped for a second mid-match.
    time.sleep(10)
    joiner.send_signal(signal.SIGSTOP)
    time.sleep(1)
    joiner.send_signal(signal.SIGCONT)
    hout, jout = finish(host), finish(joiner)
    relay.stop = True
    print(hout, jout, sep="\n")
    hrec, jrec = read(os.path.join(tmp, "host.rec")), read(os.path.join(tmp, "joiner.rec"))
    check(hrec == jrec and hrec.endswith(" end\n"), "both records are the same and end")
    check(hrec.count("key-down 98") > 3 and hrec.count("key-down 88") > 3,
          "both players' keys are in the record, as their sides' keys")
    check("ended: the other player left" in jout, "the joiner hears that the host left")
    final = replayed(hrec)
    check(final == read(os.path.join(tmp, "host.final")).strip() ==
          read(os.path.join(tmp, "joiner.final")).strip(),
          "the simulator's dump of the record is both sides' final state")


def refusals(tmp):
    host = start(["--host", "--port", "0", "--bind", "127.0.0.1"], tmp, "h2",
                 "4000 leave\n")
    port = host_port(host)
    old = start(["--join", "127.0.0.1:%d" % port], tmp, "old",
                env={"MOFURON_NET_VERSION": "0.1"})
    oout = finish(old, 20)
    joiner = start(["--join", "127.0.0.1:%d" % port, "--stay-ms", "300"], tmp, "j2")
    time.sleep(1.0)
    third = start(["--join", "127.0.0.1:%d" % port], tmp, "third")
    tout = finish(third, 20)
    hout, jout = finish(host, 30), finish(joiner, 30)
    print(oout, tout, hout, sep="\n")
    check("refused: the host plays version test, you play 0.1" in oout,
          "another version is refused with a message")
    check("refused: the host is playing with someone else" in tout,
          "a third player is refused with a message")
    check("ended: the other player left" in jout, "the session went on beside them")


def desync(tmp):
    host = start(["--host", "--port", "0", "--bind", "127.0.0.1", "--stay-ms", "200"], tmp,
                 "h3", "200 click 二人用\n" + duel_script(3, 500, 4, [37, 39, 32]))
    joiner = start(["--join", "127.0.0.1:%d" % host_port(host), "--stay-ms", "200"], tmp, "j3",
                   "2500 diverge\n")
    hout, jout = finish(host, 30), finish(joiner, 30)
    print(hout, jout, sep="\n")
    check("ended: the two games went apart at" in hout and
          "ended: the two games went apart at" in jout, "a desync is found on both sides")


def unreachable(tmp):
    # A port that takes datagrams and never answers, as a host behind a firewall.
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as silent:
        silent.bind(("127.0.0.1", 0))
        began = time.monotonic()
        joiner = start(["--join", "127.0.0.1:%d" % silent.getsockname()[1]], tmp, "j4")
        jout = finish(joiner, 30)
        took = time.monotonic() - began
    print(jout)
    check("failed: the host cannot be reached" in jout and "phase 0 " in jout,
          "a silent host is given up on, and the game stays a local one")
    check(took < 20, "giving up takes seconds, not minutes (%.1f s)" % took)


with tempfile.TemporaryDirectory() as tmp:
    whole_duel(tmp)
    refusals(tmp)
    desync(tmp)
    unreachable(tmp)
sys.exit(1 if failures else 0)
