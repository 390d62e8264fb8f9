"""tovikcfg as a sysop uses it: the built program in a scratch directory, in a pseudo-terminal
read by a terminal emulator (pyte) and once inside tmux, driven by the bytes a terminal sends.
Afterwards TOVIK.DAT is checked byte for byte, and tovik run on it must draw the graph the
preview showed."""

import fcntl
import itertools
import os
import re
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
from pty_terminal import Terminal  # noqa: E402
import skipping_main  # noqa: E402

TOVIKCFG = os.environ.get("TOVIKCFG_BIN", "")
TOVIK = os.environ.get("TOVIK_BIN", "")

BLOCK, HALF, SHADE = "\u2588", "\u2590", "\u2592"

def color(cell):
    """A cell's text colour as (name, bright), whichever way the emulator reports brightness:
    as "bright<name>" or as the name with bold."""
    if cell.fg.startswith("bright"):
        return cell.fg[len("bright"):], True
    return cell.fg, bool(cell.bold)


def hue(cell):
    return color(cell)[0]


# -- TOVIK.DAT, written from the layout, independent of the programs ---------------------------

DEFAULTS = {
    "format_mark": 200, "calls_goal": 35, "call_totals": [0] * 80, "message_totals": [0] * 80,
    "message_adjust": 0, "last_run": (0, 0, 0), "number": 14, "title": 9, "ruler": 4,
    "date": 14, "bar": 3, "goal": 9, "days": 0, "bbs_name": "", "avatar": 0,
    "call_adjust": 0, "output_path": "", "reserved784": bytes(36), "messages_goal": 15,
    "users_path": "", "pick_index": 1, "log_path": "TOVIK.LOG", "calls_fall_seen": 0,
    "reserved959": bytes(1), "redraw": 0,
}


def short_string(text, limit):
    data = text.encode("cp437")
    assert len(data) <= limit
    return bytes([len(data)]) + data + bytes(limit - len(data))


def settings_bytes(**fields):
    f = dict(DEFAULTS)
    f.update(fields)
    out = bytearray(1536)
    struct.pack_into("<H", out, 0, f["format_mark"])
    struct.pack_into("<i", out, 2, f["calls_goal"])
    struct.pack_into("<80i", out, 6, *f["call_totals"])
    struct.pack_into("<80i", out, 326, *f["message_totals"])
    struct.pack_into("<i", out, 646, f["message_adjust"])
    struct.pack_into("<3H", out, 650, *f["last_run"])
    out[656:663] = bytes([f["number"], f["title"], f["ruler"], f["date"], f["bar"], f["goal"],
                          f["days"]])
    out[663:699] = short_string(f["bbs_name"], 35)
    out[699] = f["avatar"]
    struct.pack_into("<i", out, 700, f["call_adjust"])
    out[704:784] = short_string(f["output_path"], 79)
    out[784:820] = f["reserved784"]
    struct.pack_into("<i", out, 820, f["messages_goal"])
    out[824:890] = short_string(f["users_path"], 65)
    struct.pack_into("<H", out, 890, f["pick_index"])
    out[892:958] = short_string(f["log_path"], 65)
    out[958] = f["calls_fall_seen"]
    out[959:960] = f["reserved959"]
    out[960] = f["redraw"]
    return bytes(out)


# A file with a history (its adjusts and the calls' fall noted) and non-default reserved bytes:
# everything no menu entry edits must come back exactly as it was.
LOADED = {
    "calls_goal": 20,
    "call_totals": [1000 + 7 * i for i in range(80)],
    "message_totals": [500 + 3 * i for i in range(80)],
    "message_adjust": 12,
    "last_run": (2026, 12, 1),
    "bbs_name": "The Board",
    "messages_goal": 7,
    "pick_index": 4,
    "call_adjust": 40,
    "reserved784": bytes(range(100, 136)),
    "calls_fall_seen": 0xAA,
    "reserved959": bytes([0x55]),
}


def write_bbs_files(work, total_calls, users_dir, messages):
    with open(os.path.join(work, "SYSINFO.BBS"), "wb") as f:
        f.write(struct.pack("<i", total_calls) + bytes(164))
    os.makedirs(users_dir, exist_ok=True)
    with open(os.path.join(users_dir, "USERS.BBS"), "wb") as f:
        for count in messages:
            record = bytearray(158)
            struct.pack_into("<H", record, 128, count)
            f.write(record)


# -- driving the program -------------------------------------------------------------------------


class Session:
    """A few verbs over Terminal: every key waits for the screen to show its effect, since the
    menus throw away keys typed ahead while an entry runs."""

    def __init__(self, term):
        self.t = term

    def row(self, y):
        return self.t.screen_text()[y - 1]

    def shows(self, text):
        return any(text in row for row in self.t.screen_text())

    def key(self, name, until, what):
        if len(name) == 1:
            self.t.send(name)
        else:
            self.t.send_key(name)
        self.t.wait_until(until, 5.0, what)

    def key_shows(self, name, text):
        self.key(name, lambda: self.shows(text), repr(text))

    def key_hides(self, name, text):
        self.key(name, lambda: not self.shows(text), "no " + repr(text))

    def settle(self):
        self.t.settle()
        return self.t.bytes_received

    def retype(self, backspaces, text, then):
        self.t.send(b"\x7f" * backspaces + text.encode("ascii"))
        self.t.wait_until(lambda: self.shows(text) or text == "", 5.0, repr(text))
        self.t.send(b"\r")
        self.t.wait_until(then, 5.0, "the prompt to close")

    def prompt_closed(self, label):
        return lambda: not self.shows(label)


