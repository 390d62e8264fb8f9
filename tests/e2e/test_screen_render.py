"""The graph screens as a caller sees them.

tests/write_graphs draws both graphs for a set of settings, as the generator's screen drivers
do. Each .ANS file goes through a terminal emulator (pyte) and each .AVT file through the
AVATAR decoder of avatar_decode.py; both must show, cell for cell, the characters of the
.ASC file, and every part (title, date, numbers, ruler, bars, goal line and its label) in
the colour the settings give it.
"""

import math
import os
import subprocess
import sys
import tempfile
import unittest

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from avatar_decode import AvatarScreen  # noqa: E402
import skipping_main  # noqa: E402

COLUMNS = 80
ROWS = 25
TOOL_TIMEOUT = 30

DEFAULT_COLORS = {"number": 14, "title": 9, "ruler": 4, "date": 14, "bars": 3, "goal": 9}
# PC colour order to the emulator's names of the ANSI colours.
PYTE_NAMES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]
GRAPHS = [("TOVIK.", "calls", "callsgoal"), ("TOVIM.", "msgs", "msgsgoal")]
EDGE = "\u2502"  # character 179


def tool_path():
    build = os.environ.get("TOVIK_BUILD_DIR")
    if not build:
        raise RuntimeError("TOVIK_BUILD_DIR is not set (run through ctest)")
    return os.path.join(build, "tests", "write_graphs")


class BlinkScreen(pyte.Screen):
    """pyte keeps no blink attribute: remember SGR 5 per cell beside its own attributes."""

    def __init__(self, columns, lines):
        self.blink_on = False
        self.blink = [[False] * columns for _ in range(lines)]
        super().__init__(columns, lines)

    def select_graphic_rendition(self, *attrs, **kwargs):
        for attr in attrs or (0,):
            if attr == 0 or attr == 25:
                self.blink_on = False
            elif attr == 5:
                self.blink_on = True
        super().select_graphic_rendition(*attrs, **kwargs)

    def draw(self, data):
        for char in data:
            super().draw(char)
            # pyte leaves the cursor right of the cell it wrote (at most at the last column + 1).
            self.blink[self.cursor.y][self.cursor.x - 1] = self.blink_on

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.blink = [[False] * self.columns for _ in range(self.lines)]


def ansi_expected(color):
    return (PYTE_NAMES[color % 8], color % 16 >= 8, color >= 16)


def avatar_expected(color):
    return (color % 16) | (0x80 if color >= 16 else 0)


def expected_scale_and_goal(daily, goal):
    """Independent of the tool: the scale, the goal row and where its label ends."""
    largest = max([0] + daily)
    scale = max(goal, largest) // 17 + 1
    if goal < 1:
        return scale, 0, 0
    return scale, 18 - math.ceil(goal / scale), len(str(goal)) + 11


def part_map(asc_lines, goal_row, label_end):
    """For every non-blank cell of the ASC screen, the name of the part it belongs to."""
    parts = {}
    for x, char in enumerate(asc_lines[0]):
        parts[(x, 0)] = "title" if x < 54 else "date"
    for row in range(1, 18):
        y = row + 1
        line = asc_lines[y]
        edge = line.index(EDGE)
        for x, char in enumerate(line):
            if x < edge:
                part = "number"
            elif x == edge:
                part = "ruler"
            elif row != goal_row:
                part = "bars"
            else:
                position = x - edge  # 1-based position in the canvas row
                part = "number" if 4 <= position <= label_end else "goal"
            parts[(x, y)] = part
    for x in range(len(asc_lines[19])):
        parts[(x, 19)] = "ruler"
    return parts


