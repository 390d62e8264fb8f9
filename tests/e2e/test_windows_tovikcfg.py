"""tovikcfg built for Windows, under Wine in a pseudo-terminal, against tovikcfg built for Linux.

Wine's console turns the program's cell grid into terminal output, which pyte reads as it reads
the Linux program's. The same keys go to both programs, each key waiting for its effect on the
screen; at the first screen, a drop-down, a colour list and a prompt the two screens must show
the same characters in the same colours, and after Quit with Y both TOVIK.DAT files must be
byte for byte the same. Ctrl-C ends both without saving, with the same exit code, and both
refuse to run without a terminal with the same message and exit code."""

import fcntl
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_terminal import Terminal  # noqa: E402
import skipping_main  # noqa: E402

SOURCE = os.environ.get("TOVIK_SOURCE_DIR", "")
WINDOWS_TOVIKCFG = os.environ.get("TOVIKCFG_BIN", "")
LINUX_BUILD = os.environ.get("TOVIK_LINUX_BUILD_DIR", "")
LINUX_TOVIKCFG = os.path.join(LINUX_BUILD, "config", "tovikcfg")
MAKE_BBS = os.path.join(LINUX_BUILD, "tests", "make_bbs")
WINE_RUN = os.path.join(SOURCE, "scripts", "wine_run.sh")
WAIT = 15.0  # a busy machine; every wait ends as soon as its screen is there


def shows(term, text):
    return any(text in row for row in term.screen_text())


def hides(text):
    return lambda term: not shows(term, text)


def showing(text):
    return lambda term: shows(term, text)


# (keys sent, the screen that answers them, a name when the screens are compared there).
SCRIPT = [
    (b"", showing("TOVIK Configuration Program 2.00"), "the first screen"),
    (b" ", hides("Configuration Program"), None),
    (b"D", showing("37 days"), "the Days drop-down"),
    (b"\x1b", hides("37 days"), None),
    (b"C", showing("Goal line"), None),
    (b"\r", showing("Bright Magenta"), "the colour list"),
    (b"\x1b[B", lambda term: term.cell(61, 6).bg == "white", "a colour chosen"),
    (b"\r", hides("Bright Magenta"), None),
    (b"\x1b", hides("Goal line"), None),
    (b"c", showing("Goal line"), None),
    (b"\x1bd", lambda term: shows(term, "37 days") and not shows(term, "Goal line"),
     "Days opened by Alt+D from the Colors drop-down"),
    (b"\x1b", hides("37 days"), None),
    (b"b", showing("BBS Name"), None),
    (b"\r", showing("BBS Name:"), "the prompt"),
    (b"\x7f" * 20 + b"Night Owl", showing("Night Owl"), "the prompt retyped"),
    (b"\r", hides("BBS Name:"), None),
    (b"\x1b", hides("BBS Name"), None),
    (b"\x1b", showing("Really Quit? (Y/N)"), "Really Quit"),
]


def cells(term, rows=25):
    """(character, colour, background, bright) of every cell. The terminal's own colours are
    the PC's grey on black: one program may ask for them by name, the other by default."""
    def cell(x, y):
        c = term.cell(x, y)
        return (c.char, "white" if c.fg == "default" else c.fg,
                "black" if c.bg == "default" else c.bg, c.bold)
    return [[cell(x, y) for x in range(1, 81)] for y in range(1, rows + 1)]


def same_cell(linux, windows):
    if linux == windows:
        return True
    # Wine 8's console sends grey text on a background as SGR 0 alone, and then takes the
    # terminal's background for the one it meant: after such a cell the terminal shows black
    # where the program wrote a background. Characters and text colours must still agree.
    return windows[2] == "black" and (linux[0], linux[1], linux[3]) == (
        windows[0], windows[1], windows[3])


def differences(expected, got):
    """The cells that differ, for a short message (a whole screen's diff takes for ever)."""
    return [((x + 1, y + 1), expected[y][x], got[y][x])
            for y in range(len(expected)) for x in range(80)
            if not same_cell(expected[y][x], got[y][x])]


