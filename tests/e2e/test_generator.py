"""tovik end to end, as a BBS's batch file runs it: the built program in a scratch directory
of BBS files, the date set with faketime, judged by its exit code, its console and the bytes
of the files it leaves."""

import os
import re
import resource
import select
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
from bbs_fixture import Scratch, Settings  # noqa: E402
import skipping_main  # noqa: E402

BANNER = b"TOVIK 2.00 - calls and messages graphs for your BBS"
HEAD = BANNER + b"\n\nFetching latest data... Fetched!\n\n"
QUIET = HEAD + b"No new information, no updates made.\n\nTOVIK finished.\n"
MAR5 = "2026-03-05 10:00:00"


def progress(avatar):
    lines = b"  Writing ASCII file...  Written!\n  Writing ANSI file...   Written!\n"
    if avatar:
        lines += b"  Writing AVATAR file... Written!\n"
    return lines + b"\n"


def changed(avatar=False, picking=b""):
    return (HEAD + b"Calls per day graph\n" + progress(avatar) + b"Messages per day graph\n" +
            progress(avatar) + picking + b"TOVIK finished.\n")


def log_lines(scratch):
    return scratch.read("TOVIK.LOG").split(b"\r\n")


class GeneratorTest(unittest.TestCase):
    def bbs(self, calls=100, messages="3,4", users=2, *dat):
        scratch = Scratch(self)
        scratch.make("--sysinfo", calls, "--users", users, "--messages", messages, *dat)
        return scratch

    def run_ok(self, scratch, expected_code, date=MAR5, args=()):
        code, out = scratch.run(date, args)
        self.assertEqual(code, expected_code, out)
        return out


