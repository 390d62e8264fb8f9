"""The options of tovik and tovikcfg, run as a sysop or cron runs them: --help, --version,
-C/--directory, tovik's --quiet, --history and --show, and what a batch file's words still mean."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
from bbs_fixture import Scratch  # noqa: E402
from pty_terminal import Terminal  # noqa: E402
import skipping_main  # noqa: E402

TOVIKCFG = os.environ.get("TOVIKCFG_BIN", "")
SOURCE = os.environ.get("TOVIK_SOURCE_DIR", "")
MAR5 = "2026-03-05 10:00:00"


def snapshot(path):
    """Every entry under path with its bytes and mode: what 'touches no file' compares."""
    entries = {}
    for root, dirs, files in os.walk(path):
        for name in dirs + files:
            full = os.path.join(root, name)
            st = os.lstat(full)
            data = None
            if os.path.isfile(full):
                with open(full, "rb") as f:
                    data = f.read()
            entries[os.path.relpath(full, path)] = (st.st_mode, st.st_mtime_ns, data)
    return entries


def run(program, args, cwd, date=MAR5):
    """The program under faketime with stdout and stderr pipes: (code, stdout, stderr)."""
    done = subprocess.run(bbs_fixture.faketime_command(date, args, program), cwd=cwd,
                          env=bbs_fixture.environment(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=bbs_fixture.RUN_TIMEOUT)
    return done.returncode, done.stdout, done.stderr


class Case(unittest.TestCase):
    def bbs(self, *dat):
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4", *dat)
        return s

    def tovik(self, s, *args, date=MAR5, cwd=None):
        return run(bbs_fixture.TOVIK, args, cwd or s.path, date)


class TouchesNoFile(Case):
    def test_help_version_and_history_leave_the_directory_as_it_was(self):
        cases = [
            # program, arguments, exit code, what standard output starts with
            (bbs_fixture.TOVIK, ["--help"], 0, b"Usage: tovik "),
            (bbs_fixture.TOVIK, ["-h"], 0, b"Usage: tovik "),
            (bbs_fixture.TOVIK, ["FORCE", "--help"], 0, b"Usage: tovik "),
            (bbs_fixture.TOVIK, ["/?"], 0, b"Usage: tovik "),
            (bbs_fixture.TOVIK, ["FORCE", "/?"], 0, b"Usage: tovik "),
            (bbs_fixture.TOVIK, ["--version"], 0, b"tovik 2.00\n"),
            (bbs_fixture.TOVIK, ["--history"], 0, b"slot,date,"),
            (bbs_fixture.TOVIK, ["--history", "FORCE"], 0, b"slot,date,"),
            (bbs_fixture.TOVIK, ["--show"], 0, b"Calls per day for "),
            (bbs_fixture.TOVIK, ["--show", "messages"], 0, b"Daily messages for "),
            (TOVIKCFG, ["--help"], 0, b"Usage: tovikcfg "),
            (TOVIKCFG, ["-h"], 0, b"Usage: tovikcfg "),
            (TOVIKCFG, ["/?"], 0, b"Usage: tovikcfg "),
            (TOVIKCFG, ["--version"], 0, b"tovikcfg 2.00\n"),
        ]
        for program, args, code, start in cases:
            for dat in ((), ("--dat",)):
                with self.subTest(program=os.path.basename(program), args=args, dat=dat):
                    s = self.bbs(*dat)
                    if not dat and ("--history" in args or "--show" in args):
                        continue  # below: without TOVIK.DAT both are errors
                    before = snapshot(s.path)
                    got, out, err = run(program, args, s.path)
                    self.assertEqual((got, err), (code, b""), out)
                    self.assertTrue(out.startswith(start), out)
                    self.assertEqual(snapshot(s.path), before)

    def test_every_help_line_fits_a_terminal_and_names_the_manual(self):
        # Within 79 columns, so that no line wraps on an 80-column terminal or console.
        s = self.bbs()
        for program, manual in ((bbs_fixture.TOVIK, b"tovik(1)"), (TOVIKCFG, None)):
            with self.subTest(os.path.basename(program)):
                code, out, _ = run(program, ["--help"], s.path)
                self.assertEqual(code, 0)
                lines = out.decode("ascii").split("\n")
                self.assertGreater(len(lines), 5)
                wide = [line for line in lines if len(line) > 79]
                self.assertEqual(wide, [], "help lines wider than 79 columns")
                if manual:
                    self.assertIn(manual, out)

    def test_help_comes_before_a_directory_that_cannot_be_entered(self):
        s = self.bbs()
        before = snapshot(s.path)
        for program in (bbs_fixture.TOVIK, TOVIKCFG):
            with self.subTest(os.path.basename(program)):
                code, out, _ = run(program, ["-C", "NOWHERE", "--help"], s.path)
                self.assertEqual(code, 0)
                self.assertIn(b"--directory DIR", out)
        self.assertEqual(snapshot(s.path), before)

    def test_history_without_tovik_dat_is_an_error_and_creates_nothing(self):
        for option in ("--history", "--show"):
            with self.subTest(option):
                s = self.bbs()
                before = snapshot(s.path)
                code, out, err = self.tovik(s, option)
                self.assertEqual((code, out), (2, b""))
                self.assertEqual(err, b"*** Error 2 (file not found) opening TOVIK.DAT\n")
                self.assertEqual(snapshot(s.path), before)

    def test_history_of_a_wrong_size_tovik_dat_is_not_a_success(self):
        for option in ("--history", "--show"):
            with self.subTest(option):
                s = self.bbs("--dat-bytes", 1535)
                before = snapshot(s.path)
                code, out, err = self.tovik(s, option)
                self.assertEqual((code, out), (13, b""))
                self.assertEqual(err, b"\a** TOVIK.DAT is the wrong size!\n")
                self.assertEqual(snapshot(s.path), before)


class ConfigOnATerminal(Case):
    """On a terminal tovikcfg would start and create TOVIK.DAT, so there the options show."""

    def test_help_and_version_start_nothing(self):
        for args, text in ((["--help"], "Usage: tovikcfg"), (["/?"], "Usage: tovikcfg"),
                           (["--version"], "tovikcfg 2.00")):
            with self.subTest(args):
                s = self.bbs()
                before = snapshot(s.path)
                with Terminal([TOVIKCFG] + args, cwd=s.path) as term:
                    self.assertEqual(term.wait_exit(10), 0)
                    self.assertIn(text, term.output().decode("utf-8", "replace"))
                self.assertEqual(snapshot(s.path), before)

    def test_edits_the_record_of_the_directory_given(self):
        s = self.bbs()
        os.mkdir(s.file("node"))
        with Terminal([TOVIKCFG, "-C", "NODE"], cwd=s.path) as term:
            term.wait_for("Configuration Program", 10)
            term.send(" ")
            term.settle()
            term.send_key("esc")
            term.wait_for("Really Quit?", 10)
            term.send("y")
            self.assertEqual(term.wait_exit(10), 0)
        self.assertEqual(os.path.getsize(s.file("node/TOVIK.DAT")), 1536)
        self.assertFalse(s.exists("TOVIK.DAT"))


class History(Case):
    def test_csv_of_both_histories(self):
        s = self.bbs("--calls-history", "80,90,100", "--messages-history", "1,2,7",
                     "--last-run", "2026-03-04")
        code, out, err = self.tovik(s, "--history")
        self.assertEqual((code, err), (0, b""))
        lines = out.decode().splitlines()
        self.assertEqual(lines[0], "slot,date,calls,messages,calls_total,messages_total")
        self.assertEqual(len(lines), 81)
        # The leading empty slots repeat the first reading and show no activity.
        self.assertEqual(lines[1], "1,,0,0,80,1")
        self.assertEqual(lines[77], "77,,0,0,80,1")
        self.assertEqual(lines[78:], ["78,,0,0,80,1", "79,,10,1,90,2",
                                      "80,2026-03-04,10,5,100,7"])

    def test_older_layout_is_shown_converted_and_left_as_it_is(self):
        s = self.bbs()
        old = bytearray(377)
        old[0:4] = (40).to_bytes(4, "little")
        for i in range(1, 31):
            old[4 * i:4 * i + 4] = (1000 + 3 * i).to_bytes(4, "little")
        old[124:130] = b"\xea\x07\x03\x00\x04\x00"  # 2026-03-04
        s.write("TOVIK.DAT", bytes(old))
        code, out, err = self.tovik(s, "--history")
        self.assertEqual((code, err), (0, b""))
        lines = out.decode().splitlines()
        self.assertEqual(lines[1], "1,,0,0,1003,0")
        self.assertEqual(lines[52], "52,,3,0,1006,0")
        self.assertEqual(lines[80], "80,2026-03-04,3,0,1090,0")
        self.assertEqual(s.read("TOVIK.DAT"), bytes(old))


class Show(Case):
    # Calls 80, 90, 100 in the last three slots: 10 a day at scale 3 (the goal of 35 is larger),
    # bars up to row 14; messages 1, 2, 7.
    HISTORY = ("--calls-history", "80,90,100", "--messages-history", "1,2,7",
               "--last-run", "2026-03-04")
    FULL, EDGE, CORNER, LINE = "\u2588", "\u2502", "\u2514", "\u2500"

    def calls_lines(self):
        rows = []
        for row in range(1, 18):
            number = "%3d" % ((18 - row) * 3) + self.EDGE
            if row == 6:
                rows.append(number + "--- Goal: 35 " + "-" * 62)
            elif row >= 14:
                rows.append(number + " " * 70 + self.FULL * 2 + " " + self.FULL * 2)
            else:
                rows.append(number)
        return (["Calls per day for Your BBS" + " " * 28 + "Last column is 3/4/2026", ""]
                + rows + ["   " + self.CORNER + self.LINE * 75])

    def test_plain_when_not_a_terminal(self):
        s = self.bbs(*self.HISTORY)
        before = snapshot(s.path)
        for words, first in (([], "Calls per day"), (["calls"], "Calls per day"),
                             (["Messages"], "Daily messages")):
            with self.subTest(words=words):
                code, out, err = self.tovik(s, "--show", *words)
                self.assertEqual((code, err), (0, b""))
                text = out.decode("utf-8")
                self.assertNotIn("\x1b", text)
                lines = text.split("\n")
                self.assertTrue(lines[0].startswith(first + " for Your BBS"), lines[0])
                if first.startswith("Calls"):
                    self.assertEqual(lines[:20], self.calls_lines())
                self.assertEqual(len(lines), 42 if not words else 21)
                if not words:
                    self.assertEqual(lines[20], "")
                    self.assertTrue(lines[21].startswith("Daily messages for Your BBS"))
                self.assertEqual(lines[-1], "")
        self.assertEqual(snapshot(s.path), before)

    def show_on_a_terminal(self, s, env):
        argv = bbs_fixture.faketime_command(MAR5, ["--show", "calls"])
        with Terminal(argv, cwd=s.path, env=env, rows=30) as term:
            self.assertEqual(term.wait_exit(), 0)
            return term.output()

    def test_colors_of_the_ansi_screen_on_a_terminal_unless_no_color(self):
        s = self.bbs(*self.HISTORY)
        before = snapshot(s.path)
        env = bbs_fixture.environment()
        env.pop("NO_COLOR", None)
        colored = self.show_on_a_terminal(s, env).decode("utf-8")
        lines = colored.split("\r\n")
        self.assertEqual(lines[0], "\x1b[0m\x1b[1;34mCalls per day for Your BBS" + " " * 28
                         + "\x1b[33mLast column is 3/4/2026")
        self.assertEqual(lines[7], "\x1b[1;33m 36\x1b[0;49;31m" + self.EDGE + "\x1b[1;34m---"
                         "\x1b[33m Goal: 35 \x1b[34m" + "-" * 62)
        self.assertEqual(lines[15], "\x1b[1;33m 12\x1b[0;49;31m" + self.EDGE + "\x1b[36m"
                         + " " * 70 + self.FULL * 2 + " " + self.FULL * 2)
        self.assertEqual(lines[20], "\x1b[0m")
        for value in ("1", "yes"):
            with self.subTest(NO_COLOR=value):
                env["NO_COLOR"] = value
                plain = self.show_on_a_terminal(s, env).decode("utf-8")
                self.assertEqual(plain.split("\r\n")[:20], self.calls_lines())
                self.assertNotIn("\x1b", plain)
        self.assertEqual(snapshot(s.path), before)

    def test_a_word_other_than_calls_or_messages_is_a_misuse(self):
        s = self.bbs(*self.HISTORY)
        before = snapshot(s.path)
        for words, message in ((["FORCE"], b"tovik: --show draws calls or messages, not FORCE"),
                               (["calls", "messages"],
                                b"tovik: --show draws one graph or both, not messages")):
            with self.subTest(words=words):
                code, out, err = self.tovik(s, "--show", *words)
                self.assertEqual((code, out), (87, b""))
                self.assertTrue(err.startswith(message), err)
        self.assertEqual(snapshot(s.path), before)


class Directory(Case):
    def test_run_in_another_directory_as_if_started_there(self):
        here = self.bbs()
        there = self.bbs()
        elsewhere = tempfile.mkdtemp(prefix="tovik-e2e-cwd-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        code_here, out_here, _ = self.tovik(here)
        for args in (["-C", there.path], ["--directory", there.path],
                     ["--directory=" + there.path], ["-C" + there.path]):
            with self.subTest(args):
                for name in there.names():
                    if name not in ("SYSINFO.BBS", "USERS.BBS"):
                        there.remove(name)
                code, out, err = self.tovik(there, *args, cwd=elsewhere)
                self.assertEqual((code, out, err), (code_here, out_here, b""))
                self.assertEqual(there.names(), here.names())
                self.assertEqual(there.read("TOVIK.DAT"), here.read("TOVIK.DAT"))
                self.assertEqual(os.listdir(elsewhere), [])

    def test_directory_named_as_dos_names_it(self):
        s = self.bbs()
        os.mkdir(s.file("bbs"))
        os.mkdir(s.file("bbs/Node1"))
        for name in ("SYSINFO.BBS", "USERS.BBS"):
            os.rename(s.file(name), s.file("bbs/Node1/" + name))
        code, _, err = self.tovik(s, "-C", "BBS\\NODE1")
        self.assertEqual((code, err), (0, b""))
        self.assertTrue(os.path.exists(s.file("bbs/Node1/TOVIK.DAT")))
        self.assertFalse(s.exists("TOVIK.DAT"))

    def test_directories_relative_to_the_one_before(self):
        s = self.bbs()
        os.mkdir(s.file("node"))
        for name in ("SYSINFO.BBS", "USERS.BBS"):
            os.rename(s.file(name), s.file("node/" + name))
        code, _, _ = self.tovik(s, "-C", s.path, "-C", "node")
        self.assertEqual(code, 0)
        self.assertTrue(os.path.exists(s.file("node/TOVIK.DAT")))

    def test_directory_that_cannot_be_entered(self):
        s = self.bbs()
        s.write("PLAIN.TXT", "not a directory")
        before = snapshot(s.path)
        for program in (bbs_fixture.TOVIK, TOVIKCFG):
            for target in ("NOWHERE", "PLAIN.TXT", "NOWHERE\\DEEPER"):
                with self.subTest(program=os.path.basename(program), target=target):
                    code, out, err = run(program, ["-C", target], s.path)
                    report = b"*** Error 3 (path not found) entering " + target.encode() + b"\n"
                    self.assertEqual(code, 3)
                    # tovik reports on its console, as every other failure; tovikcfg before
                    # it takes the terminal, on standard error.
                    self.assertEqual(out + err, report)
        self.assertEqual(snapshot(s.path), before)


class Quiet(Case):
    def test_only_error_reports_on_standard_error_with_the_same_exit_codes(self):
        cases = [
            # name, files to remove, arguments, exit code, standard error
            ("changed", (), [], 0, b""),
            ("forced", (), ["FORCE"], 0, b""),
            ("no SYSINFO.BBS", ("SYSINFO.BBS",), [], 2, b"\a*** Error: SYSINFO.BBS not found\n"),
            ("no USERS.BBS", ("USERS.BBS",), [], 3, b"\a*** Error: USERS.BBS not found\n"),
        ]
        for name, missing, args, code, report in cases:
            with self.subTest(name):
                loud, quiet = self.bbs(), self.bbs()
                for s in (loud, quiet):
                    for f in missing:
                        s.remove(f)
                loud_code, _, loud_err = self.tovik(loud, *args)
                got, out, err = self.tovik(quiet, "--quiet", *args)
                self.assertEqual((got, out, err), (code, b"", report))
                self.assertEqual((loud_code, loud_err), (code, b""))
                self.assertEqual(quiet.names(), loud.names())
                for f in quiet.names():
                    self.assertEqual(quiet.read(f), loud.read(f), f)

    def test_unchanged_run_is_silent_and_ends_with_1(self):
        s = self.bbs()
        self.tovik(s)
        self.assertEqual(self.tovik(s, "--quiet"), (1, b"", b""))

    def test_wrong_size_and_file_errors_are_reported(self):
        s = self.bbs("--dat-bytes", 1537)
        self.assertEqual(self.tovik(s, "--quiet"),
                         (0, b"", b"\a** TOVIK.DAT is the wrong size!\n"))
        s = self.bbs()
        s.make("--sysinfo-bytes", 167)
        code, out, err = self.tovik(s, "--quiet")
        self.assertEqual((code, out), (100, b""))
        self.assertTrue(err.startswith(b"*** Error 100 (read past end of file) reading SYSINFO.BBS"),
                        err)

    def test_pick_list_troubles_are_reported(self):
        s = self.bbs()
        s.write("TOVIK.PCK", "missing.ans bulletin.ans\r\n")
        self.assertEqual(self.tovik(s, "--quiet"),
                         (0, b"", b"  Oops! Couldn't open MISSING.ANS\n"))


class BatchWords(Case):
    def test_unknown_options_are_words_that_tovik_ignores(self):
        for args in (["-force"], ["--force"], ["-x", "/FORCE"], ["--frobnicate=1"], ["-"],
                     ["--", "--help"], ["-hx"], ["--HELP"]):
            with self.subTest(args):
                s = self.bbs()
                self.assertEqual(self.tovik(s)[0], 0)
                before = snapshot(s.path)
                code, out, _ = self.tovik(s, *args)
                self.assertEqual(code, 1, out)
                self.assertTrue(out.endswith(b"No new information, no updates made.\n\n"
                                             b"TOVIK finished.\n"), out)
                changed = {k for k, v in snapshot(s.path).items() if before.get(k) != v}
                self.assertLessEqual(changed, {"TOVIK.LOG"})

    def test_force_still_forces_beside_options_but_not_as_a_directory(self):
        s = self.bbs()
        self.tovik(s)
        self.assertEqual(self.tovik(s, "--quiet", "FORCE")[0], 0)
        os.mkdir(s.file("FORCE"))
        for name in ("SYSINFO.BBS", "USERS.BBS", "TOVIK.DAT"):
            shutil.copy(s.file(name), s.file("FORCE/" + name))
        self.assertEqual(self.tovik(s, "-C", "FORCE")[0], 1)

    def test_misused_options(self):
        cases = [
            (bbs_fixture.TOVIK, ["-C"], b"tovik: option -C needs its DIR"),
            (bbs_fixture.TOVIK, ["--quiet=yes"], b"tovik: option --quiet takes no argument"),
            (bbs_fixture.TOVIK, ["--html"], b"tovik: option --html needs its DIR"),
            (TOVIKCFG, ["--directory"], b"tovikcfg: option --directory needs its DIR"),
            (TOVIKCFG, ["--bogus"], b"tovikcfg: unknown option --bogus"),
            (TOVIKCFG, ["-x"], b"tovikcfg: unknown option -x"),
        ]
        for program, args, message in cases:
            with self.subTest(program=os.path.basename(program), args=args):
                s = self.bbs()
                before = snapshot(s.path)
                code, out, err = run(program, args, s.path)
                self.assertEqual(code, 87)
                self.assertTrue((out + err).startswith(message), out + err)
                self.assertEqual(snapshot(s.path), before)


if __name__ == "__main__":
    skipping_main.main(verbosity=2)
