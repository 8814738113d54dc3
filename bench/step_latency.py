#!/usr/bin/python3
"""Times player 1's steps the way a player sees them, from outside the game.

Runs against the game's window on an X server without a window manager
(bench/step_latency.sh starts both). It sets the match up through the menus
with XTEST clicks and keys (3 minutes, no cold game, the chosen speed), starts
1P VS COM, serves whenever player 1 is to serve, and presses Left or Right at
random moments. At every X DAMAGE event on player 1's line it reads that line
back and finds the character in it, pixel for pixel: the turn (the other
picture at the same place) shows on key-down, the first step (the character
one step further) one timer interval after the key, the second step one
interval after that. Times come from the monotonic clock: the key's when its
XTEST request has been flushed, a change's when its damage event was read.

A press is skipped, and counted, when the character stands at a wall, during
the goal pause or after the end of the match, and when anything but the
character shows on its line (the ball, a puff) between the key and the steps.
"""

import argparse
import os
import random
import select
import struct
import sys
import time
import zlib

from Xlib import X, XK, display
from Xlib.ext import damage, xtest

# The window's client area and the field, in client pixels at scale 1.
CLIENT_W, CLIENT_H = 352, 358
FIELD_W = 232
# Player 1 walks along this line; its sprite is this big and starts a match
# here, facing left. The status bar starts below the field.
ROW_TOP, SPRITE = 293, 24
START_LEFT = 104
STATUS_TOP = 333
# The goal and result texts stand in this box, in these colours on the blue-sky
# stage (brown "GOOL!!", dark green "COMBO" and "GAME SET", magenta for a draw);
# the ball and the puffs, white, blue and grey, have none of them.
TEXT_BOX = (44, 110, 144, 90)
TEXT_COLOURS = ((128, 64, 0), (0, 64, 0), (192, 0, 192))
# Player 1's serve marker on the score panel, and its colour.
SERVE_MARK = (246, 262)
SERVE_COLOUR = (255, 192, 128)

SPEEDS = {"fast": 50, "slow": 100}
LEFT, RIGHT = -1, 1
NAMES = {LEFT: "left", RIGHT: "right"}


def say(text):
    print(text, file=sys.stderr, flush=True)