class HistoryRuns(GeneratorTest):
    def test_first_run_creates_the_record_screens_and_log(self):
        s = self.bbs()
        out = self.run_ok(s, 0)
        self.assertEqual(out, changed())
        dat = Settings(s.read("TOVIK.DAT"))
        self.assertEqual(dat.last_run, (2026, 3, 5))
        self.assertEqual(dat.calls[79], 100)
        self.assertEqual(dat.messages[79], 7)
        self.assertEqual(dat.redraw_pending, 0)
        for name in ("TOVIK.ASC", "TOVIK.ANS", "TOVIM.ASC", "TOVIM.ANS"):
            self.assertTrue(s.exists(name), name)
        self.assertFalse(s.exists("TOVIK.AVT"))
        self.assertEqual(s.read("TOVIK.LOG"),
                         b"> 05-Mar 10:00:00 TOVIK New log created.\r\n\r\n"
                         b"> 05-Mar 10:00:00 TOVIK Creating .ASC and .ANS files\r\n")
        self.assertIn(b"Calls per day", s.read("TOVIK.ASC"))
        self.assertIn(b"Daily messages", s.read("TOVIM.ASC"))

    def test_same_day_rerun_leaves_the_record_byte_for_byte(self):
        s = self.bbs()
        self.run_ok(s, 0)
        before = s.read("TOVIK.DAT")
        screens = s.read("TOVIK.ANS")
        out = self.run_ok(s, 1, "2026-03-05 18:30:00")
        self.assertEqual(out, QUIET)
        self.assertEqual(s.read("TOVIK.DAT"), before)
        self.assertEqual(s.read("TOVIK.ANS"), screens)
        self.assertEqual(log_lines(s)[-2],
                         b"> 05-Mar 18:30:00 TOVIK No new information, files not updated")

    def test_one_more_call_changes_only_the_newest_slot(self):
        s = self.bbs()
        self.run_ok(s, 0)
        before = Settings(s.read("TOVIK.DAT"))
        s.make("--sysinfo", 101)
        self.run_ok(s, 0, "2026-03-05 11:00:00")
        after = Settings(s.read("TOVIK.DAT"))
        self.assertEqual(after.calls[:79], before.calls[:79])
        self.assertEqual(after.calls[79], 101)
        self.assertEqual(after.messages, before.messages)

    def history_after(self, last_run, today, calls):
        s = self.bbs(calls, "3,4", 2, "--calls-history", "80,90,100", "--messages-history",
                     "1,2,7", "--last-run", last_run)
        self.run_ok(s, 0, today)
        return Settings(s.read("TOVIK.DAT")), s.read("TOVIK.ASC")

    def test_day_changes(self):
        cases = [
            # name, last run, today, new calls, calls in slots 78 to 80, stored date, the
            # date of the last column
            ("next day", "2026-03-05", "2026-03-06 08:00:00", 130, [90, 100, 130], (2026, 3, 6),
             b"3/6/2026"),
            ("next day, no new calls", "2026-03-05", "2026-03-06 08:00:00", 100,
             [90, 100, 100], (2026, 3, 6), b"3/6/2026"),
            ("5 March then 5 April", "2026-03-05", "2026-04-05 08:00:00", 130, [90, 100, 130],
             (2026, 4, 5), b"4/5/2026"),
            ("21 December then 21 January", "2026-12-21", "2027-01-21 08:00:00", 130,
             [90, 100, 130], (2027, 1, 21), b"1/21/2027"),
            ("three days later", "2026-03-05", "2026-03-08 08:00:00", 130, [90, 100, 130],
             (2026, 3, 8), b"3/8/2026"),
        ]
        for name, last_run, today, calls, slots, stored, column in cases:
            with self.subTest(name):
                dat, screen = self.history_after(last_run, today, calls)
                self.assertEqual(dat.calls[77:], slots)
                self.assertEqual(dat.last_run, stored)
                self.assertIn(b"Last column is " + column, screen)

    def test_nodes_whose_clocks_differ_share_one_day(self):
        # Two nodes take turns at one instant of the evening: one on UTC, one in Tokyo where
        # it is already the next morning; or two clocks either side of midnight. The first
        # run on the later date starts the day, the runs on the earlier date join it.
        evening = "1772740800"  # 2026-03-05 20:00:00 UTC, 2026-03-06 05:00:00 in Tokyo
        utc = {"TZ": "UTC", "FAKETIME_FMT": "%s"}
        tokyo = {"TZ": "Asia/Tokyo", "FAKETIME_FMT": "%s"}
        cases = [
            # name, the two nodes' (clock, environment), a new call on every run
            ("time zones, no new calls", ((evening, utc), (evening, tokyo)), False),
            ("a clock minutes behind at midnight, a call each run",
             (("2026-03-06 00:02:00", {}), ("2026-03-05 23:58:00", {})), True),
        ]
        self.assertTrue(bbs_fixture.LIBFAKETIME, "the faketime library reads FAKETIME_FMT")
        history = [1000 + 3 * i for i in range(80)]  # a call a day for 79 days, slot 80 3 more
        for name, nodes, calling in cases:
            with self.subTest(name):
                s = self.bbs(history[-1], "3,4", 2, "--calls-history",
                             ",".join(map(str, history)), "--messages-history", "7",
                             "--last-run", "2026-03-05")
                calls = history[-1]
                for run in range(20):
                    clock, env = nodes[run % 2]
                    if calling:
                        calls += 1
                        s.make("--sysinfo", calls)
                    code, out = s.run(clock, env=env)
                    self.assertIn(code, (0, 1), out)
                dat = Settings(s.read("TOVIK.DAT"))
                self.assertEqual(dat.last_run, (2026, 3, 6))
                self.assertEqual(dat.calls, history[1:] + [calls])
                days_with_calls = sum(1 for a, b in zip(dat.calls, dat.calls[1:]) if b > a)
                self.assertEqual(days_with_calls, 78 + calling)

    def test_empty_users_file_leaves_the_messages_and_says_why(self):
        # The BBS is rewriting USERS.BBS: no whole record in it for this run.
        s = self.bbs(100, "3,4", 2, "--messages-history", "1,2,7", "--last-run", "2026-03-05")
        s.write("USERS.BBS", bytes(100))
        s.make("--sysinfo", 101)
        self.run_ok(s, 0)
        dat = Settings(s.read("TOVIK.DAT"))
        self.assertEqual((dat.calls[79], dat.messages[77:], dat.message_adjust),
                         (101, [1, 2, 7], 0))
        self.assertEqual(log_lines(s)[-3:], [
            b"> 05-Mar 10:00:00 TOVIK Creating .ASC and .ANS files",
            b"! 05-Mar 10:00:00 TOVIK USERS.BBS holds no user: messages not counted this run",
            b""])
        # The users are back: no spike, only their new post.
        s.make("--users", 2, "--messages", "3,5")
        self.run_ok(s, 0, "2026-03-05 11:00:00")
        self.assertEqual(Settings(s.read("TOVIK.DAT")).messages[77:], [1, 2, 8])

    def test_falling_calls_once_keep_the_recorded_total(self):
        # A misread: SYSINFO.BBS says 40 once. The run notes it in TOVIK.DAT alone: no graph
        # changed, so no screen is written and the exit code says nothing is new. The next
        # reading is back above and nothing is taken up.
        s = self.bbs(100)
        self.run_ok(s, 0)
        before = Settings(s.read("TOVIK.DAT"))
        screen = os.stat(s.file("TOVIK.ASC"))
        s.make("--sysinfo", 40)
        self.run_ok(s, 1, "2026-03-05 12:00:00")
        self.assertEqual(os.stat(s.file("TOVIK.ASC")).st_ino, screen.st_ino)
        fell = Settings(s.read("TOVIK.DAT"))
        self.assertEqual(fell.pick_index, before.pick_index)
        self.assertEqual((fell.calls, fell.call_adjust, fell.calls_fall_seen),
                         (before.calls, 0, 1))
        self.assertEqual(log_lines(s)[-2:], [
            b"! 05-Mar 12:00:00 TOVIK Calls fell from 100 to 40: a reset if the next run finds "
            b"them below 100 too", b""])
        s.make("--sysinfo", 130)
        self.run_ok(s, 0, "2026-03-06 12:00:00")
        dat = Settings(s.read("TOVIK.DAT"))
        self.assertEqual((dat.calls[78:], dat.call_adjust, dat.calls_fall_seen), ([100, 130], 0, 0))

    def test_falling_calls_that_stay_are_taken_up(self):
        # SYSINFO.BBS reset to 0 (a restored backup, a new board program) and staying there:
        # the second run that finds it below takes the fall up, and the graph goes on from the
        # next call instead of waiting until the total passes 48211 again.
        s = self.bbs(48211)
        self.run_ok(s, 0)
        for date, calls in (("2026-03-05 12:00:00", 0), ("2026-03-05 13:00:00", 2)):
            s.make("--sysinfo", calls)
            self.run_ok(s, 1, date)
        self.assertEqual(log_lines(s)[-3:], [
            b"> 05-Mar 13:00:00 TOVIK No new information, files not updated",
            b"! 05-Mar 13:00:00 TOVIK Calls stayed below 48211 (2 now): counted on from there",
            b""])
        for date, calls, code in (("2026-03-05 14:00:00", 2, 1), ("2026-03-05 15:00:00", 5, 0),
                                  ("2026-03-06 10:00:00", 9, 0)):
            s.make("--sysinfo", calls)
            self.run_ok(s, code, date)
        dat = Settings(s.read("TOVIK.DAT"))
        self.assertEqual((dat.calls[78:], dat.call_adjust), ([48214, 48218], 48209))
        code, csv = s.run("2026-03-06 10:00:00", ["--history"])
        self.assertEqual(code, 0, csv)
        self.assertEqual(csv.splitlines()[-2:], [b"79,,3,0,48214,7", b"80,2026-03-06,4,0,48218,7"])

    def test_deleted_user_raises_the_adjustment(self):
        s = self.bbs(100, "3,40,4", 3)
        self.run_ok(s, 0)
        s.make("--users", 2, "--messages", "3,4")
        self.run_ok(s, 0, "2026-03-05 12:00:00")
        dat = Settings(s.read("TOVIK.DAT"))
        self.assertEqual(dat.messages[79], 47)
        self.assertEqual(dat.message_adjust, 40)
        self.assertEqual(self.run_ok(s, 1, "2026-03-05 13:00:00"), QUIET)
        s.make("--users", 2, "--messages", "5,4")
        self.run_ok(s, 0, "2026-03-05 14:00:00")
        self.assertEqual(Settings(s.read("TOVIK.DAT")).messages[79], 49)

    def test_force_in_any_case_and_position(self):
        s = self.bbs()
        self.run_ok(s, 0)
        for args in (["FORCE2"], ["/FORCE"], ["-force"], ["other", "words"]):
            with self.subTest(args):
                before = s.read("TOVIK.DAT")
                self.assertEqual(self.run_ok(s, 1, args=args), QUIET)
                self.assertEqual(s.read("TOVIK.DAT"), before)
        for args in (["FORCE"], ["force"], ["x", "Force", "y"]):
            with self.subTest(args):
                os.remove(s.file("TOVIK.ASC"))
                self.assertEqual(self.run_ok(s, 0, args=args), changed())
                self.assertTrue(s.exists("TOVIK.ASC"))
                self.assertEqual(log_lines(s)[-2],
                                 b"> 05-Mar 10:00:00 TOVIK Creating .ASC and .ANS files (forced)")

    def test_redraw_pending_causes_exactly_one_redraw(self):
        s = self.bbs(100, "3,4", 2, "--calls-history", "100", "--messages-history", "7",
                     "--last-run", "2026-03-05", "--redraw", 1, "--avatar", 1)
        self.assertEqual(self.run_ok(s, 0), changed(avatar=True))
        self.assertTrue(s.exists("TOVIM.AVT"))
        self.assertEqual(Settings(s.read("TOVIK.DAT")).redraw_pending, 0)
        self.assertEqual(self.run_ok(s, 1), QUIET)


