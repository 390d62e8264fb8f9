"""The console on a real terminal: console_demo in a pseudo-terminal, read through pyte.

The demo (tests/tools/console_demo.cpp) reports every key and, after each drawing step, the
bytes sent so far; on request it dumps its cell array, which the emulator's screen must
show exactly.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_terminal import Terminal  # noqa: E402
import skipping_main  # noqa: E402

BUILD_DIR = os.environ.get("TOVIK_BUILD_DIR", "")
DEMO = os.path.abspath(os.path.join(BUILD_DIR, "tests", "console_demo"))
TIMEOUT = 15.0  # generous: the suite also runs under the sanitizers

PC_COLORS = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]


class Demo:
    """console_demo in a Terminal, with its report file."""

    def __init__(self, test, term="xterm-256color", cols=80, rows=25, wrap=None):
        self.dir = tempfile.TemporaryDirectory()
        self.report = os.path.join(self.dir.name, "report.txt")
        open(self.report, "w").close()
        self.attrs_before = None
        command = [DEMO, "--report", self.report]
        if wrap:
            command = wrap(command)
        self.term = Terminal(command, cwd=self.dir.name, term=term, cols=cols, rows=rows)
        self.attrs_before = self.term.tty_attrs_at_start
        test.addCleanup(self.close)
        # The demo reports its first byte count once it has taken the terminal over.
        self.wait_lines(lambda lines: any(l.startswith("counts") for l in lines), "the start")
        self.counts = "counts yes" in self.lines()
        self.term.wait_until(lambda: self.term.bytes_received >= self.bytes_counted(), TIMEOUT,
                             "the first screen")
        # What came before the demo's first count (its line printed before the screen).
        self.offset = self.term.bytes_received - self.bytes_counted()

    def close(self):
        self.term.close()
        self.dir.cleanup()

    def lines(self):
        with open(self.report) as f:
            return f.read().splitlines()

    def wait_lines(self, predicate, what):
        self.term.wait_until(lambda: predicate(self.lines()), TIMEOUT, what)

    def step(self, key):
        """Sends an acting key; returns (bytes the demo counted, bytes the pty got)."""
        ready = self.lines().count("ready")
        counted_before = self.bytes_counted()
        received_before = self.term.bytes_received
        self.term.send(key)
        self.wait_lines(lambda lines: lines.count("ready") > ready, "step %r" % key)
        counted = self.bytes_counted() - counted_before
        if self.counts:
            self.term.wait_until(
                lambda: self.term.bytes_received - self.offset >= self.bytes_counted(), TIMEOUT,
                "the bytes of step %r" % key)
        else:
            # No count from the machine: what the pty got is the measure.
            counted = self.term.bytes_received - received_before
        return counted, self.term.bytes_received - received_before

    def bytes_counted(self):
        values = [int(l.split()[1]) for l in self.lines() if l.startswith("bytes ")]
        return values[-1] if values else 0

    def keys(self):
        return [l[4:] for l in self.lines() if l.startswith("key ")]

    def cells(self):
        """The demo's cell array: 25 rows of 80 (character, attribute)."""
        dumps = self.lines().count("cells")
        self.step("d")
        lines = self.lines()
        start = [i for i, l in enumerate(lines) if l == "cells"][dumps] + 1
        rows = []
        for line in lines[start:start + 25]:
            rows.append([(chr(int(u, 16)), int(a, 16))
                         for u, a in (item.split(":") for item in line.split())])
        return rows


def expected_cell(char, attr, colors):
    """What pyte should show for a cell: (char, fg, bg, bold, blink, reverse); None where
    anything goes. colors is 16, 8 (the same: bright shows as bold) or 0."""
    fg, bg, blink = attr & 15, (attr >> 4) & 7, bool(attr & 0x80)
    if colors == 0:
        invisible = (fg & 7) == 0 and bg == 0
        return (" " if invisible else char, None, None, fg >= 8, blink, bg != 0)
    # Black on black too keeps its character: the terminal holds what the screen holds.
    return (char, PC_COLORS[fg & 7], PC_COLORS[bg], fg >= 8, blink, False)