def percentile(values, p):
    """Linear interpolation between the closest ranks."""
    v = sorted(values)
    if not v:
        return float("nan")
    k = (len(v) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (k - lo)


def write_png(path, width, height, bgrx):
    rows = []
    for y in range(height):
        line = bgrx[y * width * 4:(y + 1) * width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3] = line[2::4]
        rgb[1::3] = line[1::4]
        rgb[2::3] = line[0::4]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" +
                  chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


class Game:
    """The game's window, through two connections: one for keys and clicks,
    one for damage and key events and for pictures read back."""

    def __init__(self, pid, wait):
        self.keys = display.Display()
        self.watch = display.Display()
        for d in (self.keys, self.watch):
            if not d.has_extension("XTEST") or not d.has_extension("DAMAGE"):
                sys.exit("the X server lacks XTEST or DAMAGE")
        self.root = self.keys.screen().root
        self.window = self.find_window(pid, wait)
        geometry = self.window.get_geometry()
        self.width, self.height = geometry.width, geometry.height
        if self.width != CLIENT_W or self.height <= CLIENT_H:
            sys.exit("unexpected window size %dx%d (only scale 1 is measured)" % (self.width, self.height))
        # Everything above the client area is the menu bar.
        self.bar = self.height - CLIENT_H
        self.watched = self.watch.create_resource_object("window", self.window.id)
        self.watch.damage_query_version()  # the server refuses DAMAGE requests before it
        self.damage = self.watched.damage_create(damage.DamageReportRawRectangles)
        self.damage_event = self.watch.extension_event.DamageNotify
        # The server's own time of each key press, to check the client's clock by.
        self.watched.change_attributes(event_mask=X.KeyPressMask)
        self.key_stamps = []
        self.watch.sync()

    def find_window(self, pid, wait):
        pid_atom = self.keys.intern_atom("_NET_WM_PID")
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            for w in self.root.query_tree().children:
                try:
                    attributes = w.get_attributes()
                    if attributes.map_state != X.IsViewable or attributes.override_redirect:
                        continue
                    cls = w.get_wm_class()
                    if not cls or cls[1] != "mofuron":
                        continue
                    if pid:
                        prop = w.get_full_property(pid_atom, X.AnyPropertyType)
                        if not prop or prop.value[0] != pid:
                            continue
                    return w
                except Exception:  # a window that went away while we looked
                    continue
            time.sleep(0.05)
        sys.exit("no game window appeared within %g s" % wait)

    def focus(self):
        # No window manager gives the window the focus: take it.
        self.window.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.keys.sync()

    def keycode(self, name):
        return self.keys.keysym_to_keycode(XK.string_to_keysym(name))

    def key(self, code, down):
        """Presses or releases a key; returns the moment the request was flushed
        and how long the server took to confirm it had run."""
        xtest.fake_input(self.keys, X.KeyPress if down else X.KeyRelease, code)
        self.keys.flush()
        flushed = time.monotonic()
        self.keys.sync()
        return flushed, time.monotonic() - flushed

    def tap(self, name, pause=0.15):
        code = self.keycode(name)
        self.key(code, True)
        time.sleep(0.03)
        self.key(code, False)
        time.sleep(pause)

    def click(self, x, y, pause=0.3):
        at = self.window.translate_coords(self.root, 0, 0)
        xtest.fake_input(self.keys, X.MotionNotify, x=x - at.x, y=y - at.y)
        self.keys.sync()
        time.sleep(0.05)
        xtest.fake_input(self.keys, X.ButtonPress, 1)
        self.keys.sync()
        time.sleep(0.05)
        xtest.fake_input(self.keys, X.ButtonRelease, 1)
        self.keys.sync()
        time.sleep(pause)

    def popups(self):
        """How many menus are open (each one a window of its own)."""
        found = 0
        for w in self.root.query_tree().children:
            try:
                a = w.get_attributes()
                if a.map_state == X.IsViewable and a.override_redirect:
                    found += 1
            except Exception:
                continue
        return found

    def grab(self, x, y, w, h, client=True):
        """Pixels (BGRX rows) of a rectangle of the client area (or of the window)."""
        top = y + (self.bar if client else 0)
        return self.watched.get_image(x, top, w, h, X.ZPixmap, 0xFFFFFFFF).data

    def pixel(self, x, y):
        b, g, r, _ = self.grab(x, y, 1, 1)[:4]
        return r, g, b

    def save(self, path):
        write_png(path, self.width, self.height, self.grab(0, 0, self.width, self.height, client=False))

    def save_screen(self, path):
        """The whole screen, with any open menu."""
        geometry = self.root.get_geometry()
        data = self.watch.screen().root.get_image(0, 0, geometry.width, geometry.height,
                                                   X.ZPixmap, 0xFFFFFFFF).data
        write_png(path, geometry.width, geometry.height, data)

    def menu_titles(self):
        """Centres of the menu bar's titles, found as runs of dark text columns."""
        strip = self.grab(0, 0, self.width, self.bar, client=False)
        dark = [False] * self.width
        for i in range(0, len(strip), 4):
            if strip[i] + strip[i + 1] + strip[i + 2] < 300:
                dark[(i // 4) % self.width] = True
        titles, start, last, gap = [], None, 0, 0
        for x in range(self.width + 8):
            if x < self.width and dark[x]:
                if start is None:
                    start = x
                last, gap = x, 0
            elif start is not None:
                gap += 1
                if gap >= 7:
                    titles.append((start + last) // 2)
                    start = None
        return titles

    def events(self):
        """Damage events waiting, read without blocking."""
        out = []
        while self.watch.pending_events():
            e = self.watch.next_event()
            if e.type == self.damage_event:
                out.append(e)
            elif e.type == X.KeyPress:
                self.key_stamps.append((e.detail, e.time))
        return out

    def on_line(self, e):
        a = e.area
        top = self.bar + ROW_TOP
        return a.y < top + SPRITE and a.y + a.height > top and a.x < FIELD_W

    def read_line(self):
        return self.grab(0, ROW_TOP, FIELD_W, SPRITE)

    def close(self):
        self.watch.damage_destroy(self.damage)
        self.watch.close()
        self.keys.close()


class Line:
    """Player 1's line: the bare sky, and the character's two pictures. The
    sprite is drawn with a sharp mask, so the line with the character at x
    facing f is known to the pixel and a picture is compared as a whole."""

    STRIDE = FIELD_W * 4

    def __init__(self, sky, with_character):
        self.sky = sky
        # Facing left at the start place; facing right is the mirror image.
        left = {}
        for dy in range(SPRITE):
            for dx in range(SPRITE):
                i = dy * self.STRIDE + (START_LEFT + dx) * 4
                if with_character[i:i + 4] != sky[i:i + 4]:
                    left[(dx, dy)] = with_character[i:i + 4]
        self.pictures = {LEFT: left, RIGHT: {(SPRITE - 1 - dx, dy): v for (dx, dy), v in left.items()}}
        self.edges = {}
        for f, picture in self.pictures.items():
            columns = [dx for dx, _ in picture]
            self.edges[f] = min(columns) if columns else 0
        self.cache = {}

    def expected(self, x, facing):
        key = (x, facing)
        if key not in self.cache:
            if len(self.cache) > 512:
                self.cache.clear()
            line = bytearray(self.sky)
            for (dx, dy), value in self.pictures[facing].items():
                if 0 <= x + dx < FIELD_W:
                    i = dy * self.STRIDE + (x + dx) * 4
                    line[i:i + 4] = value
            self.cache[key] = bytes(line)
        return self.cache[key]

    def first_column(self, picture):
        """The leftmost column that differs from the sky, or None."""
        first = None
        for dy in range(SPRITE):
            row = picture[dy * self.STRIDE:(dy + 1) * self.STRIDE]
            sky = self.sky[dy * self.STRIDE:(dy + 1) * self.STRIDE]
            if row == sky:
                continue
            diff = (int.from_bytes(row, "big") ^ int.from_bytes(sky, "big")).to_bytes(len(row), "big")
            column = (len(diff) - len(diff.lstrip(b"\0"))) // 4
            first = column if first is None else min(first, column)
        return first

    def locate(self, picture):
        """(x, facing) of the character if it stands alone on the line, else None."""
        first = self.first_column(picture)
        if first is None:
            return None
        for f in (LEFT, RIGHT):
            x = first - self.edges[f]
            if picture == self.expected(x, f):
                return x, f
        return None


class Press:
    def __init__(self, number, direction, left, facing, key_time, sync_s):
        self.number = number
        self.direction = direction
        self.left = left
        self.turns = facing != direction
        self.key = key_time
        self.sync_ms = sync_s * 1000.0
        self.turn = None
        self.step1 = None
        self.step2 = None
        self.unclear = False
        self.paused = False
        self.wall = False
        # Server times (ms) of the key and of the damage that showed the first step.
        self.key_server = None
        self.step1_server = None


class Bench:
    def __init__(self, game, args):
        self.game = game
        self.args = args
        self.interval = SPEEDS[args.speed]
        self.step = args.step
        self.rng = random.Random(args.seed)
        self.line = None
        self.text_sky = None
        self.at = (START_LEFT, LEFT)
        self.presses = []
        self.serves = 0
        self.timed_out = False
        self.shown = set()

    def shot_once(self, name):
        """One screenshot of the first case of a kind."""
        if name not in self.shown:
            self.shown.add(name)
            self.shot(name)

    def shot(self, name, screen=False):
        if self.args.shots:
            path = os.path.join(self.args.shots, name)
            if screen:
                self.game.save_screen(path)
            else:
                self.game.save(path)

    # -- setting up ---------------------------------------------------------

    def set_up(self):
        g = self.game
        g.focus()
        # The window may be mapped before its first frame is painted.
        deadline = time.monotonic() + self.args.wait
        while True:
            titles = g.menu_titles()
            if len(titles) == 5:
                break
            if time.monotonic() > deadline:
                sys.exit("expected 5 menu titles on the bar, found %d at %s" % (len(titles), titles))
            time.sleep(0.1)
        time.sleep(0.3)
        start, settings = titles[0], titles[1]
        y = g.bar // 2
        status = g.grab(0, STATUS_TOP, CLIENT_W, CLIENT_H - STATUS_TOP)
        # ｹﾞｰﾑ設定: 試合時間 > 3分, ｺｰﾙﾄﾞ > なし, ｹﾞｰﾑ進行 > おそい or はやい, so
        # that the match runs long and never ends as a cold game. A menu opened
        # by a click has no active item; Right opens a sub-menu on its first.
        choices = (["Down", "Right", "Down", "Down"],
                   ["Down", "Down", "Down", "Right", "Down"],
                   ["Down", "Down", "Right"] + (["Down"] if self.args.speed == "fast" else []))
        for n, keys in enumerate(choices, 1):
            g.click(settings, y)
            if not g.popups():
                sys.exit("the settings menu did not open")
            for k in keys:
                g.tap(k)
            self.shot("menu%d.png" % n, screen=True)
            g.tap("Return", 0.3)
        if g.popups():
            sys.exit("a menu is still open after the settings")
        if g.grab(0, STATUS_TOP, CLIENT_W, CLIENT_H - STATUS_TOP) == status:
            sys.exit("the status bar did not change: match time and cold game were not set")
        self.shot("title.png")
        sky = g.read_line()
        self.text_sky = g.grab(*TEXT_BOX)
        # ｹﾞｰﾑｽﾀｰﾄ > 1P VS COM.
        g.click(start, y)
        g.tap("Down")
        g.tap("Return", 0.5)
        g.focus()
        g.events()
        self.line = Line(sky, g.read_line())
        if not self.line.pictures[LEFT] or self.line.locate(g.read_line()) != (START_LEFT, LEFT):
            sys.exit("no match on screen: player 1 not found at its start place")
        self.shot("match.png")

    # -- reading the screen -------------------------------------------------

    def texts_shown(self):
        """Whether a goal or result text stands on the field."""
        picture = self.game.grab(*TEXT_BOX)
        if picture == self.text_sky:
            return False
        count = 0
        for i in range(0, len(picture), 4):
            if picture[i:i + 4] == self.text_sky[i:i + 4]:
                continue
            b, g, r = picture[i], picture[i + 1], picture[i + 2]
            for cr, cg, cb in TEXT_COLOURS:
                if abs(r - cr) < 24 and abs(g - cg) < 24 and abs(b - cb) < 24:
                    count += 1
                    break
        return count >= 40

    def serve_due(self):
        r, g, b = self.game.pixel(*SERVE_MARK)
        return abs(r - SERVE_COLOUR[0]) < 16 and abs(g - SERVE_COLOUR[1]) < 16 and abs(b - SERVE_COLOUR[2]) < 16

    # -- playing ------------------------------------------------------------

    def next_batch(self, until):
        """The next damage events and the moment they were read, or None once
        the given moment has passed."""
        while True:
            now = time.monotonic()
            if not self.game.watch.pending_events():
                if now >= until:
                    return None
                ready, _, _ = select.select([self.game.watch.fileno()], [], [], until - now)
                if not ready:
                    continue
            at = time.monotonic()
            events = self.game.events()
            if events:
                return at, events

    def idle(self, until):
        while self.next_batch(until) is not None:
            pass

    def serve(self):
        code = self.game.keycode("space")
        self.game.key(code, True)
        time.sleep(0.05)
        self.game.key(code, False)
        self.serves += 1
        # The puff starts on the line: wait until it has left (bounded).
        deadline = time.monotonic() + 10.0 * self.interval / 1000.0
        while time.monotonic() < deadline:
            self.idle(time.monotonic() + 0.02)
            if self.line.locate(self.game.read_line()) is not None:
                break

    def choose(self, left):
        """A random direction, away from a wall if two steps would reach it."""
        direction = self.rng.choice((LEFT, RIGHT))
        if direction == LEFT and left - 2 * self.step < 0:
            direction = RIGHT
        elif direction == RIGHT and left + SPRITE + 2 * self.step > FIELD_W:
            direction = LEFT
        return direction

    def press(self, number, paused):
        g = self.game
        g.events()
        before = g.read_line()
        found = self.line.locate(before)
        if found is not None:
            self.at = found
        left, facing = self.at
        direction = self.choose(left)
        code = g.keycode(NAMES[direction].capitalize())
        g.key_stamps.clear()
        key_time, sync_s = g.key(code, True)
        p = Press(number, direction, left, facing, key_time, sync_s)
        p.paused = paused
        p.unclear = found is None
        if paused:
            self.shot_once("skipped-paused.png")
        elif found is None:
            self.shot_once("skipped-line.png")
        p.wall = (direction == LEFT and left <= 0) or (direction == RIGHT and left + SPRITE >= FIELD_W)
        shots = self.args.shots and number <= 3
        # Wait for the second step; three intervals and a margin at most.
        timeout = key_time + (3.0 * self.interval + 60.0) / 1000.0
        while p.step2 is None and not p.unclear:
            batch = self.next_batch(timeout)
            if batch is None:
                break
            stamp, events = batch
            on_line = [e for e in events if g.on_line(e)]
            if not on_line:
                continue
            while True:
                picture = g.read_line()
                read_at = time.monotonic()
                # Damage that came while the line was read back may already be
                # in the picture: such a change is timed when the read ended.
                late = [e for e in g.events() if g.on_line(e)]
                if late:
                    stamp, on_line = read_at, late
                had_step = p.step1 is not None
                self.classify(p, picture, before, stamp, shots)
                if not had_step and p.step1 is not None:
                    p.step1_server = on_line[-1].timestamp
                before = picture
                if not late:
                    break
        g.key(code, False)
        g.events()
        stamps = [t for detail, t in g.key_stamps if detail == code]
        p.key_server = stamps[0] if stamps else None
        if p.step1 is None and not p.paused:
            # The goal pause may have begun after the key.
            p.paused = self.texts_shown()
        found = self.line.locate(g.read_line())
        self.at = found if found is not None else (left, direction)
        self.presses.append(p)
        if self.args.verbose:
            def ms(t):
                return "%6.1f" % ((t - p.key) * 1000.0) if t is not None else "     -"
            say("press %3d at %.1f ms: %-5s from %4d%s%s%s  turn %s  step1 %s  step2 %s" % (
                number, p.key * 1000.0, NAMES[direction], p.left, " wall" if p.wall else "",
                " paused" if p.paused else "", " unclear" if p.unclear else "",
                ms(p.turn if p.turns else None), ms(p.step1), ms(p.step2)))

    def classify(self, p, picture, before, stamp, shots):
        if picture == before:
            return
        found = self.line.locate(picture)
        if found is None:
            p.unclear = True  # something else on the line
            if not p.paused:
                self.shot_once("skipped-line.png")
            return
        x, facing = found
        moved = (x - p.left) * p.direction
        if moved == 0 and facing == p.direction and p.turns:
            if p.turn is None and p.step1 is None:
                p.turn = stamp
                if shots:
                    self.shot("press%d-turn.png" % p.number)
        elif moved == self.step and facing == p.direction:
            if p.step1 is None:
                p.step1 = stamp
                if p.turn is None:
                    p.turn = stamp
                if shots:
                    self.shot("press%d-step1.png" % p.number)
        elif moved == 2 * self.step and facing == p.direction and p.step1 is not None:
            p.step2 = stamp
            if shots:
                self.shot("press%d-step2.png" % p.number)
        elif moved != 0:
            p.unclear = True  # a step missed, or one the other way

    def run(self):
        deadline = time.monotonic() + self.args.time_limit
        number = 0
        served = 0.0
        pressed_in_pause = False
        while number < self.args.presses and time.monotonic() < deadline:
            paused = self.texts_shown()
            if paused and pressed_in_pause:
                # One press per goal pause shows that it is told apart; more
                # would only be skipped too.
                self.idle(time.monotonic() + 0.05)
                continue
            pressed_in_pause = paused
            # The marker already shows during the goal pause, where a serve does nothing.
            if not paused and time.monotonic() - served > 1.0 and self.serve_due():
                self.serve()
                served = time.monotonic()
                continue
            number += 1
            self.press(number, paused)
            gap = self.rng.uniform(self.args.gap_min, self.args.gap_max) / 1000.0
            self.idle(time.monotonic() + gap)
        self.timed_out = number < self.args.presses

    # -- report -------------------------------------------------------------

    def report(self):
        lo, hi = self.interval - 5, self.interval + 5
        skipped = {"at a wall": 0, "goal pause or match over": 0,
                   "something else on the line": 0, "no step": 0}
        counted = []
        for p in self.presses:
            if p.wall:
                skipped["at a wall"] += 1
            elif p.paused:
                skipped["goal pause or match over"] += 1
            elif p.unclear:
                skipped["something else on the line"] += 1
            elif p.step1 is None:
                skipped["no step"] += 1
            else:
                counted.append(p)
        first = [(p.step1 - p.key) * 1000.0 for p in counted]
        server = [float((p.step1_server - p.key_server) & 0xFFFFFFFF) for p in counted
                  if p.key_server is not None and p.step1_server is not None]
        turned = [p for p in counted if p.turns]
        turns = [(p.turn - p.key) * 1000.0 for p in turned if p.turn is not None and p.turn < p.step1]
        together = sum(1 for p in turned if p.turn == p.step1)
        second = [(p.step2 - p.step1) * 1000.0 for p in counted if p.step2 is not None]
        syncs = [p.sync_ms for p in self.presses]
        within = sum(1 for v in first if lo <= v <= hi)
        share = 100.0 * within / len(first) if first else float("nan")

        print("speed %s: interval %d ms, step %d px: %d presses, %d measured, %d skipped; %d serves%s"
              % (self.args.speed, self.interval, self.step, len(self.presses), len(counted),
                 len(self.presses) - len(counted), self.serves,
                 " (time limit reached)" if self.timed_out else ""))
        print("skipped: " + ", ".join("%s %d" % kv for kv in skipped.items()))
        print()
        print("%-30s %5s %8s %8s %8s %8s %8s" % ("ms", "n", "median", "p5", "p95", "min", "max"))

        def row(name, values):
            if values:
                print("%-30s %5d %8.1f %8.1f %8.1f %8.1f %8.1f" % (
                    name, len(values), percentile(values, 50), percentile(values, 5),
                    percentile(values, 95), min(values), max(values)))
            else:
                print("%-30s %5d %8s %8s %8s %8s %8s" % (name, 0, "-", "-", "-", "-", "-"))

        row("key to first step", first)
        row("  the same, X server clock", server)
        row("key to turn", turns)
        row("first step to second", second)
        row("key request round trip", syncs)
        print()
        print("first steps %d-%d ms after the key: %d of %d = %.1f %%   (target >= 95 %%)"
              % (lo, hi, within, len(first), share))
        if server:
            # The key as the X server stamped it: a server slow to take the key
            # in makes the client's figure short, not the game's.
            on_server = sum(1 for v in server if lo <= v <= hi)
            print("  the same on the X server clock: %d of %d = %.1f %%"
                  % (on_server, len(server), 100.0 * on_server / len(server)))
        print("turns shown only with the first step: %d of %d" % (together, len(turned)))
        return 0 if counted else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--speed", choices=sorted(SPEEDS), default="fast",
                        help="game speed chosen in the menu (fast: 50 ms, slow: 100 ms)")
    parser.add_argument("--presses", type=int, default=200, help="presses to make (default 200)")
    parser.add_argument("--time-limit", type=float, default=240.0,
                        help="seconds of play at most (default 240)")
    parser.add_argument("--pid", type=int, default=0, help="the game's process id, to find its window")
    parser.add_argument("--wait", type=float, default=20.0, help="seconds to wait for the window")
    parser.add_argument("--step", type=int, default=8, help="player 1's step in pixels (default 8)")
    parser.add_argument("--gap-min", type=float, default=120.0, help="least pause between presses, ms")
    parser.add_argument("--gap-max", type=float, default=400.0, help="longest pause between presses, ms")
    parser.add_argument("--seed", type=int, default=None, help="seed of the press moments")
    parser.add_argument("--verbose", action="store_true", help="one line per press on standard error")
    parser.add_argument("--shots", default=None, help="folder for screenshots of the set-up and first presses")
    args = parser.parse_args()
    if args.presses < 1 or args.time_limit <= 0 or not 0 < args.gap_min <= args.gap_max:
        parser.error("need at least one press, a positive time limit and 0 < gap-min <= gap-max")
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    game = Game(args.pid, args.wait)
    bench = Bench(game, args)
    bench.set_up()
    try:
        bench.run()
    finally:
        for name in ("Left", "Right", "space"):
            game.key(game.keycode(name), False)
    status = bench.report()
    game.close()
    return status


if __name__ == "__main__":
    sys.exit(main())