class EarlyEnds(GeneratorTest):
    def defaults(self):
        reference = Scratch(self)
        reference.make("--dat")
        return reference.read("TOVIK.DAT")

    def test_missing_bbs_files(self):
        for missing, code in (("SYSINFO.BBS", 2), ("USERS.BBS", 3)):
            with self.subTest(missing):
                s = self.bbs()
                s.remove(missing)
                out = self.run_ok(s, code)
                self.assertEqual(out, BANNER + b"\n\nFetching latest data... \a*** Error: " +
                                 missing.encode() + b" not found\n")
                self.assertEqual(s.read("TOVIK.DAT"), self.defaults())
                self.assertFalse(s.exists("TOVIK.LOG"))
                self.assertFalse(s.exists("TOVIK.ASC"))

    def test_bbs_files_that_are_no_plain_files_are_missing_ones(self):
        # A link to a device whose reads never end, and a FIFO that no one writes.
        cases = [("SYSINFO.BBS", 2, "/dev/zero"), ("USERS.BBS", 3, "/dev/zero"),
                 ("SYSINFO.BBS", 2, None), ("USERS.BBS", 3, None)]
        for name, code, target in cases:
            with self.subTest(name=name, target=target or "FIFO"):
                s = self.bbs()
                s.remove(name)
                if target:
                    os.symlink(target, s.file(name))
                else:
                    os.mkfifo(s.file(name))
                out = self.run_ok(s, code)
                self.assertEqual(out, BANNER + b"\n\nFetching latest data... \a*** Error: " +
                                 name.encode() + b" not found\n")
                self.assertFalse(s.exists("TOVIK.LOG"))

    def test_short_sysinfo_is_a_read_past_the_end(self):
        s = self.bbs()
        s.make("--sysinfo-bytes", 167)
        out = self.run_ok(s, 100)
        self.assertTrue(out.startswith(BANNER + b"\n\nFetching latest data... *** Error 100"),
                        out)
        self.assertIn(b"SYSINFO.BBS", out)
        self.assertFalse(s.exists("TOVIK.LOG"))

    def test_wrong_size_settings(self):
        for size in (0, 376, 378, 1535, 1537):
            with self.subTest(size):
                s = self.bbs()
                s.make("--dat-bytes", size)
                out = self.run_ok(s, 0)
                self.assertEqual(out, BANNER + b"\n\n\n\a** TOVIK.DAT is the wrong size!\n")
                self.assertEqual(s.read("TOVIK.DAT"), bytes(size))
                self.assertEqual(s.names(), ["SYSINFO.BBS", "TOVIK.DAT", "TOVIK.LCK", "USERS.BBS"])

    def test_log_in_a_missing_directory_ends_before_any_screen(self):
        s = self.bbs(100, "3,4", 2, "--log-path", "NODIR\\TOVIK.LOG")
        before = s.read("TOVIK.DAT")
        code, out = s.run()
        self.assertEqual(code, 3, out)
        self.assertTrue(out.startswith(HEAD + b"*** Error 3"), out)
        self.assertIn(b"NODIR\\TOVIK.LOG", out)
        self.assertEqual(s.read("TOVIK.DAT"), before)
        self.assertEqual(s.names(), ["SYSINFO.BBS", "TOVIK.DAT", "TOVIK.LCK", "USERS.BBS"])

    def test_screen_that_cannot_be_created(self):
        s = self.bbs(100, "3,4", 2, "--output-path", "SCREENS\\")
        before = s.read("TOVIK.DAT")
        code, out = s.run()
        self.assertEqual(code, 3, out)
        self.assertIn(b"Calls per day graph\n  Writing ASCII file...  *** Error 3", out)
        self.assertEqual(s.read("TOVIK.DAT"), before)
        os.mkdir(s.file("screens"))
        self.run_ok(s, 0)
        self.assertEqual(sorted(os.listdir(s.file("screens"))),
                         ["TOVIK.ANS", "TOVIK.ASC", "TOVIM.ANS", "TOVIM.ASC"])


    def test_full_disk_keeps_the_old_files(self):
        cases = [
            # name, largest file size, the end of the console, the report, files replaced by
            # the run (the log has room for its lines up to the largest size)
            ("first screen", 300, b"Calls per day graph\n  Writing ASCII file...  ",
             b"*** Error 101 (write not completed) writing TOVIK.ASC", []),
            ("record", 1000, b"\n\n", b"*** Error 101 (write not completed) writing TOVIK.DAT",
             ["TOVIK.ANS", "TOVIK.ASC", "TOVIM.ANS", "TOVIM.ASC"]),
        ]
        for name, limit, end, report, replaced in cases:
            with self.subTest(name):
                s = self.bbs()
                self.run_ok(s, 0)
                before = {n: s.read(n) for n in s.names()}

                def small_disk():
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

                code, out = s.run("2026-03-06 10:00:00", ["FORCE"], preexec_fn=small_disk)
                self.assertEqual(code, 101, out)
                self.assertTrue(out.endswith(end + report + b"\n"), out)
                self.assertEqual(s.names(), sorted(before), "no temporary file is left")
                log = s.read("TOVIK.LOG")
                self.assertEqual(log, before["TOVIK.LOG"] + b"> 06-Mar 10:00:00 TOVIK Creating "
                                 b".ASC and .ANS files (forced)\r\n"
                                 b"! 06-Mar 10:00:00 TOVIK " + report + b"\r\n")
                for n in before:
                    if n != "TOVIK.LOG":
                        self.assertEqual(s.read(n) != before[n], n in replaced, n)
                self.assertEqual(Settings(s.read("TOVIK.DAT")).last_run, (2026, 3, 5))

    def test_a_failed_run_says_so_in_the_log(self):
        # The web pages' directory is missing: each run writes the screens, then ends with
        # error 3, quiet as cron runs it, the report on standard error.
        s = self.bbs()
        report = b"*** Error 3 (path not found) creating NOSUCHDIR\\TOVIK.HTM"
        for run in range(3):
            done = subprocess.run(bbs_fixture.faketime_command(MAR5, ["--quiet", "--html",
                                                                      "NOSUCHDIR"]),
                                  cwd=s.path, env=bbs_fixture.environment(), capture_output=True,
                                  stdin=subprocess.DEVNULL, timeout=bbs_fixture.RUN_TIMEOUT)
            self.assertEqual((done.returncode, done.stdout, done.stderr), (3, b"", report + b"\n"))
        self.assertEqual(log_lines(s)[2:], [b"> 05-Mar 10:00:00 TOVIK Creating .ASC and .ANS files",
                                            b"! 05-Mar 10:00:00 TOVIK " + report] * 3 + [b""])

    def test_closed_standard_output_does_not_reach_the_files(self):
        # (Under the sanitizers their runtime happens to take the free descriptor first.)
        s = self.bbs()
        code, _ = s.run(preexec_fn=lambda: os.close(1))
        self.assertEqual(code, 0)
        self.assertEqual(len(log_lines(s)), 4, s.read("TOVIK.LOG"))
        for name in ("TOVIK.ASC", "TOVIK.ANS", "TOVIM.ASC", "TOVIM.ANS"):
            self.assertNotIn(b"Written!", s.read(name), name)


