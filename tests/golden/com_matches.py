#!/usr/bin/env python3
"""Writes the "1P VS COM" golden matches: com_match_*.script and .expected.

Player 1 is a small scripted bot. Every 100 ms it looks at the game through a
dump (by running the simulator on the script written so far), then walks with
the arrow keys toward where the ball will come down and taps Space when its
puff would meet the ball. Held keys behave like a keyboard's: the first repeat
after 500 ms, then one every 33 ms, then one key-up; pressing another key stops
the repeats of the one held before. The bot is deterministic, so the scripts
only change when this file does.

Usage: tests/golden/com_matches.py [path/to/mofuron-sim]
"""
import json
import os
import subprocess
import sys

SPACE, LEFT, RIGHT = 32, 37, 39
HERE = os.path.dirname(os.path.abspath(__file__))


class Keyboard:
    def __init__(self):
        self.lines = []  # (t, text) of the script so far
        self.held = {}  # key -> time of its planned release, or None
        self.repeating = None  # the key whose repeats run
        self.next_repeat = 0

    def flush(self, t):
        """Writes the repeats and planned releases up to time t, in time order."""
        while True:
            events = []
            key = self.repeating
            if key is not None and self.next_repeat <= t:
                release = self.held[key]
                if release is None or self.next_repeat < release:
                    events.append((self.next_repeat, 0, key))
            for k, release in self.held.items():
                if release is not None and release <= t:
                    events.append((release, 1, k))
            if not events:
                return
            when, kind, k = min(events)
            if kind == 0:
                self.lines.append((when, f"key-down {k}"))
                self.next_repeat += 33
            else:
                self.up(when, k)

    def down(self, t, key):
        self.held[key] = None
        self.lines.append((t, f"key-down {key}"))
        self.repeating, self.next_repeat = key, t + 500

    def up(self, t, key):
        del self.held[key]
        self.lines.append((t, f"key-up {key}"))
        if self.repeating == key:
            self.repeating = None

    def tap(self, t, key, length):
        """Presses key at t and releases it length ms later."""
        self.down(t, key)
        self.held[key] = t + length

    def script(self, extra=()):
        rows = [f"{t} {text}" for t, text in self.lines] + list(extra)
        return "\n".join(rows) + "\n"


def predict_left(left, dx, sx, ticks):
    """The ball's Left after some ticks, turning at the walls as the ball tick does."""
    for _ in range(ticks):
        left += sx * dx
        if left <= 0:
            dx = 1
        if left + 16 >= 232:
            dx = -1
    return left


def play(name, setup, aims, reaction):
    sim = SIM
    kb = Keyboard()
    for t, item in setup:
        kb.lines.append((t, f"click {item}"))
    start = setup[-1][0]
    t = start + 30
    dump_lines = []
    serve_wait = 0
    rally = 0
    last_scores = ("0", "0")
    result_seen_at = None
    finish_seen = False
    space_until = 0
    dense_until = 0  # every decision is dumped until then
    served = set()  # sides whose first serve has been dumped closely
    while True:
        kb.flush(t)
        out = subprocess.run([sim], input=kb.script([f"{t} dump"]), capture_output=True,
                             text=True, check=True).stdout
        d = json.loads(out.splitlines()[-1])
        scores = (d["Score_1P.Caption"], d["Score_2P.Caption"])
        want_dump = (t - start) % 10000 == 30 or scores != last_scores or t <= dense_until
        # The first serve of each side is dumped closely for a second.
        side = "1P" if d["先攻_1P.Visible"] == -1 else "2P"
        if d["Timer_P.Enabled"] == -1 and side not in served:
            served.add(side)
            dense_until = t + 1000
            want_dump = True
        if d["ホイッスル(1).Visible"] == -1 and not finish_seen:
            finish_seen = want_dump = True
        if d["ホイッスル(2).Visible"] == -1 and result_seen_at is None:
            result_seen_at = t
            want_dump = True
        if result_seen_at is not None and t >= result_seen_at + 2000:
            for key in list(kb.held):
                kb.up(t, key)
            kb.lines.append((t + 10, "dump"))
            kb.lines.append((t + 10, "end"))
            break
        if scores != last_scores:
            rally += 1
        last_scores = scores
        if want_dump:
            kb.lines.append((t, "dump"))

        in_play = d["Timer_P.Enabled"] == -1
        pause = d["GOOL(3).Visible"] == -1 or d["ホイッスル(1).Visible"] == -1
        me = d["Windy_1P.Left"]
        ball_l, ball_t = d["Mofuron.Left"], d["Mofuron.Top"]
        dx, dy, sx, sy = d["Dir_X"], d["Dir_Y"], d["Speed_X"], d["Speed_Y"]

        # Serve a little after the marker shows; the first serve holds Space
        # long enough to repeat.
        if (not in_play and not pause and d["先攻_1P.Visible"] == -1
                and d["Timer_1P_B.Enabled"] == 0 and SPACE not in kb.held):
            serve_wait += 1
            if serve_wait >= 4:
                serve_wait = 0
                space_until = t + (700 if rally == 0 else 60)
                kb.tap(t, SPACE, space_until - t)
        else:
            serve_wait = 0

        # Walk toward where the ball will cross Top 240, off-centre by the
        # rally's aim so that the angles vary; back to the middle otherwise.
        target = 100
        if in_play and dy == 1 and ball_t < 250:
            ticks = max(0, int((240 - ball_t) // max(sy, 1)) - reaction)
            target = predict_left(ball_l, dx, sx, ticks) - 4 + aims[rally % len(aims)]
        want = None
        if not pause:
            if me < target - 8:
                want = RIGHT
            elif me > target + 8:
                want = LEFT
        for key in (LEFT, RIGHT):
            if key in kb.held and key != want:
                kb.up(t, key)
        if want is not None and want not in kb.held:
            kb.down(t, want)

        # Tap Space when the puff, rising 16 a tick from Top 293, would meet the ball.
        if (in_play and not pause and d["Timer_1P_B.Enabled"] == 0 and SPACE not in kb.held
                and t > space_until):
            puff_l = me + 4
            for k in range(1, 15):
                puff_t = 293 - 16 * k
                if puff_t <= d["Reach_1P"]:
                    break
                bt = ball_t + sy * dy * k
                bl = predict_left(ball_l, dx, sx, k)
                if abs(puff_t - bt) <= 12 and abs(puff_l - bl) <= 12:
                    kb.tap(t, SPACE, 60)
                    space_until = t + 60
                    break
        t += 100

    text = "# A whole \"1P VS COM\" match; player 1's keys by com_matches.py.\n"
    text += kb.script()
    with open(os.path.join(HERE, name + ".script"), "w", encoding="utf-8") as f:
        f.write(text)
    out = subprocess.run([sim], input=text, capture_output=True, text=True, check=True).stdout
    with open(os.path.join(HERE, name + ".expected"), "w", encoding="utf-8") as f:
        f.write(out)
    last = json.loads(out.splitlines()[-1])
    print(name, last["Score_1P.Caption"], "-", last["Score_2P.Caption"],
          last["ホイッスル(1).Caption"], last["ホイッスル(2).Caption"],
          len(out.splitlines()), "dumps")


if __name__ == "__main__":
    SIM = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../build/mofuron-sim")
    play("com_match_hayai", [(0, "一人用")], [16, -16], 1)
    play("com_match_osoi", [(100, "Osoi"), (200, "一人用")], [3, -8, 10, 0], 1)
