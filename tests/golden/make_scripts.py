#!/usr/bin/env python3
"""Writes the "1P VS 2P" golden matches: two_player_*.script and .expected.

Both players are small scripted bots on one keyboard: player 1 on keypad 2, 3
and 1, player 2 on X, C and Z. Every 50 ms they look at the game through a dump
(by running the simulator on the script written so far) and plan their next
shot with a model of the ball's flight: walk so many steps, then tap the shot
key so that the puff meets the ball at an offset that gives the angle they
want; after a hit they may chase the ball with another puff for a combo, and
now and then they let a ball pass. Held keys behave like a keyboard's: the
first repeat after 500 ms, then one every 33 ms, then one key-up; pressing
another key stops the repeats of the key held before. The bots are
deterministic, so the scripts only change when this file does.

Usage: tests/golden/make_scripts.py [path/to/mofuron-sim]
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SIM = os.path.join(HERE, "../../build/mofuron-sim")

PLAYERS = {
    1: dict(left=98, right=99, shot=97, windy="Windy_1P", puff_top=293, marker="先攻_1P",
            timer="Timer_1P_B", combo="Combo_1P", reach="Reach_1P", move="Move_1P", toward=1),
    2: dict(left=88, right=67, shot=90, windy="Windy_2P", puff_top=24, marker="先攻_2P",
            timer="Timer_2P_B", combo="Combo_2P", reach="Reach_2P", move="Move_2P", toward=-1),
}
BANDS = {"steep": (0, 5), "mid": (6, 13), "flat": (14, 16)}


class Keyboard:
    """Key presses as intervals; the repeats are worked out when the script is written."""

    def __init__(self):
        self.presses = []  # [down, up, key]
        self.lines = []  # (t, order, text) of clicks, dumps and the end
        self.order = 0

    def press(self, t, key, length):
        self.presses.append([t, t + length, key])

    def line(self, t, text):
        self.order += 1
        self.lines.append((t, self.order, text))

    def events(self, until=None):
        rows = []
        downs = sorted(self.presses, key=lambda p: p[0])
        for i, (down, up, key) in enumerate(downs):
            rows.append((down, 0, i, f"key-down {key}"))
            rows.append((up, 2, i, f"key-up {key}"))
            # It repeats until it is released or another key goes down.
            stop = up if i + 1 == len(downs) else min(up, downs[i + 1][0])
            r = down + 500
            while r < stop:
                rows.append((r, 1, i, f"key-down {key}"))
                r += 33
        rows += [(t, 3, o, text) for t, o, text in self.lines]
        rows.sort()
        return [(t, text) for t, _, _, text in rows if until is None or t <= until]

    def script(self, until=None, extra=()):
        rows = [f"{t} {text}" for t, text in self.events(until)] + list(extra)
        return "\n".join(rows) + "\n"


def look(kb, t):
    out = subprocess.run([SIM], input=kb.script(t, [f"{t} dump"]), capture_output=True,
                         text=True, check=True).stdout
    return json.loads(out.splitlines()[-1])


def walk(left, direction, steps, move):
    """The character's Left after some steps, held at the field's edges as stepping does."""
    for _ in range(steps):
        if direction < 0 and left > 0:
            left -= move
        elif direction > 0 and left + 24 < 232:
            left += move
    return left


def first_touch(d, me, direction, steps, delay):
    """Where the ball first meets my puff when I walk `steps` from now and tap the shot
    key `delay` ticks from now: (tick, offset), or None. Decisions fall 25 ms before a
    ball tick, so the k-th ball tick from now finds my puff k - delay steps on."""
    p = PLAYERS[me]
    bl, bt = d["Mofuron.Left"], d["Mofuron.Top"]
    dx, dy, sx, sy = d["Dir_X"], d["Dir_Y"], d["Speed_X"], d["Speed_Y"]
    puff_left = walk(d[p["windy"] + ".Left"], direction, min(steps, max(0, delay - 1)),
                     d[p["move"]]) + 4
    reach = d[p["reach"]]
    for k in range(0, 80):
        bl, bt = bl + sx * dx, bt + sy * dy
        if bl <= 0:
            dx = 1
        if bl + 16 >= 232:
            dx = -1
        if bt <= -16 or bt >= 333:
            return None
        if k < delay:
            continue
        n = k - delay
        top = p["puff_top"] - 16 * n if me == 1 else p["puff_top"] + 16 * n
        if (me == 1 and top <= reach) or (me == 2 and top >= reach):
            return None
        if top <= bt + 16 and bt - 16 <= top and puff_left <= bl + 16 and bl <= puff_left + 16:
            return k, bl - puff_left
    return None


def plan(d, me, band):
    """The earliest shot that meets the ball in the wanted band: (direction, steps, delay)."""
    lo, hi = BANDS[band]
    best = None
    for delay in range(0, 30):
        for steps in range(0, delay + 1):
            for direction in ((0,) if steps == 0 else (-1, 1)):
                hit = first_touch(d, me, direction, steps, delay)
                if hit and lo <= abs(hit[1]) <= hi and (best is None or hit[0] < best[0]):
                    best = (hit[0], direction, steps, delay)
        if best is not None:
            return best[1:]
    return None


class Bot:
    def __init__(self, me, intents, serve_columns, long_serves=()):
        self.me, self.p = me, PLAYERS[me]
        self.intents, self.serve_columns = intents, serve_columns
        self.long_serves = set(long_serves)
        self.serves = 0
        self.next_intent = 0
        self.queue = []  # bands still to hit in this turn; "miss" lets the ball pass
        self.busy_until = 0
        self.dense_until = 0  # the match is dumped every 50 ms until then
        self.last_combo = 0
        self.receiving = False

    def act(self, kb, d, t):
        p, me = self.p, self.me
        combo = d[p["combo"]]
        if combo > self.last_combo and self.queue:
            self.queue.pop(0)  # that hit went in
        self.last_combo = combo
        if t < self.busy_until or d["ホイッスル(1).Visible"] == -1:
            return
        in_play = d["Timer_P.Enabled"] == -1
        mine_off = d[p["timer"] + ".Enabled"] == 0
        if d["GOOL(3).Visible"] == -1:
            self.queue, self.receiving = [], False
            return
        left = d[p["windy"] + ".Left"]
        if not in_play:
            if d[p["marker"] + ".Visible"] == -1 and mine_off:
                # Walk to this serve's column, then serve on a ball-tick boundary.
                column = self.serve_columns[self.serves % len(self.serve_columns)]
                steps = min(25, abs(column - left) // d[p["move"]])
                key = p["left"] if column < left else p["right"]
                if steps:
                    kb.press(t, key, 50 * steps + 10)
                when = t + 50 * steps + 25 + (50 if steps else 0)
                length = 800 if self.serves in self.long_serves else 60
                kb.press(when, p["shot"], length)
                # Watch the serve race closely the first time, and a held serve.
                if self.serves == 0 or length > 60:
                    self.dense_until = when + length + 100
                self.serves += 1
                self.busy_until = when + length + 25
            return
        coming = d["Dir_Y"] == p["toward"]
        if coming and not self.receiving:
            self.receiving = True
            intent = self.intents[self.next_intent % len(self.intents)]
            self.next_intent += 1
            self.queue = list(intent)
        if not coming:
            self.receiving = False
            if combo == 0:
                self.queue = []  # the other side touched it last
        if not self.queue or self.queue[0] == "miss" or not mine_off:
            return
        shot = plan(d, me, self.queue[0])
        if shot is None:
            self.queue = []
            return
        direction, steps, delay = shot
        if steps:
            kb.press(t, p["left"] if direction < 0 else p["right"], 50 * steps + 10)
        kb.press(t + 50 * delay, p["shot"], 60)
        self.busy_until = t + 50 * delay + 75


def play(kb, t, bots, dumps_every, match_end_grace=3300):
    """Plays one match from the title screen (after its settings clicks at t) to the
    result, dumping at goals, at the ends of the goal pauses, at the finish and
    every dumps_every ms; then returns to the title. Returns the time after it."""
    kb.line(t, "click 二人用")
    t += 25  # decisions 25 ms before every ball tick
    start = t
    last = None
    finish_at = None
    while True:
        d = look(kb, t)
        key = (d["Score_1P.Caption"], d["Score_2P.Caption"], d["GOOL(3).Visible"],
               d["ホイッスル(1).Visible"], d["ホイッスル(2).Visible"])
        dense = any(t <= bot.dense_until for bot in bots)
        if last is None or key != last or (t - start) % dumps_every == 0 or dense:
            kb.line(t, "dump")
        last = key
        if d["ホイッスル(1).Visible"] == -1 and finish_at is None:
            finish_at = t
        if finish_at is not None and t >= finish_at + match_end_grace:
            kb.line(t, "dump")
            kb.line(t + 250, "dump")  # the next frame of the animation
            kb.line(t + 300, "click 閉じる")
            kb.line(t + 300, "dump")
            return t + 300
        for bot in bots:
            bot.act(kb, d, t)
        t += 50


def write(name, kb):
    text = f"# A whole \"1P VS 2P\" match; both players' keys by make_scripts.py.\n"
    text += kb.script()
    with open(os.path.join(HERE, name + ".script"), "w", encoding="utf-8") as f:
        f.write(text)
    out = subprocess.run([SIM], input=text, capture_output=True, text=True, check=True).stdout
    with open(os.path.join(HERE, name + ".expected"), "w", encoding="utf-8") as f:
        f.write(out)
    print(name, len(text.splitlines()), "lines,", len(out.splitlines()), "dumps")


def two_player_match():
    """A one-minute match on the evening stage to its result, then a second match that
    player 1 wins early by a cold game, each back to the title."""
    kb = Keyboard()
    kb.line(100, "click One")
    kb.line(200, "click Evening")
    one = Bot(1, [["mid"], ["flat", "flat", "steep"], ["steep"], ["miss"], ["flat", "mid"],
                  ["mid"], ["flat"], ["miss"]], [104, 60, 150], long_serves=[2])
    two = Bot(2, [["steep"], ["mid"], ["miss"], ["flat", "steep"], ["mid"], ["flat"],
                  ["steep"], ["miss"], ["flat", "flat", "mid"]], [104, 170, 40],
              long_serves=[1])
    t = play(kb, 300, [one, two], 10000)
    # Player 2 only serves and lets every ball pass; player 1 piles up combos.
    one = Bot(1, [["flat", "flat", "mid"], ["mid", "steep"]], [104, 80])
    two = Bot(2, [["miss"]], [104, 150])
    play(kb, t + 500, [one, two], 10000)
    return kb


def three_minute_match():
    """Three minutes of ball time with the cold game off, as the benchmark plays it."""
    kb = Keyboard()
    kb.line(100, "click Three")
    kb.line(200, "click Cold_No")
    one = Bot(1, [["mid"], ["flat", "steep"], ["steep"], ["flat"], ["miss"], ["mid", "mid"],
                  ["flat", "flat", "flat"], ["steep"], ["miss"]], [104, 40, 170])
    two = Bot(2, [["flat"], ["steep"], ["mid", "flat"], ["miss"], ["mid"], ["flat", "steep"],
                  ["steep"], ["miss"], ["mid"], ["flat"]], [104, 180, 60, 120])
    play(kb, 300, [one, two], 30000)
    return kb


if __name__ == "__main__":
    if len(sys.argv) > 1:
        SIM = sys.argv[1]
    write("two_player_match", two_player_match())
    write("two_player_three_minutes", three_minute_match())