class ActivityLog(GeneratorTest):
    def test_empty_log_path_writes_no_log(self):
        s = self.bbs(100, "3,4", 2, "--log-path", "")
        s.write("TOVIK.PCK", "lonely\r\n")
        self.run_ok(s, 0)
        self.assertEqual(s.names(), ["SYSINFO.BBS", "TOVIK.ANS", "TOVIK.ASC", "TOVIK.DAT",
                                     "TOVIK.LCK", "TOVIK.PCK", "TOVIM.ANS", "TOVIM.ASC",
                                     "USERS.BBS"])

    def test_end_of_file_mark_is_replaced(self):
        cases = [
            ("mark at the end", b"old line\r\n\x1a", b"old line\r\n"),
            ("mark and junk in the last 128 bytes", b"x" * 300 + b"\x1a" + b"y" * 100,
             b"x" * 300),
            ("mark further back stays", b"x" * 300 + b"\x1a" + b"y" * 200,
             b"x" * 300 + b"\x1a" + b"y" * 200),
        ]
        for name, before, kept in cases:
            with self.subTest(name):
                s = self.bbs()
                s.write("TOVIK.LOG", before)
                self.run_ok(s, 0, "2026-01-01 09:05:03")
                self.assertEqual(s.read("TOVIK.LOG"),
                                 kept + b"> 01-Jan 09:05:03 TOVIK Creating .ASC and .ANS files\r\n")

    def test_log_named_in_another_directory_and_case(self):
        s = self.bbs(100, "3,4", 2, "--log-path", "LOGS\\BBS.LOG")
        os.mkdir(s.file("logs"))
        with open(s.file("logs/bbs.log"), "wb") as f:
            f.write(b"another program's line\r\n")
        self.run_ok(s, 0)
        with open(s.file("logs/bbs.log"), "rb") as f:
            self.assertEqual(f.read(), b"another program's line\r\n"
                             b"> 05-Mar 10:00:00 TOVIK Creating .ASC and .ANS files\r\n")


