"""tovik built for Windows, run under Wine, against tovik built for Linux.

Each scenario is played in two scratch BBS directories made alike, one run by each program
with the same clock (faketime reaches programs under Wine) and the same command lines: after
every run the exit codes, the plain console output and every file in the directories must be
byte for byte the same.

Dates lie in the past: a Wine program's waits are reckoned on its own (faked) clock by a Wine
server that keeps the real one, and a date ahead of now would make each wait last until then."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
from pty_terminal import Terminal  # noqa: E402
import skipping_main  # noqa: E402

SOURCE = os.environ.get("TOVIK_SOURCE_DIR", "")
WINDOWS_TOVIK = os.environ.get("TOVIK_BIN", "")
LINUX_BUILD = os.environ.get("TOVIK_LINUX_BUILD_DIR", "")
LINUX_TOVIK = os.path.join(LINUX_BUILD, "generator", "tovik")
MAKE_BBS = os.path.join(LINUX_BUILD, "tests", "make_bbs")
WINE_RUN = os.path.join(SOURCE, "scripts", "wine_run.sh")
RUN_TIMEOUT = 120

PICK_LIST = (b"; bulletins\r\nbull1.ans bulletin.ans\r\nlonely\r\n\r\n"
             b"missing.ans bulletin.ans\r\nbull2.ans bulletin.ans\r\n\r\nBull2.ans .\\BULL2.ANS\r\n")

# (name, make_bbs arguments, files written beside them, runs as (date, command line words)).
SCENARIOS = [
    ("first run, then the same day, the next day and a forced redraw",
     ["--sysinfo", 100, "--users", 3, "--messages", "3,4"], {},
     [("2026-03-05 10:00:00", []), ("2026-03-05 11:00:00", []),
      ("2026-03-06 08:00:00", []), ("2026-03-06 09:00:00", ["force"])]),
    ("AVATAR screens and a month later",
     ["--sysinfo", 100, "--users", 2, "--dat", "--avatar", 1, "--last-run", "2026-02-05",
      "--calls-history", "10,20,30"], {},
     [("2026-03-05 22:00:00", []), ("2026-03-05 22:30:00", ["FORCE"])]),
    ("a pick list over three redraws",
     ["--sysinfo", 50, "--users", 2, "--messages", "1"],
     {"TOVIK.PCK": PICK_LIST, "BULL1.ANS": b"bulletin 1\r\n", "BULL2.ANS": b"bulletin 2\r\n"},
     [("2026-03-05 10:00:00", []), ("2026-03-06 10:00:00", []),
      ("2026-03-07 10:00:00", ["FORCE"])]),
    ("the log in another directory named in another case",
     ["--sysinfo", 100, "--users", 2, "--dat", "--log-path", "LOGS\\BBS.LOG"],
     {"logs/bbs.log": b"another program's line\r\n"},
     [("2026-03-05 10:00:00", [])]),
    ("a missing USERS.BBS", ["--sysinfo", 100, "--users", 2, "--dat"], {"-USERS.BBS": None},
     [("2026-03-05 10:00:00", [])]),
    ("a missing SYSINFO.BBS", ["--sysinfo", 100, "--users", 2], {"-SYSINFO.BBS": None},
     [("2026-03-05 10:00:00", [])]),
    ("a short SYSINFO.BBS", ["--sysinfo", 100, "--sysinfo-bytes", 167, "--users", 2], {},
     [("2026-03-05 10:00:00", [])]),
    ("a TOVIK.DAT of the wrong size", ["--sysinfo", 100, "--users", 2], {"TOVIK.DAT": bytes(377)},
     [("2026-03-05 10:00:00", [])]),
    ("a Synchronet board, its past from csts.tab, the directory named in another case",
     ["--synchronet", "ctrl", "--sbbs-total", "500,90", "--sbbs-today", "4,2",
      "--sbbs-row", "20260304,30,9", "--sbbs-row", "20260305,31,8"], {},
     [("2026-03-05 10:00:00", ["--bbs", "synchronet:ctrl"]),
      ("2026-03-06 10:00:00", ["--bbs", "synchronet:CTRL"])]),
    ("a WWIV board, its past from zlog.dat",
     ["--wwiv", "wwiv", "--wwiv-calls", 900, "--wwiv-today", "03/05/26,4,2", "--wwiv-users", 3,
      "--messages", "3,4", "--wwiv-day", "03/04/26,30,9", "--wwiv-day", "03/03/26,20,1"], {},
     [("2026-03-05 10:00:00", ["--bbs", "wwiv:wwiv"])]),
    ("a WWIV board whose users' sum fell and stays so when read again",
     ["--wwiv", "wwiv", "--wwiv-calls", 900, "--wwiv-users", 3, "--messages", "3,4", "--dat",
      "--calls-history", "800", "--messages-history", "100", "--last-run", "2026-03-05"], {},
     [("2026-03-05 10:00:00", ["--bbs", "wwiv:wwiv"])]),
    ("totals given, no BBS file", ["--dat"], {},
     [("2026-03-05 10:00:00", ["--calls", "120", "--messages", "7"]),
      ("2026-03-05 11:00:00", ["--calls", "x"])]),
    ("screens in a directory that does not exist",
     ["--sysinfo", 100, "--users", 2, "--dat", "--output-path", "NOWHERE\\TOVIK"], {},
     [("2026-03-05 10:00:00", [])]),
]


def contents(directory):
    found = {}
    for root, _, files in os.walk(directory):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, directory)] = f.read()
    return found


class WindowsMatchesLinux(unittest.TestCase):
    def setUp(self):
        for path, what in ((WINDOWS_TOVIK, "tovik.exe"), (LINUX_TOVIK, "the Linux tovik"),
                           (MAKE_BBS, "make_bbs")):
            if not os.path.isfile(path):
                self.fail(f"{what} is missing at {path!r}: build the default preset first")

    def scratch(self, make_args, files):
        path = tempfile.mkdtemp(prefix="tovik-win-")
        self.addCleanup(shutil.rmtree, path, True)
        subprocess.run([MAKE_BBS, path] + [str(a) for a in make_args], check=True,
                       timeout=RUN_TIMEOUT)
        for name, data in files.items():
            if name.startswith("-"):
                os.remove(os.path.join(path, name[1:]))
                continue
            os.makedirs(os.path.dirname(os.path.join(path, name)), exist_ok=True)
            with open(os.path.join(path, name), "wb") as f:
                f.write(data)
        return path

    def run_in(self, directory, program, date, words):
        env = dict(os.environ)
        env.pop("FAKETIME", None)
        done = subprocess.run(bbs_fixture.faketime_command(date, words, program), cwd=directory,
                              env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
        return done.returncode, done.stdout

    def test_same_runs_same_files_codes_and_console(self):
        for name, make_args, files, runs in SCENARIOS:
            with self.subTest(name):
                linux = self.scratch(make_args, files)
                windows = self.scratch(make_args, files)
                for date, words in runs:
                    expected = self.run_in(linux, [LINUX_TOVIK], date, words)
                    got = self.run_in(windows, [WINE_RUN, WINDOWS_TOVIK], date, words)
                    self.assertEqual(got[0], expected[0], (date, words, got[1]))
                    self.assertEqual(got[1], expected[1], (date, words))
                    expected_files = contents(linux)
                    got_files = contents(windows)
                    self.assertEqual(sorted(got_files), sorted(expected_files), (date, words))
                    for file_name, data in expected_files.items():
                        self.assertEqual(got_files[file_name], data, (date, words, file_name))

    def test_question_mark_is_the_help_and_touches_no_file(self):
        directory = self.scratch(["--sysinfo", 100, "--users", 2, "--dat"], {})
        before = contents(directory)
        code, out = self.run_in(directory, [WINE_RUN, WINDOWS_TOVIK], "2026-03-05 10:00:00",
                                ["/?"])
        self.assertEqual(code, 0, out)
        self.assertTrue(out.replace(b"\r\n", b"\n").startswith(b"Usage: tovik "), out)
        self.assertEqual(contents(directory), before)
        # The help of the ZIP's program: its manual is the ZIP's TOVIK.TXT, not a manual page,
        # and no line wraps on an 80-column console.
        self.assertIn(b"TOVIK.TXT", out)
        self.assertNotIn(b"tovik(1)", out)
        # It offers the packages it reads, not ENiGMA's, which this build refuses.
        self.assertIn(b"synchronet:DIR", out)
        self.assertNotIn(b"enigma", out.lower())
        lines = out.decode("ascii").replace("\r\n", "\n").split("\n")
        self.assertEqual([line for line in lines if len(line) > 79], [])

    def test_enigma_board_is_refused_by_a_build_without_sqlite(self):
        # The Windows build has no SQLite: the run ends as for a parameter it cannot serve,
        # saying why, with the screens and TOVIK.DAT's history untouched.
        directory = self.scratch(["--sysinfo", 100, "--users", 2, "--dat"], {})
        os.makedirs(os.path.join(directory, "db"))
        before = contents(directory)
        code, out = self.run_in(directory, [WINE_RUN, WINDOWS_TOVIK], "2026-03-05 10:00:00",
                                ["--bbs", "enigma:db"])
        self.assertEqual(code, 87, out)
        self.assertIn(b"\a*** Error: --bbs enigma needs SQLite, which this tovik was built "
                      b"without", out)
        self.assertEqual(contents(directory), before)

    # On a console the lines come in colour after a clear; the console turns the Windows
    # program's colours into the terminal's, which must show what the Linux program shows.
    def test_on_a_terminal_the_same_colored_lines(self):
        shown = {}
        make_args = ["--sysinfo", 100, "--users", 2, "--messages", "3,4"]
        for host, program in (("Linux", [LINUX_TOVIK]), ("Windows", [WINE_RUN, WINDOWS_TOVIK])):
            directory = self.scratch(make_args, {"TOVIK.PCK": b"lonely\r\n"})
            argv = bbs_fixture.faketime_command("2026-03-05 10:00:00", [], program)
            with Terminal(argv, cwd=directory) as term:
                code = term.wait_exit(RUN_TIMEOUT)
                term.wait_until(lambda: any("TOVIK finished." in row
                                            for row in term.screen_text()), 10.0, "the end")
                rows = term.screen_text()
                cells = [[term.cell(x, y) for x in range(1, 81)] for y in range(1, 26)]
            # The text's colour and brightness (of a blank nothing shows; Wine's console fills
            # a line's rest in the colour in force); the background is the terminal's own.
            shown[host] = (code, rows, [[(c.char, c.fg, c.bold) if c.char != " " else " "
                                         for c in row] for row in cells])
        self.assertEqual(shown["Windows"][0], shown["Linux"][0])
        self.assertEqual("\n".join(shown["Windows"][1]), "\n".join(shown["Linux"][1]))
        self.assertIn("Oops! No destination for LONELY", "\n".join(shown["Linux"][1]))
        wrong = [((x + 1, y + 1), shown["Linux"][2][y][x], shown["Windows"][2][y][x])
                 for y in range(25) for x in range(80)
                 if shown["Linux"][2][y][x] != shown["Windows"][2][y][x]]
        self.assertEqual(wrong[:8], [], "cells (x, y), Linux, Windows")


if __name__ == "__main__":
    skipping_main.main(argv=[sys.argv[0], "-v"])