class ConsolePtyTest(unittest.TestCase):
    def assert_screen_shows(self, demo, colors=16):
        cells = demo.cells()
        faults = []
        for y, row in enumerate(cells, start=1):
            for x, (char, attr) in enumerate(row, start=1):
                want = expected_cell(char, attr, colors)
                c = demo.term.cell(x, y)
                got = tuple(None if w is None else g for w, g in
                            zip(want, (c.char, c.fg, c.bg, c.bold, c.blink, c.reverse)))
                if got != want:
                    faults.append("(%d,%d) attr %02X: want %r, shown %r" % (x, y, attr, want, got))
        self.assertEqual(faults[:10], [], "%d cells differ; the screen:\n%s"
                         % (len(faults), demo.term.dump()))

    def assert_terminal_given_back(self, demo):
        out = demo.term.output()
        self.assertIn(b"\x1b[?1049l", out[out.rindex(b"\x1b[?1049h"):], "the main screen is back")
        hidden, shown = out.rfind(b"\x1b[?25l"), out.rfind(b"\x1b[?25h")
        self.assertTrue(hidden < shown, "the cursor is shown again")
        self.assertIn(b"\x1b[m", out[out.rindex(b"\x1b[?1049h"):], "colours reset")
        after = demo.term.tty_attrs()
        before = demo.attrs_before
        for i, name in enumerate(["iflag", "oflag", "cflag", "lflag"]):
            self.assertEqual(after[i], before[i], "termios %s restored" % name)
        self.assertEqual(after[6][termios.VMIN], before[6][termios.VMIN])
        self.assertTrue(after[3] & termios.ICANON and after[3] & termios.ECHO, "cooked mode")

    def test_screen_shows_the_cell_array_in_16_colors(self):
        demo = Demo(self)
        demo.step("w")
        self.assert_screen_shows(demo)
        x, y, hidden = demo.term.cursor()
        self.assertEqual((x, y, hidden), (22, 20, False))
        demo.step("f")
        self.assert_screen_shows(demo)
        out = demo.term.output()
        self.assertIn(b"before the screen", out.split(b"\x1b[?1049h")[0])
        self.assertTrue(re.search(rb"\x1b\[9[0-7]m", out), "bright colours as colours 90-97")
        self.assertFalse(re.search(rb"\x1b\[(?:[0-9]*;)*1(?:;[0-9]*)*m", out), "not as bold")

    def test_screen_shows_the_cell_array_in_8_colors(self):
        demo = Demo(self, term="xterm")
        demo.step("w")
        self.assert_screen_shows(demo, colors=8)
        demo.step("f")
        self.assert_screen_shows(demo, colors=8)
        out = demo.term.output()
        self.assertFalse(re.search(rb"\x1b\[9[0-7]m", out), "not as colours 90-97")
        self.assertTrue(re.search(rb"\x1b\[0;1m", out), "bright as bold")

    def test_screen_shows_the_cell_array_under_tmux_screen_and_linux_descriptions(self):
        for term, colors in [("tmux-256color", 16), ("screen-256color", 16), ("screen", 8),
                              ("linux", 8)]:
            with self.subTest(term):
                demo = Demo(self, term=term)
                demo.step("w")
                self.assert_screen_shows(demo, colors=colors)
                demo.step("f")
                self.assert_screen_shows(demo, colors=colors)
                demo.term.send("q")
                self.assertEqual(demo.term.wait_exit(TIMEOUT), 0)

    def test_terminal_without_colors_is_video_mode_7(self):
        demo = Demo(self, term="vt100")
        self.assertIn("video 7", demo.lines())
        demo.step("w")
        self.assert_screen_shows(demo, colors=0)

    def test_cursor_shapes(self):
        demo = Demo(self)
        demo.step("h")
        self.assertTrue(demo.term.cursor()[2], "hidden")
        out = demo.term.bytes_received
        demo.step("b")
        self.assertFalse(demo.term.cursor()[2])
        self.assertIn(b"\x1b[?12;25h", demo.term.output()[out:], "very visible (cvvis)")
        demo.step("u")
        self.assertFalse(demo.term.cursor()[2])

    def test_budgets(self):
        demo = Demo(self)
        counted, received = demo.step("n")
        self.assertEqual((counted, received), (0, 0), "nothing changed, nothing sent")
        counted, received = demo.step("f")
        self.assertEqual(counted, received)
        self.assertLessEqual(received, 12 * 1024, "a full screen from blank")
        demo.step("c")
        for _ in range(3):
            counted, received = demo.step("l")
            self.assertEqual(counted, received)
            self.assertGreater(received, 14)
            self.assertLessEqual(received, 120, "one 14-cell line in new colours")
        self.assertEqual(demo.step("n"), (0, 0))

    def test_keys_in_the_forms_terminals_send(self):
        demo = Demo(self)
        cases = [
            ("xterm arrows", b"\x1b[A\x1b[B\x1b[C\x1b[D", ["0 72", "0 80", "0 77", "0 75"]),
            ("application arrows", b"\x1bOA\x1bOD", ["0 72", "0 75"]),
            ("xterm Home End", b"\x1b[H\x1b[F\x1bOH\x1bOF", ["0 71", "0 79"] * 2),
            ("Linux, tmux, screen", b"\x1b[1~\x1b[4~\x1b[2~\x1b[3~", ["0 71", "0 79", "0 82", "0 83"]),
            ("rxvt Home End", b"\x1b[7~\x1b[8~", ["0 71", "0 79"]),
            ("PgUp PgDn", b"\x1b[5~\x1b[6~", ["0 73", "0 81"]),
            ("Enter, Backspace", b"\r\x7f\n\x08", ["13", "8", "13", "8"]),
            ("UTF-8", "ä█─€x".encode(), ["132", "219", "196", "120"]),
            ("split sequence", [b"\x1b[", b"6~"], ["0 81"]),
            ("lone Esc", b"\x1b", ["27"]),
        ]
        for name, data, want in cases:
            with self.subTest(name):
                before = len(demo.keys())
                for piece in data if isinstance(data, list) else [data]:
                    demo.term.send(piece)
                demo.term.settle()  # a lone Esc taken alone, not joined to the marker
                demo.step("n")  # a marker: every key before it has been read
                self.assertEqual(demo.keys()[before:-1], want)

    def test_lone_esc_comes_after_a_short_delay(self):
        demo = Demo(self)
        before = len(demo.keys())
        start = time.monotonic()
        demo.term.send(b"\x1b")
        # The report alone is watched here: waiting for the program to be at rest would be
        # part of the time measured.
        while len(demo.keys()) == before and time.monotonic() - start < TIMEOUT:
            time.sleep(0.005)
        elapsed = time.monotonic() - start
        self.assertEqual(demo.keys()[before:], ["27"])
        self.assertLess(elapsed, 0.9, "not the full second of the curses escape delay")

    def test_gives_the_terminal_back(self):
        ways = [
            ("quit", lambda t: t.send("q"), 0),
            ("SIGTERM", lambda t: t.kill(signal.SIGTERM), 143),
            ("SIGHUP", lambda t: t.kill(signal.SIGHUP), 129),
            ("SIGINT", lambda t: t.kill(signal.SIGINT), 130),
            ("SIGQUIT", lambda t: t.kill(signal.SIGQUIT), 131),
            ("SIGUSR1", lambda t: t.kill(signal.SIGUSR1), 138),
            ("SIGALRM", lambda t: t.kill(signal.SIGALRM), 142),
            ("Ctrl-C", lambda t: t.send_key("ctrl-c"), 130),
        ]
        for name, end, code in ways:
            with self.subTest(name):
                demo = Demo(self)
                demo.step("w")
                demo.step("h")
                end(demo.term)
                self.assertEqual(demo.term.wait_exit(TIMEOUT), code)
                self.assert_terminal_given_back(demo)

    def test_resize_and_a_terminal_too_small(self):
        demo = Demo(self)
        demo.step("w")
        demo.term.resize(70, 20)
        demo.term.wait_for("needs at least 80 x 25", TIMEOUT)
        keys = len(demo.keys())
        demo.term.send("zz")
        demo.term.settle()  # the keys have been read
        self.assertEqual(len(demo.keys()), keys, "keys at the notice are not acted on")
        demo.term.resize(80, 25)
        demo.term.wait_for("cursor here:", TIMEOUT)
        self.assert_screen_shows(demo)
        demo.term.resize(100, 30)
        self.assert_screen_shows(demo)

    def test_ctrl_z_suspends_and_resume_repaints(self):
        # A shell with job control runs the demo, so that it can be stopped and continued.
        script = 'set -m; "$@"; echo "stopped with $?"; read answer; fg; echo "ended with $?"'
        demo = Demo(self, wrap=lambda argv: ["/bin/bash", "--norc", "--noprofile", "-c",
                                             script, "bash"] + argv)
        demo.step("w")
        demo.term.send_key("ctrl-z")
        demo.term.wait_for("stopped with 148", TIMEOUT)
        self.assert_terminal_given_back(demo)
        demo.term.send("\r")  # the shell's read needs cooked mode, then fg continues the demo
        demo.term.wait_until(lambda: not any("stopped with" in r for r in demo.term.screen_text()),
                             TIMEOUT, "the repaint after the resume")
        self.assert_screen_shows(demo)
        demo.term.send("q")
        demo.term.wait_for("ended with 0", TIMEOUT)

    def test_needs_a_terminal(self):
        result = subprocess.run([DEMO], stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=TIMEOUT)
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr.decode().strip(),
                         "console_demo needs a terminal: standard input is not a terminal")
        master, slave = os.openpty()
        try:
            result = subprocess.run([DEMO], stdin=slave, capture_output=True, timeout=TIMEOUT)
        finally:
            os.close(master)
            os.close(slave)
        self.assertEqual(result.stderr.decode().strip(),
                         "console_demo needs a terminal: standard output is not a terminal")
        env = dict(os.environ, TERM="no-such-terminal")
        with Terminal([DEMO], env=env, term="no-such-terminal") as term:
            self.assertEqual(term.wait_exit(TIMEOUT), 2)
            term.wait_for('the terminal type "no-such-terminal" is unknown', TIMEOUT)


if __name__ == "__main__":
    if not os.path.exists(DEMO):
        sys.exit("console_demo not found: set TOVIK_BUILD_DIR (looked for %s)" % DEMO)
    skipping_main.main(verbosity=2)