PICK_LIST = (
    b"; bulletins, one group per redraw\r\n"   # 1
    b"bull1.ans bulletin.ans\r\n"              # 2
    b"lonely\r\n"                              # 3
    b"\r\n"                                    # 4
    b"  ; second group\r\n"                    # 5
    b"missing.ans bulletin.ans\r\n"            # 6
    b"bull2.ans \t bulletin.ans ignored\r\n"   # 7
    b"Bull2.ans .\\BULL2.ANS\r\n"              # 8: its own source
    b" \t \r\n"                                # 9: blank
    b"bull3.ans bulletin.ans"                  # 10, no line end
)


class PickList(GeneratorTest):
    def test_rotation_over_three_runs(self):
        s = self.bbs(100, "3,4", 2, "--avatar", 0)
        s.write("TOVIK.PCK", PICK_LIST)
        for n in (1, 2, 3):
            s.write("BULL%d.ANS" % n, "bulletin %d\r\n" % n)

        out = self.run_ok(s, 0)
        self.assertEqual(out, changed(picking=b"Picking files\n  BULL1.ANS -> BULLETIN.ANS\n"
                                              b"  Oops! No destination for LONELY\n\n"))
        self.assertEqual(s.read("BULLETIN.ANS"), b"bulletin 1\r\n")
        self.assertEqual(Settings(s.read("TOVIK.DAT")).pick_index, 5)

        out = self.run_ok(s, 0, "2026-03-06 10:00:00")
        self.assertEqual(out, changed(picking=b"Picking files\n"
                                              b"  Oops! Couldn't open MISSING.ANS\n"
                                              b"  BULL2.ANS -> BULLETIN.ANS\n"
                                              b"  Oops! Can't copy BULL2.ANS onto itself\n\n"))
        self.assertEqual(s.read("BULLETIN.ANS"), b"bulletin 2\r\n")
        self.assertEqual(s.read("BULL2.ANS"), b"bulletin 2\r\n")
        self.assertEqual(Settings(s.read("TOVIK.DAT")).pick_index, 10)

        out = self.run_ok(s, 0, "2026-03-07 10:00:00", ["FORCE"])
        self.assertIn(b"Picking files\n  BULL3.ANS -> BULLETIN.ANS\n\nTOVIK finished.\n", out)
        self.assertEqual(s.read("BULLETIN.ANS"), b"bulletin 3\r\n")
        self.assertEqual(Settings(s.read("TOVIK.DAT")).pick_index, 1)

        trouble = [line for line in log_lines(s) if line.startswith(b"!")]
        self.assertEqual(trouble, [
            b"! 05-Mar 10:00:00 TOVIK No destination for LONELY",
            b"! 06-Mar 10:00:00 TOVIK Couldn't open MISSING.ANS",
            b"! 06-Mar 10:00:00 TOVIK Can't copy BULL2.ANS onto itself",
        ])
        self.assertEqual(s.names(), ["BULL1.ANS", "BULL2.ANS", "BULL3.ANS", "BULLETIN.ANS",
                                     "SYSINFO.BBS", "TOVIK.ANS", "TOVIK.ASC", "TOVIK.DAT",
                                     "TOVIK.LCK", "TOVIK.LOG", "TOVIK.PCK", "TOVIM.ANS",
                                     "TOVIM.ASC", "USERS.BBS"])

    def test_unchanged_run_copies_nothing(self):
        s = self.bbs()
        self.run_ok(s, 0)
        s.write("TOVIK.PCK", "bull1.ans bulletin.ans\r\n")
        s.write("BULL1.ANS", "b1")
        self.assertEqual(self.run_ok(s, 1), QUIET)
        self.assertFalse(s.exists("BULLETIN.ANS"))

    def test_missing_pick_list_keeps_the_index(self):
        s = self.bbs(100, "3,4", 2, "--pick-index", 7)
        self.assertEqual(self.run_ok(s, 0), changed())
        self.assertEqual(Settings(s.read("TOVIK.DAT")).pick_index, 7)

    def test_full_disk_in_a_copy_keeps_the_old_destination(self):
        s = self.bbs()
        s.write("BIG.BIN", b"b" * 300000)
        s.write("SMALL.TXT", b"small")
        s.write("COPY.BIN", b"old copy")
        s.write("TOVIK.PCK", "big.bin copy.bin\r\nsmall.txt copy.txt\r\n")

        def small_disk():
            # Files may not grow past 100000 bytes: the copy's writes fail part way.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))

        code, out = s.run(preexec_fn=small_disk)
        self.assertEqual(code, 0, out)
        self.assertIn(b"Picking files\n  BIG.BIN -> COPY.BIN\n"
                      b"  Oops! Couldn't write COPY.BIN (error 101)\n"
                      b"  SMALL.TXT -> COPY.TXT\n\n", out)
        self.assertEqual(s.read("COPY.BIN"), b"old copy")
        self.assertEqual(s.read("COPY.TXT"), b"small")
        self.assertEqual(Settings(s.read("TOVIK.DAT")).pick_index, 1)
        self.assertIn(b"! 05-Mar 10:00:00 TOVIK Couldn't write COPY.BIN (error 101)",
                      log_lines(s))
        self.assertFalse([n for n in s.names() if n.startswith(".")], s.names())