def ruler_shown(rows):
    """The preview's ruler: the edge in column 4 of rows 5 to 21, the corner and the bottom
    line on row 22."""
    return (all(rows[y - 1][3:4] == "\u2502" for y in range(5, 22)) and
            rows[21][3:79] == "\u2514" + "\u2500" * 75)


@unittest.skipUnless(TOVIKCFG and os.path.exists(TOVIKCFG), "TOVIKCFG_BIN is not built")
class TovikcfgTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tovikcfg-e2e-")
        self.dat = os.path.join(self.work, "TOVIK.DAT")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def write_dat(self, data):
        with open(self.dat, "wb") as f:
            f.write(data)

    def read_dat(self):
        with open(self.dat, "rb") as f:
            return f.read()

    def terminal(self):
        return Terminal([TOVIKCFG], cwd=self.work)

    # The About window at start, Esc and Y/N at Really Quit, and a save of an unchanged file.
    def test_about_window_then_quit_keeps_the_file_but_redraw(self):
        original = settings_bytes(**LOADED)
        self.write_dat(original)
        with self.terminal() as term:
            s = Session(term)
            term.wait_for("TOVIK Configuration Program 2.00")
            first_paint = s.settle()
            self.assertLessEqual(first_paint, 12 * 1024, "first paint of the menu screen")
            rows = term.screen_text()
            self.assertEqual(rows[0][:46], " About   BBS   Colors   Days   Other   Quit   ")
            self.assertTrue(rows[2].startswith("Calls per day for The Board"))
            self.assertEqual(rows[24][1:20], "TOVIK Configuration")
            # The window over the preview: green frame on blue, gray text on blue.
            self.assertEqual(rows[7][19:60], "\u250c" + "\u2500" * 39 + "\u2510")
            self.assertEqual(rows[8][20:59], "   TOVIK Configuration Program 2.00    ")
            corner = term.cell(20, 8)
            self.assertEqual((hue(corner), corner.bg), ("green", "blue"))
            text = term.cell(24, 9)
            self.assertEqual((text.char, hue(text), text.bg), ("T", "white", "blue"))
            # The graph goes on around the window.
            self.assertEqual(rows[4][:4], " 34\u2502")
            s.key_hides(" ", "Configuration Program")
            self.assertEqual(s.row(8)[19:22], "   ")

            s.key_shows("esc", "Really Quit? (Y/N)")
            frame = term.cell(29, 11)
            self.assertEqual((frame.char, hue(frame), frame.bg), ("\u250c", "green", "blue"))
            s.key_hides("esc", "Really Quit?")
            s.key_shows("q", "Really Quit? (Y/N)")
            s.key_hides("N", "Really Quit?")
            s.key_shows("Q", "Really Quit? (Y/N)")
            term.send("x")
            term.send_key("enter")
            s.settle()
            self.assertTrue(s.shows("Really Quit? (Y/N)"), "other keys are ignored")
            term.send("y")
            self.assertEqual(term.wait_exit(10), 0)
        expected = bytearray(original)
        expected[960] = 1
        self.assertEqual(self.read_dat(), bytes(expected))

    # 80 x 24, the size most terminal programs open with: the lower rule yields, and the status
    # line stands on row 24. Every other row is the 80 x 25 screen's, in its colours, at each
    # step; the same keys save the same file. Smaller still, the notice names 80 x 24.
    SMALL_STEPS = [
        (b"", "TOVIK Configuration Program 2.00", True, "the About window"),
        (b" ", "Configuration Program", False, None),
        (b"C", "Goal line", True, "the Colors drop-down"),
        (b"\r", "Bright Magenta", True, "the colour list"),
        (b"\x1b[B", "Bright Magenta", True, None),
        (b"\r", "Bright Magenta", False, "a colour chosen"),
        (b"\x1b", "Goal line", False, None),
        (b"o", "Toggle Avatar", True, "the Other drop-down"),
        (b"\r", "Calls goal:", True, "the goal prompt"),
        (b"\x7f\x7f\x7f99\r", "Calls goal:", False, "the goal changed"),
        (b"\x1b", "Toggle Avatar", False, None),
        (b"\x1b", "Really Quit? (Y/N)", True, "Really Quit"),
    ]

    def play_small_steps(self, rows):
        self.write_dat(settings_bytes(**LOADED))
        screens = {}
        with Terminal([TOVIKCFG], cwd=self.work, rows=rows) as term:
            s = Session(term)
            for keys, text, shown, name in self.SMALL_STEPS:
                term.send(keys)
                if keys == b"\x1b":
                    term.settle()  # the Esc alone, not the start of a sequence
                term.wait_until(lambda: s.shows(text) == shown, 5.0,
                                ("" if shown else "no ") + repr(text))
                if name:
                    term.settle()
                    screens[name] = [[(c.char, c.fg, c.bg, c.bold) for c in
                                      (term.cell(x, y) for x in range(1, 81))]
                                     for y in range(1, rows + 1)]
            term.send(b"y")
            self.assertEqual(term.wait_exit(10), 0)
        return screens, self.read_dat()

    def test_on_80_by_24_the_status_line_takes_the_lower_rules_place(self):
        full, saved = self.play_small_steps(25)
        short, saved_short = self.play_small_steps(24)
        self.assertEqual(saved_short, saved)
        for name, rows in full.items():
            with self.subTest(name):
                self.assertEqual([c[0] for c in rows[23]], ["\u2500"] * 80)  # the rule yields
                self.assertEqual(short[name], rows[:23] + [rows[24]])

    def test_a_terminal_under_80_by_24_shows_the_notice_until_it_is_enlarged(self):
        self.write_dat(settings_bytes(**LOADED))
        with Terminal([TOVIKCFG], cwd=self.work, rows=24) as term:
            s = Session(term)
            term.wait_for("TOVIK Configuration Program 2.00")
            s.key_hides(" ", "Configuration Program")
            term.resize(80, 23)
            term.wait_for("This screen needs at least 80 x 24; the terminal is 80 x 23.")
            term.send(b"D")  # keys at the notice do nothing
            term.settle()
            term.resize(80, 24)
            term.wait_until(lambda: s.row(24)[1:20] == "TOVIK Configuration", 5.0,
                            "the status line on row 24")
            self.assertFalse(s.shows("37 days"))
            self.assertEqual(s.row(1)[:46], " About   BBS   Colors   Days   Other   Quit   ")
            term.resize(80, 25)
            term.wait_until(lambda: s.row(24) == "\u2500" * 80, 5.0, "the rule back on row 24")
            self.assertEqual(s.row(25)[1:20], "TOVIK Configuration")
            term.send_key("esc")
            term.wait_for("Really Quit? (Y/N)")
            term.send(b"y")
            self.assertEqual(term.wait_exit(10), 0)

    # Every setting through its menu, the budgets on the way, the file after, then tovik.
    def test_every_setting_through_the_menus_and_the_graph_tovik_draws(self):
        self.write_dat(settings_bytes(**LOADED))
        with self.terminal() as term:
            s = Session(term)
            term.wait_for("TOVIK Configuration Program 2.00")
            s.key_hides(" ", "Configuration Program")
            s.settle()

            # Opening and closing a drop-down.
            before = s.settle()
            s.key_shows("D", "37 days")
            s.settle()
            s.key_hides("esc", "37 days")
            self.assertLessEqual(s.settle() - before, 2048, "drop-down open and close")

            # BBS Name, by the lower-case hot key.
            s.key_shows("b", "BBS Name")
            s.key_shows("enter", "BBS Name:")
            s.retype(9, "Night Owl", lambda: s.row(3)[18:28] == "Night Owl ")
            self.assertEqual(color(term.cell(19, 3)), ("blue", True))
            s.key_hides("esc", "BBS Name")

            # Colors: each item through the colour list.
            s.key_shows("C", "Goal line")
            s.key_shows("enter", "Bright Magenta")
            before = s.settle()
            s.key("down", lambda: term.cell(61, 6).bg == "white", "Blue highlighted")
            self.assertLessEqual(s.settle() - before, 120, "one line down in the colour list")
            self.assertEqual(term.cell(61, 5).bg, "blue")
            s.key_hides("enter", "Bright Magenta")  # Graph: Blue
            self.assertEqual(hue(term.cell(6, 21)), "blue")
            goal_row = 12  # goal 20 with the scale 2 is the row numbered 20
            self.assertIn(" Goal: 20 ", s.row(goal_row))
            s.key("down", lambda: "Color for the goal line" in s.row(25), "Goal line")
            s.key_shows("enter", "Bright Magenta")
            term.send_key("down")
            s.key("down", lambda: term.cell(61, 7).bg == "white", "Green highlighted")
            s.key_hides("enter", "Bright Magenta")
            self.assertEqual(hue(term.cell(5, goal_row)), "green")
            s.key("down", lambda: "numbers beside" in s.row(25), "Numbers")
            s.key_shows("enter", "Bright Magenta")
            term.send(b"\x1b[B" * 4)
            s.key("down", lambda: term.cell(61, 10).bg == "white", "Magenta highlighted")
            s.key_hides("enter", "Bright Magenta")
            self.assertEqual(hue(term.cell(3, 5)), "magenta")
            s.key("down", lambda: "edge line" in s.row(25), "Ruler")
            s.key_shows("enter", "Bright Magenta")
            s.key("pgdn", lambda: term.cell(61, 20).bg == "white", "White highlighted")
            s.key_hides("enter", "Bright Magenta")
            ruler = term.cell(4, 5)
            self.assertEqual((ruler.char, color(ruler)), ("\u2502", ("white", True)))
            s.key("down", lambda: "title and BBS" in s.row(25), "Title")
            s.key_shows("enter", "Bright Magenta")
            term.send(b"\x1b[B\x1b[B")
            s.key("down", lambda: term.cell(61, 8).bg == "white", "Cyan highlighted")
            s.key_hides("enter", "Bright Magenta")
            self.assertEqual(hue(term.cell(1, 3)), "cyan")
            s.key("down", lambda: "Color for the date" in s.row(25), "Date")
            s.key_shows("enter", "Bright Magenta")
            term.send(b"\x1b[B\x1b[B\x1b[B")
            s.key("down", lambda: term.cell(61, 9).bg == "white", "Red highlighted")
            s.key_hides("enter", "Bright Magenta")
            self.assertEqual(hue(term.cell(55, 3)), "red")
            s.key_hides("esc", "Goal line")

            # Days, by the arrows along the bar.
            s.key("right", lambda: "days to record" in s.row(25), "Days highlighted")
            s.key_shows("enter", "75 days")
            term.send_key("down")
            s.key("down", lambda: "record 75 days" in s.row(25), "75 days")
            s.key("enter", lambda: term.cell(6, 21).char == BLOCK and
                  term.cell(5, 20).char == " " and term.cell(7, 21).char == SHADE, "75 days")
            s.key_hides("esc", "37 days")

            # Other.
            s.key_shows("o", "Toggle Avatar")
            s.key_shows("enter", "Calls goal:")
            s.retype(2, "100", lambda: " Goal: 100 " in s.row(5))
            s.key("down", lambda: "messages/day" in s.row(25), "MPD Goal")
            s.key_shows("enter", "Messages goal:")
            s.retype(1, "9", s.prompt_closed("Messages goal:"))
            s.key("down", lambda: "TOVIK.A??" in s.row(25), "Output Path")
            s.key_shows("enter", "New output directory:")
            s.retype(0, "out", s.prompt_closed("New output directory:"))
            s.key("down", lambda: "directory for USERS" in s.row(25), "USERS.BBS Path")
            s.key_shows("enter", "New output directory:")
            s.retype(0, "bbs\\", s.prompt_closed("New output directory:"))
            s.key("down", lambda: "log activity" in s.row(25), "Logfile Path")
            s.key_shows("enter", "Log activity to:")
            s.retype(9, "t.log", s.prompt_closed("Log activity to:"))
            s.key("down", lambda: "TOVIK.AVT" in s.row(25), "Toggle Avatar")
            s.key_shows("enter", "AVATAR [ON ]")
            s.key_hides("esc", "Toggle Avatar")

            # What the preview promises, kept for the comparison with tovik's screens.
            preview_goal_row = s.row(5)
            self.assertEqual(preview_goal_row[:19], "102\u2502--- Goal: 100 -")
            self.assertEqual(preview_goal_row[79], " ")

            s.key_shows("esc", "Really Quit? (Y/N)")
            term.send("Y")
            self.assertEqual(term.wait_exit(10), 0)

        changed = dict(LOADED)
        changed.update(bbs_name="Night Owl", bar=1, goal=2, number=5, ruler=15, title=3, date=4,
                       days=2, calls_goal=100, messages_goal=9, output_path="OUT\\",
                       users_path="BBS\\", log_path="T.LOG", avatar=1, redraw=1)
        self.assertEqual(self.read_dat(), settings_bytes(**changed))

        # A missing or silent generator fails here: the graph it draws is half of this test.
        self.assertTrue(TOVIK and os.path.exists(TOVIK), "TOVIK_BIN is not built: %r" % TOVIK)
        self.check_generated_graph()

    def check_generated_graph(self):
        # Every day 7 more calls; today 40 more: the scale is set by the goal (100 // 17 + 1).
        os.makedirs(os.path.join(self.work, "OUT"))
        # The board's own total: what the history counts less the adjust it keeps.
        write_bbs_files(self.work, 1000 + 7 * 79 + 40 - LOADED["call_adjust"],
                        os.path.join(self.work, "BBS"), [5, 6])
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        run = subprocess.run(bbs_fixture.faketime_command("2027-01-15 12:00:00", [], TOVIK, True),
                             cwd=self.work, env=env, capture_output=True, timeout=60)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        out = os.path.join(self.work, "OUT")
        for name in ("TOVIK.ASC", "TOVIK.ANS", "TOVIK.AVT", "TOVIM.ASC", "TOVIM.ANS",
                     "TOVIM.AVT"):
            self.assertTrue(os.path.exists(os.path.join(out, name)), name)
        self.assertTrue(os.path.exists(os.path.join(self.work, "T.LOG")))

        with open(os.path.join(out, "TOVIK.ASC"), "rb") as f:
            asc = f.read()
        title = ("Calls per day for Night Owl".ljust(54) + "Last column is 1/15/2027").encode()
        rows = []
        for i in range(1, 18):
            row = []
            for day in range(1, 76):
                height = 7 if day == 75 else 2
                row.append((b"\xb1" if day % 2 else b"\xdb") if i >= 18 - height else b" ")
            row = bytearray(b"".join(row))
            if i == 1:  # the goal row: 100 lies under the top number 102
                label = b" Goal: 100 "
                row = bytearray(ord("-") if c == 0x20 else c for c in row)
                row[3:3 + len(label)] = label
            line = (b"%3d" % ((18 - i) * 6)) + b"\xb3" + bytes(row)
            rows.append(line.rstrip(b" ") + b"\r\n")
        expected = (b"\x0c" + title + b"\r\n\r\n" + b"".join(rows) + b"   \xc0" + b"\xc4" * 75)
        self.assertEqual(asc, expected)

        # The ANSI screen in a terminal: the colours chosen in the menus.
        import pyte
        screen = pyte.Screen(80, 25)
        stream = pyte.ByteStream(screen)
        with open(os.path.join(out, "TOVIK.ANS"), "rb") as f:
            stream.feed(f.read().decode("cp437").encode("utf-8"))

        def cell(x, y):
            return screen.buffer[y - 1][x - 1]
        self.assertEqual(screen.display[2][:19], "102\u2502--- Goal: 100 -",
                         "the goal row of the preview")
        self.assertEqual(cell(1, 1).fg, "cyan")              # title
        self.assertEqual(cell(55, 1).fg, "red")              # date
        self.assertEqual(cell(1, 3).fg, "magenta")           # numbers
        self.assertEqual((cell(4, 3).fg, cell(4, 3).bold), ("white", True))  # ruler
        self.assertEqual(cell(5, 3).fg, "green")             # goal line
        self.assertEqual(cell(15, 3).fg, "magenta")          # goal label, in the number colour
        self.assertEqual(cell(5, 19).data, SHADE)            # 75 days: shaded, then solid
        self.assertEqual(cell(6, 19).data, BLOCK)
        self.assertEqual(cell(5, 19).fg, "blue")             # bars
        self.assertEqual(cell(79, 13).data, SHADE)           # today, 7 rows high
        self.assertEqual(cell(79, 12).data, " ")

        with open(self.dat, "rb") as f:
            after = f.read()
        self.assertEqual(after[960], 0, "tovik clears RedrawPending")

    # Alt with a letter is Esc and the letter at once, as a terminal sends it or as a quick
    # Esc and letter arrive over a slow link: on the bar and in a drop-down the letter's hot key.
    def test_alt_with_a_letter_on_the_bar_and_in_drop_downs(self):
        original = settings_bytes(**LOADED)
        self.write_dat(original)
        with self.terminal() as term:
            s = Session(term)
            term.wait_for("TOVIK Configuration Program 2.00")
            s.key_hides(" ", "Configuration Program")
            # In one read each: onto Colors from the bar, then from drop-down to drop-down.
            for packet, opened, closed in ((b"\x1bc", "Goal line", None),
                                           (b"\x1bo", "Toggle Avatar", "Goal line"),
                                           (b"\x1bB", "BBS Name", "Toggle Avatar")):
                term.send(packet)
                term.wait_until(lambda: s.shows(opened) and not (closed and s.shows(closed)),
                                5.0, "%r to open %r" % (packet, opened))
            s.key_hides("esc", "BBS Name")
            s.settle()
            # Split across two reads: Esc, read alone, then C while the Esc still waits for
            # what follows: Colors, where the Esc alone would have asked to quit.
            read = term.bytes_read()
            term.send(b"\x1b")
            term.wait_until(lambda: term.bytes_read() > read, 5.0, "the Esc to be read")
            term.send(b"c")
            term.wait_for("Goal line")
            self.assertFalse(s.shows("Really Quit?"))
            s.key_hides("esc", "Goal line")
            s.settle()
            term.send(b"\x1bq")
            term.wait_for("Really Quit? (Y/N)")
            term.send("y")
            self.assertEqual(term.wait_exit(10), 0)
        expected = bytearray(original)
        expected[960] = 1
        self.assertEqual(self.read_dat(), bytes(expected))

    # A cell in black on black still holds its character in the terminal, for copy and paste
    # and for terminals whose colour 0 differs as text and as background.
    def test_black_ruler_keeps_its_characters_in_the_terminal(self):
        self.write_dat(settings_bytes(**dict(LOADED, ruler=0)))
        for term_type in ("xterm-256color", "xterm", "screen", "linux"):
            with self.subTest(term_type), Terminal([TOVIKCFG], cwd=self.work,
                                                   term=term_type) as term:
                term.wait_for("TOVIK Configuration Program 2.00")
                term.wait_until(lambda: ruler_shown(term.screen_text()), 5.0,
                                "the ruler's characters")
                for x, y in ((4, 5), (4, 21), (4, 22), (5, 22), (79, 22)):
                    cell = term.cell(x, y)
                    self.assertEqual((cell.fg, cell.bg), ("black", "black"), (x, y))
                self.assertNotIn("wrong size", term.output().decode("utf-8", "replace"))

    def test_a_run_while_the_sysop_edits_keeps_its_new_day(self):
        # The sysop has the program open when the nightly event runs tovik on a new day; the
        # sysop then changes the bar colour and quits with Y.
        self.write_dat(settings_bytes(**LOADED))  # last run 1 December
        write_bbs_files(self.work, 1000 + 7 * 79 + 40 - LOADED["call_adjust"], self.work, [5, 6])
        env = dict(os.environ)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        with self.terminal() as term:
            s = Session(term)
            term.wait_for("TOVIK Configuration Program 2.00")
            s.key_hides(" ", "Configuration Program")
            run = subprocess.run(bbs_fixture.faketime_command("2026-12-02 00:05:00", [], TOVIK),
                                 cwd=self.work, env=env, capture_output=True, timeout=60)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            after_run = self.read_dat()
            self.assertEqual(struct.unpack_from("<3H", after_run, 650), (2026, 12, 2))

            s.key_shows("C", "Goal line")
            s.key_shows("enter", "Bright Magenta")
            s.key("down", lambda: term.cell(61, 6).bg == "white", "Blue highlighted")
            s.key_hides("enter", "Bright Magenta")
            s.key_hides("esc", "Goal line")
            s.key_shows("esc", "Really Quit? (Y/N)")
            term.send("Y")
            self.assertEqual(term.wait_exit(10), 0)

        saved = self.read_dat()
        self.assertEqual(struct.unpack_from("<3H", saved, 650), (2026, 12, 2), "the new day")
        self.assertEqual(list(struct.unpack_from("<80i", saved, 6))[78:],
                         [1000 + 7 * 79, 1000 + 7 * 79 + 40])
        self.assertEqual(saved[660], 1, "the bar colour the sysop chose")
        expected = bytearray(after_run)
        expected[660] = 1
        expected[960] = 1
        self.assertEqual(saved, bytes(expected), "all else as the run left it")

    def test_wrong_size_file_ends_with_the_message_before_the_screen(self):
        bad = bytes(range(256)) * 4
        self.write_dat(bad)
        with self.terminal() as term:
            self.assertEqual(term.wait_exit(10), 0)
            term.wait_until(lambda: b"wrong size!" in term.output(), 3.0, "the message")
            output = term.output()
            self.assertIn(b"\a** TOVIK.DAT is the wrong size!", output)
            self.assertNotIn(b"\x1b[?1049h", output, "the terminal was never taken over")
            self.assertTrue(any("** TOVIK.DAT is the wrong size!" in row
                                for row in term.screen_text()))
        self.assertEqual(self.read_dat(), bad)

    def test_missing_file_is_created_and_saved_on_quit(self):
        with self.terminal() as term:
            s = Session(term)
            term.wait_for("TOVIK Configuration Program 2.00")
            s.key_hides("enter", "Configuration Program")
            s.key_shows("esc", "Really Quit?")
            term.send("y")
            self.assertEqual(term.wait_exit(10), 0)
        data = self.read_dat()
        self.assertEqual(len(data), 1536)
        self.assertEqual(data[:6], bytes([0xC8, 0, 0x23, 0, 0, 0]))
        self.assertEqual(data[892:902], b"\x09TOVIK.LOG")
        self.assertEqual(data[960], 1)

    def test_ctrl_c_and_a_closed_terminal_save_nothing(self):
        original = settings_bytes(**LOADED)
        # A hang-up leaves no terminal to give back; the others restore it.
        for name, stop, code, restores in (
                ("Ctrl-C", lambda t: t.send_key("ctrl-c"), 130, True),
                ("hang-up", lambda t: t.kill(signal.SIGHUP), 129, False),
                ("SIGTERM", lambda t: t.kill(signal.SIGTERM), 143, True)):
            with self.subTest(name):
                self.write_dat(original)
                with self.terminal() as term:
                    s = Session(term)
                    term.wait_for("TOVIK Configuration Program 2.00")
                    s.key_hides(" ", "Configuration Program")
                    s.key_shows("o", "Toggle Avatar")
                    term.send_key("pgdn")
                    s.key_shows("enter", "AVATAR [ON ]")
                    s.settle()
                    stop(term)
                    self.assertEqual(term.wait_exit(10), code)
                    if restores:  # the last bytes may still be on their way from the pty
                        term.wait_until(lambda: b"\x1b[?1049l" in term.output(), 3.0,
                                        "the terminal to be given back")
                self.assertEqual(self.read_dat(), original)

    def test_failed_save_ends_with_the_error_after_the_terminal_is_back(self):
        self.write_dat(settings_bytes(**LOADED))
        with self.terminal() as term:
            s = Session(term)
            term.wait_for("TOVIK Configuration Program 2.00")
            s.key_hides(" ", "Configuration Program")
            s.key_shows("esc", "Really Quit? (Y/N)")
            # A directory in its place: TOVIK.DAT cannot be replaced.
            os.remove(self.dat)
            os.mkdir(self.dat)
            with open(os.path.join(self.dat, "KEEP"), "wb") as f:
                f.write(b"x")
            term.send("y")
            code = term.wait_exit(10)
            self.assertNotIn(code, (0, 1))
            term.wait_until(lambda: b"*** Error" in term.output(), 3.0, "the report")
            output = term.output()
            report = output[output.index(b"*** Error"):].split(b"\n")[0]
            self.assertTrue(report.startswith(b"*** Error %d" % code), report)
            self.assertIn(b"TOVIK.DAT", report)
            self.assertLess(output.rindex(b"\x1b[?1049l"), output.index(b"*** Error"),
                            "the report comes after the terminal is given back")
        self.assertTrue(os.path.isdir(self.dat))

    # -- the board's lock, held here as another node's program would hold it -----------------

    def hold_board(self):
        """Takes the board's lock as any node does: a record lock on TOVIK.LCK's first byte.
        Returns the release."""
        fd = os.open(os.path.join(self.work, "TOVIK.LCK"), os.O_RDWR | os.O_CREAT, 0o666)
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
        released = []

        def release():
            if not released:
                os.close(fd)
                released.append(True)
        self.addCleanup(release)
        return release

    def edit_avatar(self, term):
        s = Session(term)
        term.wait_for("TOVIK Configuration Program 2.00")
        s.key_hides(" ", "Configuration Program")
        s.key_shows("o", "Toggle Avatar")
        term.send_key("pgdn")
        s.key_shows("enter", "AVATAR [ON ]")
        s.key_hides("esc", "Toggle Avatar")
        return s

    # Quit with the board held by another program: the program waits in the open and saves
    # nothing until the lock is let go; stopped with Esc, it keeps the edits and asks.
    def test_quit_while_another_program_has_the_board_waits_and_loses_no_edit(self):
        original = settings_bytes(**LOADED)
        saved = bytearray(original)
        saved[699] = 1  # AVATAR on
        saved[960] = 1
        for answer in ("N", "Y"):
            with self.subTest(answer):
                self.write_dat(original)
                with self.terminal() as term:
                    s = self.edit_avatar(term)
                    release = self.hold_board()
                    s.key_shows("esc", "Really Quit? (Y/N)")
                    term.send("y")
                    waiting = "Another program has the board."
                    term.wait_until(lambda: term.proc.poll() is not None or
                                    any(waiting in row for row in term.screen_now()), 5.0,
                                    "the wait window or the end")
                    self.assertEqual(self.read_dat(), original, "saved under another's lock")
                    term.wait_for_now("Waiting for it: 1 s", 10.0)
                    self.assertEqual(self.read_dat(), original, "nothing saved while it waits")
                    term.send_key("esc")
                    term.wait_for("Leave without saving? (Y/N)")
                    self.assertTrue(s.shows("Waiting stopped: nothing is saved."))
                    self.assertEqual(self.read_dat(), original)
                    if answer == "Y":
                        term.send("y")
                        self.assertEqual(term.wait_exit(10), 0)
                        self.assertEqual(self.read_dat(), original, "left without saving")
                        continue
                    s.key_hides("n", "Leave without saving?")
                    self.assertTrue(s.shows("AVATAR [ON ]"), "the edit is still there")
                    # Quit again with the board still held, then let go during the wait.
                    s.key_shows("esc", "Really Quit? (Y/N)")
                    term.send("y")
                    term.wait_for_now("Another program has the board.", 5.0)
                    self.assertEqual(self.read_dat(), original)
                    release()
                    self.assertEqual(term.wait_exit(10), 0)
                self.assertEqual(self.read_dat(), bytes(saved))

    def test_a_save_whose_wait_runs_out_keeps_the_edits(self):
        original = settings_bytes(**LOADED)
        self.write_dat(original)
        with self.terminal() as term:
            s = self.edit_avatar(term)
            release = self.hold_board()
            s.key_shows("esc", "Really Quit? (Y/N)")
            term.send("y")
            term.wait_for_now("Another program has the board.", 5.0)
            term.wait_for_now("The board stayed busy: not saved.", 60.0)
            self.assertTrue(s.shows("Leave without saving? (Y/N)"))
            self.assertEqual(self.read_dat(), original)
            s.key_hides("esc", "Leave without saving?")
            self.assertTrue(s.shows("AVATAR [ON ]"))
            release()
            s.key_shows("esc", "Really Quit? (Y/N)")
            term.send("y")
            self.assertEqual(term.wait_exit(10), 0)
        self.assertEqual(self.read_dat()[699], 1)

    # At start the load waits in the open too; Esc there ends the program with error 33 once
    # the terminal is back, and nothing is written.
    def test_the_load_waits_for_the_board_in_the_open(self):
        original = settings_bytes(**LOADED)
        for stop in (False, True):
            with self.subTest(stop=stop):
                self.write_dat(original)
                release = self.hold_board()
                with self.terminal() as term:
                    term.wait_for_now("Another program has the board.", 5.0)
                    if stop:
                        term.send_key("esc")
                        self.assertEqual(term.wait_exit(10), 33)
                        term.wait_until(lambda: b"*** Error 33" in term.output(), 3.0, "report")
                        self.assertIn(b"*** Error 33 (lock violation) locking TOVIK.DAT",
                                      term.output())
                        release()
                        continue
                    release()
                    term.wait_for("TOVIK Configuration Program 2.00", 10.0)
                    s = Session(term)
                    s.key_hides(" ", "Configuration Program")
                    s.key_shows("esc", "Really Quit? (Y/N)")
                    term.send("y")
                    self.assertEqual(term.wait_exit(10), 0)
                self.assertEqual(self.read_dat()[:960], original[:960])

    # A TOVIK.LCK that is no file to lock ends the program before its screen, with the report
    # and its number, and nothing is written.
    def test_a_lock_file_that_is_no_file_ends_it_before_its_screen(self):
        original = settings_bytes(**LOADED)
        self.write_dat(original)
        os.mkdir(os.path.join(self.work, "TOVIK.LCK"))  # no file to open for the lock
        with Terminal([TOVIKCFG], cwd=self.work) as term:
            self.assertEqual(term.wait_exit(10), 5)
            term.wait_until(lambda: b"*** Error 5" in term.output(), 3.0, "report")
            self.assertIn(b"*** Error 5 (access denied) opening TOVIK.LCK", term.output())
            self.assertNotIn(b"Configuration Program", term.output())
        self.assertEqual(self.read_dat(), original)
        self.assertEqual(sorted(os.listdir(self.work)), ["TOVIK.DAT", "TOVIK.LCK"])

    # The menus need a cursor that can be placed and a screen that can be cleared; a terminal
    # without either is refused as an unknown one is, before anything is read, written or sent.
    def test_terminal_that_cannot_place_the_cursor_or_clear_is_refused(self):
        terminfo = tempfile.mkdtemp(prefix="tovikcfg-terminfo-")
        self.addCleanup(shutil.rmtree, terminfo, True)
        source = os.path.join(terminfo, "limited.src")
        with open(source, "w") as f:
            f.write("tovik-nocup|xterm without cursor addressing,\n\tcup@, use=xterm,\n"
                    "tovik-noclear|xterm without clearing,\n\tclear@, use=xterm,\n")
        subprocess.run(["tic", "-o", terminfo, source], check=True, capture_output=True)
        original = settings_bytes(**LOADED)
        cases = [("dumb", "cannot place the cursor"),
                 ("tovik-nocup", "cannot place the cursor"),
                 ("tovik-noclear", "cannot clear the screen"),
                 ("no-such-terminal", "is unknown")]
        for term_type, reason in cases:
            for existing in (None, original):
                with self.subTest(term_type, file=existing is not None):
                    if existing is None:
                        if os.path.exists(self.dat):
                            os.remove(self.dat)
                    else:
                        self.write_dat(existing)
                    env = dict(os.environ, TERMINFO=terminfo)
                    with Terminal([TOVIKCFG], cwd=self.work, env=env, term=term_type) as term:
                        self.assertEqual(term.wait_exit(10), 1)
                        message = ('tovikcfg needs a terminal: the terminal type "%s" %s'
                                   % (term_type, reason))
                        self.assertEqual(term.output().decode().strip(), message)
                        self.assertEqual(term.tty_attrs(), term.tty_attrs_at_start)
                    if existing is None:
                        self.assertFalse(os.path.exists(self.dat))
                    else:
                        self.assertEqual(self.read_dat(), existing)

    def test_without_a_terminal_it_says_so(self):
        r = subprocess.run([TOVIKCFG], cwd=self.work, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=20)
        self.assertNotEqual(r.returncode, 0)
        self.assertEqual(r.stderr.decode().strip(),
                         "tovikcfg needs a terminal: standard input is not a terminal")
        self.assertFalse(os.path.exists(self.dat))