class WindowsMatchesLinux(unittest.TestCase):
    def setUp(self):
        for path, what in ((WINDOWS_TOVIKCFG, "tovikcfg.exe"),
                           (LINUX_TOVIKCFG, "the Linux tovikcfg"), (MAKE_BBS, "make_bbs")):
            if not os.path.isfile(path):
                self.fail(f"{what} is missing at {path!r}: build the default preset first")

    def work(self):
        path = tempfile.mkdtemp(prefix="tovikcfg-win-")
        self.addCleanup(shutil.rmtree, path, True)
        subprocess.run([MAKE_BBS, path, "--sysinfo", "100", "--users", "2", "--dat"], check=True,
                       timeout=60)
        return path

    # Each host's program, sent the same bytes: a lone ESC is the Esc key on both.
    def programs(self):
        return (("Linux", [LINUX_TOVIKCFG]), ("Windows", [WINE_RUN, WINDOWS_TOVIKCFG]))

    def play(self, argv, directory, script, end, rows=25):
        """Runs the script; returns the screens at its named steps and the exit code."""
        screens = {}
        with Terminal(argv, cwd=directory, rows=rows) as term:
            for keys, answered, name in script:
                if keys == b"\x1b":
                    term.send(keys)
                    term.settle()  # the Esc alone, not the start of a sequence
                elif keys:
                    term.send(keys)
                term.wait_until(lambda: answered(term), WAIT, name or repr(keys))
                if name:
                    term.settle()
                    screens[name] = (term.screen_text(), cells(term, rows))
            term.send(end)
            code = term.wait_exit(WAIT)
        return screens, code

    def test_same_keys_same_screens_same_file(self):
        results = {}
        for host, argv in self.programs():
            directory = self.work()
            screens, code = self.play(argv, directory, SCRIPT, b"Y")
            with open(os.path.join(directory, "TOVIK.DAT"), "rb") as f:
                results[host] = (screens, code, f.read())
        linux, windows = results["Linux"], results["Windows"]
        self.assertEqual(windows[1], linux[1], "exit code")
        for name in linux[0]:
            with self.subTest(name):
                self.assertEqual("\n".join(windows[0][name][0]), "\n".join(linux[0][name][0]))
                wrong = differences(linux[0][name][1], windows[0][name][1])
                self.assertEqual(len(wrong), 0, "cells (x, y), Linux, Windows: %s" % wrong[:8])
        self.assertEqual(windows[2], linux[2], "TOVIK.DAT")
        self.assertIn(b"Night Owl", windows[2])

    def test_on_80_by_24_the_same_screens_without_the_lower_rule(self):
        # The console one row short: the status line takes the lower rule's row, as on Linux.
        results = {}
        for host, argv in self.programs():
            directory = self.work()
            screens, code = self.play(argv, directory, SCRIPT, b"Y", rows=24)
            with open(os.path.join(directory, "TOVIK.DAT"), "rb") as f:
                results[host] = (screens, code, f.read())
        linux, windows = results["Linux"], results["Windows"]
        self.assertEqual(windows[1], linux[1], "exit code")
        self.assertEqual(linux[1], 0)
        self.assertEqual(windows[0]["the first screen"][0][23][1:20], "TOVIK Configuration")
        for name in linux[0]:
            with self.subTest(name):
                self.assertEqual("\n".join(windows[0][name][0]), "\n".join(linux[0][name][0]))
                wrong = differences(linux[0][name][1], windows[0][name][1])
                self.assertEqual(len(wrong), 0, "cells (x, y), Linux, Windows: %s" % wrong[:8])
        self.assertEqual(windows[2], linux[2], "TOVIK.DAT")

    def test_under_80_by_24_the_notice_as_on_linux(self):
        notices = {}
        for host, argv in self.programs():
            directory = self.work()
            with Terminal(argv, cwd=directory, rows=23) as term:
                term.wait_until(lambda: shows(term, "Please enlarge it"), WAIT, "the notice")
                notices[host] = term.screen_text()[:2]
                term.send(b"\x03")
                self.assertEqual(term.wait_exit(WAIT), 130)
        self.assertEqual(notices["Windows"], notices["Linux"])
        self.assertEqual(notices["Linux"][0].rstrip(),
                         "This screen needs at least 80 x 24; the terminal is 80 x 23.")

    def test_ctrl_c_ends_without_saving(self):
        script = SCRIPT[:2] + [(b"o", showing("Toggle Avatar"), None),
                               (b"\x1b[6~", lambda term: "TOVIK.AVT" in term.screen_text()[24],
                                None),
                               (b"\r", showing("AVATAR [ON ]"), None)]
        codes = {}
        for host, argv in self.programs():
            directory = self.work()
            with open(os.path.join(directory, "TOVIK.DAT"), "rb") as f:
                before = f.read()
            codes[host] = self.play(argv, directory, script, b"\x03")[1]
            with open(os.path.join(directory, "TOVIK.DAT"), "rb") as f:
                self.assertEqual(f.read(), before, host)
        self.assertEqual(codes["Windows"], codes["Linux"])
        self.assertEqual(codes["Linux"], 130)

    def test_a_black_ruler_keeps_its_characters_as_on_linux(self):
        # Black on black: the console holds the ruler's characters, so that a copy of the
        # window or a screen reader finds them where the eye cannot.
        shown = {}
        for host, argv in self.programs():
            directory = self.work()
            with open(os.path.join(directory, "TOVIK.DAT"), "r+b") as f:
                f.seek(658)  # RulerColor
                f.write(bytes([0]))
            with Terminal(argv, cwd=directory) as term:
                term.wait_until(lambda: shows(term, "TOVIK Configuration Program 2.00"), WAIT,
                                "the first screen")
                term.settle()
                rows = term.screen_text()
                shown[host] = ([row[3] for row in rows[4:21]], rows[21][3:79],
                               [cells(term)[y - 1][x - 1][1:3] for x, y in ((4, 5), (5, 22))])
                term.send(b"\x03")
                term.wait_exit(WAIT)
        self.assertEqual(shown["Windows"], shown["Linux"])
        self.assertEqual(shown["Linux"][0], ["\u2502"] * 17)
        self.assertEqual(shown["Linux"][1], "\u2514" + "\u2500" * 75)
        self.assertEqual(shown["Linux"][2], [("black", "black")] * 2)

    def test_esc_stops_the_wait_for_the_board_at_start(self):
        # Another node holds the board: the window says so, and Esc ends the wait at once with
        # 33, long before the wait's 30 seconds run out (under Wine the program once read no
        # key until then, as it polled the console without ever waiting on it).
        directory = self.work()
        lock = os.open(os.path.join(directory, "TOVIK.LCK"), os.O_RDWR | os.O_CREAT, 0o666)
        self.addCleanup(os.close, lock)
        fcntl.lockf(lock, fcntl.LOCK_EX | fcntl.LOCK_NB, 1, 0)
        with Terminal([WINE_RUN, WINDOWS_TOVIKCFG], cwd=directory) as term:
            # Wine's start alone may take long on a busy machine; the wait begins after it.
            term.wait_for_now("Another program has the board.", 4 * WAIT)
            term.send(b"\x1b")
            self.assertEqual(term.wait_exit(WAIT), 33)  # well inside the 30 seconds
            # The report on the console given back, its lines wrapped and ended as written.
            term.wait_until(lambda: "*** Error 33 (lock violation) locking TOVIK.DAT" in
                            "".join(term.screen_text()), WAIT, "the report")

    def test_question_mark_is_the_help_on_both(self):
        for host, argv in self.programs():
            with self.subTest(host):
                directory = self.work()
                with open(os.path.join(directory, "TOVIK.DAT"), "rb") as f:
                    before = f.read()
                done = subprocess.run(argv + ["/?"], cwd=directory, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith(b"Usage: tovikcfg "), done.stdout)
                lines = done.stdout.decode("ascii").replace("\r\n", "\n").split("\n")
                self.assertEqual([line for line in lines if len(line) > 79], [], "help lines")
                self.assertEqual(sorted(os.listdir(directory)),
                                 ["SYSINFO.BBS", "TOVIK.DAT", "USERS.BBS"])
                with open(os.path.join(directory, "TOVIK.DAT"), "rb") as f:
                    self.assertEqual(f.read(), before)

    def test_without_a_terminal_the_same_message_and_code(self):
        results = {}
        for host, argv in self.programs():
            directory = self.work()
            done = subprocess.run(argv, cwd=directory, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=60)
            results[host] = (done.returncode, done.stderr.strip())
        self.assertEqual(results["Windows"], results["Linux"])
        self.assertEqual(results["Linux"][1],
                         b"tovikcfg needs a terminal: standard input is not a terminal")


if __name__ == "__main__":
    skipping_main.main(argv=[sys.argv[0], "-v"])