class Nodes(GeneratorTest):
    """Several nodes of one BBS running tovik at the same moment."""

    LOCK_WAIT = 30

    def start(self, scratch, date=MAR5):
        return subprocess.Popen(bbs_fixture.faketime_command(date, []), cwd=scratch.path,
                                env=bbs_fixture.environment(), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)

    def test_a_second_node_waits_for_the_first(self):
        bbs_fixture.Lease.hold_at_least(self, self.LOCK_WAIT * 4)
        if bbs_fixture.Lease.break_time() < self.LOCK_WAIT + 10:
            self.skipTest("lease-break-time is too short to hold a run through the lock's wait")
        s = self.bbs(100)
        self.run_ok(s, 0)
        s.make("--sysinfo", 101)
        lease = bbs_fixture.Lease(s.file("SYSINFO.BBS"))
        self.addCleanup(lease.release)
        first = self.start(s)
        lease.wait_for_opener()  # the first node has read TOVIK.DAT and waits at SYSINFO.BBS
        # Meanwhile the BBS counts another call: a new SYSINFO.BBS for the next node.
        os.rename(s.file("SYSINFO.BBS"), s.file("OLD.BBS"))
        s.make("--sysinfo", 102)

        # A node that cannot have its turn within the wait gives up and changes nothing.
        before = s.read("TOVIK.DAT")
        code, out = s.run()
        self.assertEqual((code, out), (33, BANNER + b"\n\n*** Error 33 (lock violation) "
                                       b"locking TOVIK.DAT\n"))
        self.assertEqual(s.read("TOVIK.DAT"), before)

        # One that starts now runs once the first is done, on the record the first saved.
        second = self.start(s)
        lease.release()
        outputs = [p.communicate(timeout=bbs_fixture.RUN_TIMEOUT)[0] for p in (first, second)]
        self.assertEqual([first.returncode, second.returncode], [0, 0], outputs)
        self.assertEqual(Settings(s.read("TOVIK.DAT")).calls[79], 102)
        self.assertEqual(log_lines(s)[-3:], [b"> 05-Mar 10:00:00 TOVIK Creating .ASC and .ANS "
                                             b"files"] * 2 + [b""])


    def test_nodes_sharing_one_log_keep_every_line_whole(self):
        # Eight nodes, each in its own directory, log to one file; each round starts without
        # it, so they also race to create it.
        shared = Scratch(self)
        log = shared.file("TOVIK.LOG")
        nodes = [self.bbs(100, "3,4", 2, "--log-path", log) for _ in range(8)]
        line = re.compile(rb"> 05-Mar 10:00:00 TOVIK (New log created\.|Creating \.ASC and "
                          rb"\.ANS files \(forced\))")
        for round_number in range(50):
            with self.subTest(round_number):
                if os.path.exists(log):
                    os.remove(log)
                runs = [subprocess.Popen(bbs_fixture.faketime_command(MAR5, ["FORCE"]),
                                         cwd=n.path, env=bbs_fixture.environment(),
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         stdin=subprocess.DEVNULL) for n in nodes]
                outputs = [r.communicate(timeout=bbs_fixture.RUN_TIMEOUT)[0] for r in runs]
                self.assertEqual([r.returncode for r in runs], [0] * 8, outputs)
                data = shared.read("TOVIK.LOG")
                self.assertTrue(data.endswith(b"\r\n"), data)
                lines = [x for x in data[:-2].split(b"\r\n") if x]
                for x in lines:
                    self.assertRegex(x, line)
                self.assertEqual(sum(b"New log created." in x for x in lines), 1, data)
                self.assertEqual(sum(b"Creating" in x for x in lines), 8, data)