class ScreenRenderTest(unittest.TestCase):
    CASES = [
        {
            "name": "defaults, 25 days, a goal crossed by bars, then a second goal",
            "args": {"days": 0, "callsgoal": 35, "msgsgoal": 15},
            "calls": [(i * 7) % 41 for i in range(79)],
            "msgs": [3, 0, 12, 8],
        },
        {
            "name": "37 days, one-digit goal, then no goal after it",
            "args": {"days": 1, "callsgoal": 5, "msgsgoal": 0},
            "calls": [i % 9 for i in range(60)],
            "msgs": [1, 2, 3],
        },
        {
            "name": "75 days, three-digit goal, blinking colours",
            "args": {"days": 2, "callsgoal": 120, "msgsgoal": 7, "number": 30, "title": 28,
                     "ruler": 20, "date": 14, "bars": 27, "goal": 17},
            "calls": [(i * 13) % 150 for i in range(79)],
            "msgs": [5] * 79,
        },
        {
            "name": "no goals, dim colours and black",
            "args": {"days": 0, "callsgoal": 0, "msgsgoal": 0, "number": 2, "title": 1,
                     "ruler": 6, "date": 5, "bars": 7, "goal": 0},
            "calls": [0, 4, 9],
            "msgs": [],
        },
        {
            "name": "four-digit numbers reach column 80",
            "args": {"days": 2, "callsgoal": 600, "msgsgoal": 99, "goal": 12, "bars": 10},
            "calls": [1000 + i for i in range(79)],
            "msgs": [100, 250],
        },
        {
            "name": "numbers too long for a label, rounded to their thousands",
            "args": {"days": 0, "callsgoal": 0, "msgsgoal": 300},
            "calls": [375245, 1200, 0, 88000],
            "msgs": [10013, 20],
            "top labels": {"TOVIK.": "375k", "TOVIM.": "10k"},
        },
        {
            "name": "blinking and plain alternate on every part",
            "args": {"days": 1, "callsgoal": 40, "msgsgoal": 3, "number": 17, "title": 12,
                     "ruler": 25, "date": 3, "bars": 20, "goal": 31},
            "calls": [40, 41, 39, 0, 80],
            "msgs": [2, 2, 2],
        },
        {
            "name": "out-of-range day mode: numbers and edges only",
            "args": {"days": 3, "callsgoal": 35, "msgsgoal": 15},
            "calls": [10, 20, 30],
            "msgs": [1],
        },
    ]

    def run_tool(self, case, directory):
        args = [tool_path(), directory, "avatar=1", "name=Render Test BBS", "lastrun=2026-12-22"]
        args += ["%s=%d" % item for item in case["args"].items()]
        for key in ("calls", "msgs"):
            if case[key]:
                args.append("%s=%s" % (key, ",".join(str(v) for v in case[key])))
        done = subprocess.run(args, capture_output=True, text=True, timeout=TOOL_TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        reported = {}
        for line in done.stdout.splitlines():
            base, *fields = line.split()
            reported[base] = {k: int(v) for k, v in (f.split("=") for f in fields)}
        return reported

    def read(self, directory, name):
        with open(os.path.join(directory, name), "rb") as f:
            return f.read()

    def check_graph(self, case, directory, base, series, goal_key, reported):
        colors = dict(DEFAULT_COLORS)
        colors.update({k: v for k, v in case["args"].items() if k in DEFAULT_COLORS})
        goal = case["args"][goal_key]
        scale, goal_row, label_end = expected_scale_and_goal(case[series], goal)
        self.assertEqual(reported[base]["scale"], scale)
        self.assertEqual(reported[base]["goalrow"], goal_row)
        if goal_row:  # without a goal line the label's end is left from before
            self.assertEqual(reported[base]["labelend"], label_end)

        asc = self.read(directory, base + "ASC")
        self.assertEqual(asc[:1], b"\x0c")
        asc_lines = asc[1:].decode("cp437").split("\r\n")
        self.assertEqual(len(asc_lines), 20)
        self.assertEqual(asc_lines[1], "")
        if "top labels" in case:
            self.assertEqual(asc_lines[2].split(EDGE)[0], case["top labels"][base])
        if goal_row and case["args"]["days"] <= 2:
            goal_line = asc_lines[goal_row + 1]
            edge = goal_line.index(EDGE)
            self.assertEqual(goal_line[edge + 4:edge + label_end + 1], " Goal: %d " % goal)
        expected_text = [line.ljust(COLUMNS) for line in asc_lines] + [" " * COLUMNS] * 5
        parts = part_map(asc_lines, goal_row, label_end)

        # ANSI through the terminal emulator.
        ansi = BlinkScreen(COLUMNS, ROWS)
        pyte.Stream(ansi).feed(self.read(directory, base + "ANS").decode("cp437"))
        self.assertEqual(ansi.display, expected_text, "ANSI characters")
        for (x, y), part in sorted(parts.items()):
            if expected_text[y][x] == " ":
                continue
            cell = ansi.buffer[y][x]
            got = (cell.fg, cell.bold, ansi.blink[y][x])
            self.assertEqual(got, ansi_expected(colors[part]),
                             "ANSI %s at column %d row %d" % (part, x + 1, y + 1))
        for y in range(ROWS):
            for x in range(COLUMNS):
                self.assertIn(ansi.buffer[y][x].bg, ("default", "black"))

        # AVATAR through the decoder.
        avt_bytes = self.read(directory, base + "AVT")
        avatar = AvatarScreen(COLUMNS, ROWS)
        avatar.feed(avt_bytes)
        self.assertEqual(avatar.text(), expected_text, "AVATAR characters")
        for (x, y), part in sorted(parts.items()):
            if expected_text[y][x] == " ":
                continue
            self.assertEqual(avatar.attr(x, y), avatar_expected(colors[part]),
                             "AVATAR %s at column %d row %d" % (part, x + 1, y + 1))
        self.assertEqual(avatar.attribute, 7, "the screen ends with the reset")

    def test_screens_show_the_ascii_characters_in_the_configured_colors(self):
        for case in self.CASES:
            with self.subTest(case["name"]), tempfile.TemporaryDirectory() as directory:
                reported = self.run_tool(case, directory)
                for base, series, goal_key in GRAPHS:
                    with self.subTest(base):
                        self.check_graph(case, directory, base, series, goal_key, reported)

    def test_the_decoders_see_a_wrong_color(self):
        """The checks above can fail: a screen whose bar colour is changed is caught."""
        case = self.CASES[0]
        with tempfile.TemporaryDirectory() as directory:
            reported = self.run_tool(case, directory)
            for ext, old, new in (("ANS", b"\x1b[36m", b"\x1b[32m"),
                                  ("AVT", b"\x16\x01\x03", b"\x16\x01\x02")):
                path = os.path.join(directory, "TOVIK." + ext)
                with open(path, "rb") as f:
                    good = f.read()
                self.assertIn(old, good)
                with open(path, "wb") as f:
                    f.write(good.replace(old, new))
                with self.assertRaises(AssertionError):
                    self.check_graph(case, directory, "TOVIK.", "calls", "callsgoal", reported)
                with open(path, "wb") as f:
                    f.write(good)


if __name__ == "__main__":
    skipping_main.main()
