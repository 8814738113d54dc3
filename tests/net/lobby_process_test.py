#!/usr/bin/env python3
"""Network play through a lobby, between processes on loopback: the lobby
(port 0), a host that registers and prints its invite code, a joiner that
joins by the code, and an onlooker that watches by it from the start, all
with records. A scripted duel; both players' records must be identical, the
onlooker's equal to them, every final state the same, and the path direct.
Then the same with both players forced through a TURN relay (coturn, started
here on loopback with a secret shared with the lobby), which must say
"relayed"; without coturn that part says so and is skipped. Then codes the
lobby does not know are refused in words. Every wait is bounded.
Usage: lobby_process_test.py HARNESS LOBBY"""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from netplay import duel_script

HARNESS, LOBBY = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


class Proc:
    """A process whose output lines are gathered by a thread as they come."""

    def __init__(self, cmd, env=None):
        e = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        e.update(env or {})
        self.p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  env=e)
        self.lines = []
        self.t = threading.Thread(target=self._read, daemon=True)
        self.t.start()

    def _read(self):
        for raw in self.p.stdout:
            self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))

    def wait_line(self, prefix, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for l in list(self.lines):
                if l.startswith(prefix):
                    return l
            if self.p.poll() is not None and not self.t.is_alive():
                break
            time.sleep(0.05)
        return None

    def finish(self, timeout):
        try:
            self.p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()
            self.lines.append("(killed after %d s)" % timeout)
        self.t.join(5)
        return "\n".join(self.lines)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_lobby(extra=()):
    lobby = Proc([LOBBY, "--port", "0", "--bind", "127.0.0.1"] + list(extra))
    line = lobby.wait_line("mofuron-lobby: listening on TCP port ", 10)
    if line is None:
        raise RuntimeError("the lobby did not start: " + lobby.finish(5))
    return lobby, "127.0.0.1:" + line.rsplit(" ", 1)[1]


def read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def harness(tmp, name, args, script=None):
    cmd = [HARNESS] + args + ["--record", os.path.join(tmp, name + ".rec"), "--final",
                              os.path.join(tmp, name + ".final")]
    if script is not None:
        path = os.path.join(tmp, name + ".script")
        with open(path, "w") as f:
            f.write(script)
        cmd += ["--script", path]
    return Proc(cmd)


def session(tmp, tag, lobby_at, player_args, path):
    """A duel through the lobby at lobby_at, watched from the start; checks
    that the path is path ("direct" or "relayed")."""
    ice = player_args
    # The host records the states too: they are its own, never uploaded.
    host = harness(tmp, "host" + tag, ["--host", "--lobby", lobby_at, "--record-states"] + ice,
                   "300 click 二人用\n" + duel_script(1, 800, 8, [37, 39, 32]) + "9500 leave\n")
    code = host.wait_line("invite code: ", 15)
    check(code is not None and len(code.split()[-1]) == 10 and code.split()[-1][0] == "+",
          tag + ": the host prints its invite code")
    if code is None:
        print(host.finish(5))
        return
    code = code.split()[-1]
    # Typed leniently: lower case, no dash.
    typed = code.lower().replace("-", "")
    joiner = harness(tmp, "joiner" + tag, ["--join", typed, "--lobby", lobby_at,
                                           "--stay-ms", "500"] + ice,
                     duel_script(2, 900, 8, [98, 99, 97]))
    started = joiner.wait_line("started", 30)
    # The onlooker comes once the match runs: it catches up from the start.
    time.sleep(2)
    watcher = harness(tmp, "watch" + tag, ["--watch", code, "--lobby", lobby_at])
    hout, jout = host.finish(60), joiner.finish(60)
    wout = watcher.finish(30)
    print(hout, jout, wout, sep="\n")
    check(started is not None, tag + ": the session starts")
    for who, out in (("host", hout), ("joiner", jout)):
        check("connected: " + path in out.splitlines(), tag + ": the %s prints 'connected: %s'"
              % (who, path))
    hrec, jrec, wrec = (read(os.path.join(tmp, n + tag + ".rec"))
                        for n in ("host", "joiner", "watch"))
    check("# state " in hrec, tag + ": the host's record has its states")
    hrec = "".join(l for l in hrec.splitlines(True) if not l.startswith("# state "))
    check(hrec == jrec and hrec.endswith(" end\n") and hrec.count("key-down") > 10,
          tag + ": both players' records are the same and end")
    check("watching" in wout.splitlines(), tag + ": the lobby takes the onlooker")
    check(wrec == hrec, tag + ": the onlooker's record is the players'")
    finals = [read(os.path.join(tmp, n + tag + ".final")).strip()
              for n in ("host", "joiner", "watch")]
    check(finals[0] != "" and finals.count(finals[0]) == 3,
          tag + ": the onlooker's game ends where the players' agreed game does")


def direct(tmp):
    lobby, at = start_lobby()
    try:
        session(tmp, "direct", at, ["--ice-local", "127.0.0.1"], "direct")
    finally:
        lobby.p.terminate()
        lobby.finish(10)


def relayed(tmp):
    turnserver = shutil.which("turnserver")
    if turnserver is None:
        print("SKIP relayed: coturn (turnserver) is not installed", flush=True)
        return
    secret = os.path.join(tmp, "turn-secret")
    with open(secret, "w") as f:
        f.write("a-secret-for-this-test-only\n")
    port = free_port()
    turn = subprocess.Popen(
        [turnserver, "-n", "--listening-ip", "127.0.0.1", "--listening-port", str(port),
         "--relay-ip", "127.0.0.1", "--allow-loopback-peers", "--no-cli", "--no-tls",
         "--no-dtls", "--use-auth-secret", "--static-auth-secret",
         "a-secret-for-this-test-only", "--realm", "mofuron", "--userdb",
         os.path.join(tmp, "turn.db"), "--pidfile", os.path.join(tmp, "turn.pid"),
         "--log-file", "stdout"],
        stdout=open(os.path.join(tmp, "turn.log"), "w"), stderr=subprocess.STDOUT)
    try:
        ready = False
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                ready = True
                break
            except OSError:
                time.sleep(0.1)
        check(ready, "relayed: coturn listens")
        if not ready:
            return
        lobby, at = start_lobby(["--turn", "127.0.0.1:%d" % port, "--turn-secret-file", secret])
        try:
            session(tmp, "relayed", at, ["--ice-local", "127.0.0.1", "--relay-only"], "relayed")
        finally:
            lobby.p.terminate()
            lobby.finish(10)
    finally:
        turn.terminate()
        try:
            turn.wait(10)
        except subprocess.TimeoutExpired:
            turn.kill()
            turn.wait()


def unknown_codes(tmp):
    lobby, at = start_lobby()
    try:
        for what in ("--join", "--watch"):
            p = Proc([HARNESS, what, "+2222-2222", "--lobby", at])
            out = p.finish(20)
            check(p.p.returncode is not None and "failed: " in out,
                  what + " of a code the lobby does not know fails, saying why")
    finally:
        lobby.p.terminate()
        lobby.finish(10)
    # No lobby there at all.
    p = Proc([HARNESS, "--join", "+2222-2222", "--lobby", "127.0.0.1:%d" % free_port()])
    out = p.finish(20)
    check("failed: " in out, "a lobby that cannot be reached fails the join, saying why")


with tempfile.TemporaryDirectory(prefix="game-lobby-") as tmp:
    direct(tmp)
    relayed(tmp)
    unknown_codes(tmp)
sys.exit(1 if failures else 0)