class BoardLock(GeneratorTest):
    """The lock every node takes on TOVIK.LCK beside TOVIK.DAT."""

    def run_with_errors(self, s, words):
        done = subprocess.run(bbs_fixture.faketime_command(MAR5, words), cwd=s.path,
                              env=bbs_fixture.environment(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              timeout=bbs_fixture.RUN_TIMEOUT)
        return done.returncode, done.stdout, done.stderr

    # The lock fails closed: a TOVIK.LCK that is no file to lock ends the run before anything
    # is read or written, with the report on the console (standard error when quiet).
    def test_a_lock_file_that_is_no_file_ends_the_run_and_changes_nothing(self):
        report = b"*** Error 5 (access denied) opening TOVIK.LCK\n"
        for words, out, err in (([], BANNER + b"\n\n" + report, b""), (["--quiet"], b"", report)):
            with self.subTest(words):
                s = self.bbs(100, "3,4", 2)
                self.run_ok(s, 0)
                before = {n: s.read(n) for n in s.names()}
                os.remove(s.file("TOVIK.LCK"))
                os.mkdir(s.file("TOVIK.LCK"))  # no file to open for the lock
                code, stdout, stderr = self.run_with_errors(s, words + ["FORCE"])
                self.assertEqual((code, stdout, stderr), (5, out, err))
                self.assertEqual({n: s.read(n) for n in s.names() if n != "TOVIK.LCK"},
                                 {n: b for n, b in before.items() if n != "TOVIK.LCK"})
                self.assertEqual(os.listdir(s.file("TOVIK.LCK")), [])

    def test_a_run_with_the_lock_writes_as_before_and_leaves_an_empty_lock_file(self):
        s = self.bbs(100, "3,4", 2)
        code, stdout, stderr = self.run_with_errors(s, [])
        self.assertEqual((code, stdout, stderr), (0, changed(), b""))
        self.assertEqual(s.read("TOVIK.LCK"), b"")
        self.assertEqual(log_lines(s)[-2:], [
            b"> 05-Mar 10:00:00 TOVIK Creating .ASC and .ANS files", b""])


class Sample(GeneratorTest):
    def test_sample_directory_draws_both_graphs(self):
        s = Scratch(self)
        sample = os.path.join(os.environ.get("TOVIK_SOURCE_DIR", ""), "sample")
        for name in os.listdir(sample):
            with open(os.path.join(sample, name), "rb") as f:
                s.write(name, f.read())
        out = self.run_ok(s, 0, "2026-03-05 22:00:00")
        self.assertEqual(out, changed(avatar=True, picking=b"Picking files\n"
                                      b"  BULL1.ANS -> BULLETIN.ANS\n"
                                      b"  BULL1.ASC -> BULLETIN.ASC\n\n"))
        self.assertIn(b"Goal: 35", s.read("TOVIK.ASC"))
        self.assertIn(b"Goal: 15", s.read("TOVIM.ASC"))
        for name in ("TOVIK.ASC", "TOVIM.ASC"):
            self.assertGreater(s.read(name).count(b"\xdb"), 200, name)  # full-block bars
        self.assertEqual(Settings(s.read("TOVIK.DAT")).pick_index, 5)


class LargeNumbers(GeneratorTest):
    # 375,245 calls in a day: a scale of 22074, so the top label is 375,258 and the ones under
    # it are 5 and 6 digits, each shown as its thousands (once cut to 3752, and 8829 under
    # 1103). The figures in the web page's table stay whole.
    LABELS = ["375k", "353k", "331k", "309k", "287k", "265k", "243k", "221k", "199k", "177k",
              "155k", "132k", "110k", "88k", "66k", "44k", "22k"]

    def labels(self, lines):
        return [line.split("\u2502", 1)[0].strip() for line in lines[2:19]]

    def test_labels_that_do_not_fit_are_rounded_in_every_format(self):
        s = self.bbs(376245, "3,4", 2, "--dat", "--calls-history", "1000,376245",
                     "--last-run", "2026-03-05")
        os.mkdir(s.file("web"))
        self.run_ok(s, 0, args=["FORCE", "--html", "web"])
        ascii_lines = s.read("TOVIK.ASC")[1:].decode("cp437").split("\r\n")
        self.assertEqual(self.labels(ascii_lines), self.LABELS, "ASCII")

        page = s.read("web/TOVIK.HTM").decode("utf-8")
        picture = re.search(r"<pre[^>]*>(.*?)</pre>", page, re.S).group(1)
        picture = re.sub(r"<[^>]+>", "", picture).replace("&amp;", "&")
        self.assertEqual(self.labels(picture.split("\n")), self.LABELS, "HTML")
        self.assertIn("<td>375245</td>", page)

        code, out = s.run(MAR5, ["--show", "calls"])
        self.assertEqual(code, 0, out)
        self.assertEqual(self.labels(out.decode("utf-8").split("\n")), self.LABELS, "--show")


class Console(GeneratorTest):
    def test_terminal_is_cleared_and_colored(self):
        s = self.bbs()
        s.write("TOVIK.PCK", "lonely\r\n")
        code, shown = s.run_on_terminal()
        self.assertEqual(code, 0, shown)
        self.assertTrue(shown.startswith(b"\x1b[2J\x1b[H\x1b[0;92m" + BANNER), shown)
        self.assertIn(b"\x1b[0;93mFetching latest data... Fetched!", shown)
        self.assertIn(b"\x1b[0;97mPicking files\r\n\x1b[0;91;5m  Oops! No destination for LONELY",
                      shown)
        self.assertTrue(shown.endswith(b"\x1b[0;92mTOVIK finished.\r\n\x1b[0m"), shown)

    def test_error_on_a_terminal_leaves_it_in_normal_colors(self):
        s = self.bbs()
        s.remove("SYSINFO.BBS")
        code, shown = s.run_on_terminal()
        self.assertEqual(code, 2, shown)
        self.assertTrue(shown.endswith(
            b"\x1b[0;93mFetching latest data... \a*** Error: SYSINFO.BBS not found\r\n\x1b[0m"),
            shown)

    def test_plain_output_has_no_escape(self):
        s = self.bbs()
        s.write("TOVIK.PCK", "lonely\x1b[2J\r\n")
        code, out = s.run()
        self.assertEqual(code, 0)
        self.assertNotIn(b"\x1b", out)
        self.assertIn(b"  Oops! No destination for LONELY?[2J\n", out)

    def test_fetching_text_is_shown_before_the_bbs_files_are_read(self):
        # SYSINFO.BBS is held by a lease: the run waits at its open until the text was seen.
        s = self.bbs()
        lease = bbs_fixture.Lease(s.file("SYSINFO.BBS"))
        self.addCleanup(lease.release)
        proc = subprocess.Popen(bbs_fixture.faketime_command(MAR5, []), cwd=s.path,
                                env=bbs_fixture.environment(), stdout=subprocess.PIPE,
                                stdin=subprocess.DEVNULL)
        try:
            lease.wait_for_opener()
            seen = b""
            deadline = time.monotonic() + 20
            while b"Fetching latest data... " not in seen and time.monotonic() < deadline:
                ready, _, _ = select.select([proc.stdout], [], [], 0.5)
                if ready:
                    chunk = os.read(proc.stdout.fileno(), 4096)
                    if not chunk:
                        break
                    seen += chunk
            self.assertTrue(seen.endswith(b"Fetching latest data... "), seen)
            lease.release()
            rest, _ = proc.communicate(timeout=bbs_fixture.RUN_TIMEOUT)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(seen + rest, changed())


if __name__ == "__main__":
    skipping_main.main(verbosity=2)