TMUX_SERVERS = itertools.count()


@unittest.skipUnless(TOVIKCFG and os.path.exists(TOVIKCFG), "TOVIKCFG_BIN is not built")
@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class TovikcfgInTmuxTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="tovikcfg-tmux-")
        # A server of its own for each test (the last test's may still be shutting down), its
        # socket in the test's directory, so that none is left in tmux's own.
        self.socket = os.path.join(self.work, "tmux-%d" % next(TMUX_SERVERS))

    def tearDown(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
        shutil.rmtree(self.work, ignore_errors=True)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-u", "-S", self.socket, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, timeout=20)

    def capture(self, escapes=False):
        r = self.tmux("capture-pane", "-p", "-t", "cfg", *(["-e"] if escapes else []))
        return r.stdout

    def wait_for(self, predicate, what, timeout=10.0):
        deadline = time.monotonic() + timeout
        while not predicate():
            if time.monotonic() > deadline:
                self.fail("timed out waiting for %s; the pane:\n%s" % (what, self.capture()))
            time.sleep(0.05)

    def send(self, *keys):
        self.tmux("send-keys", "-t", "cfg", *keys)

    def start(self, settings):
        with open(os.path.join(self.work, "TOVIK.DAT"), "wb") as f:
            f.write(settings)
        r = self.tmux("new-session", "-d", "-s", "cfg", "-x", "80", "-y", "25", "-c", self.work,
                      shlex.quote(TOVIKCFG))
        self.assertEqual(r.returncode, 0, r.stderr)

    def test_black_ruler_is_in_the_pane(self):
        self.start(settings_bytes(**dict(LOADED, ruler=0)))
        self.wait_for(lambda: "TOVIK Configuration Program 2.00" in self.capture(), "About")
        self.wait_for(lambda: ruler_shown(self.capture().splitlines()), "the ruler's characters")

    def test_toggle_avatar_and_days_in_tmux(self):
        with open(os.path.join(self.work, "TOVIK.DAT"), "wb") as f:
            f.write(settings_bytes(**LOADED))
        rc_file = os.path.join(self.work, "rc")
        command = "%s; echo $? > %s" % (shlex.quote(TOVIKCFG), shlex.quote(rc_file))
        r = self.tmux("new-session", "-d", "-s", "cfg", "-x", "80", "-y", "25", "-c", self.work,
                      command)
        self.assertEqual(r.returncode, 0, r.stderr)
        # The About window in colour escapes: its text on blue.
        self.wait_for(lambda: "Configuration Program 2.00" in self.capture(escapes=True) and
                      re.search("\x1b\\[[0-9;]*(34|44)[0-9;]*m", self.capture(escapes=True)),
                      "the About window on blue")
        self.send("Space")
        self.wait_for(lambda: "Configuration Program" not in self.capture(), "About closed")
        self.send("O")
        self.wait_for(lambda: "Toggle Avatar" in self.capture(), "Other")
        self.send("PageDown")
        self.wait_for(lambda: "creation of TOVIK.AVT" in self.capture(), "Toggle Avatar")
        self.send("Enter")
        self.wait_for(lambda: "AVATAR [ON ]" in self.capture(), "AVATAR on")
        self.send("Left")  # to Days, which opens at once
        self.wait_for(lambda: "37 days" in self.capture(), "Days")
        self.send("Down", "Enter")
        self.wait_for(lambda: self.capture().splitlines()[20][:8] == "  2\u2502\u2590\u2588\u2590\u2588",
                      "37 days drawn")
        self.send("Escape")
        self.wait_for(lambda: "37 days" not in self.capture(), "Days closed")
        self.send("Escape")
        self.wait_for(lambda: "Really Quit? (Y/N)" in self.capture(), "Really Quit")
        self.send("y")
        def exit_code():
            if not os.path.exists(rc_file):
                return ""
            with open(rc_file) as f:
                return f.read().strip()
        self.wait_for(exit_code, "the program to end")
        self.assertEqual(exit_code(), "0")
        changed = dict(LOADED)
        changed.update(avatar=1, days=1, redraw=1)
        with open(os.path.join(self.work, "TOVIK.DAT"), "rb") as f:
            self.assertEqual(f.read(), settings_bytes(**changed))


if __name__ == "__main__":
    skipping_main.main(verbosity=2)
