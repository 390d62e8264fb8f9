"""tovik with its totals from other boards' files or from the command line: each source through
the built program on a board directory, judged against the run that reads the same totals
from SYSINFO.BBS and USERS.BBS."""

import datetime
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bbs_fixture import Scratch, Settings  # noqa: E402
import skipping_main  # noqa: E402

MAR5 = "2026-03-05 10:00:00"
MAR6 = "2026-03-06 10:00:00"
OUTPUTS = ("TOVIK.ASC", "TOVIK.ANS", "TOVIM.ASC", "TOVIM.ANS", "TOVIK.DAT", "TOVIK.LOG")


def bbs_files(scratch, calls, counts):
    scratch.make("--sysinfo", calls, "--users", len(counts),
                 "--messages", ",".join(str(c) for c in counts))


class SourceTest(unittest.TestCase):
    def run_ok(self, scratch, date, args=(), code=0):
        got, out = scratch.run(date, args)
        self.assertEqual(got, code, out)
        return out

    def per_day(self, scratch, date, slots=5):
        """The last slots' (calls, messages) of each day as --history shows them, oldest
        first."""
        csv = self.run_ok(scratch, date, ["--history"]).decode().splitlines()
        self.assertEqual(csv[0], "slot,date,calls,messages,calls_total,messages_total")
        return [tuple(int(v) for v in line.split(",")[2:4]) for line in csv[-slots:]]

    def assertDrawnFromHistory(self, board, date, args):
        """The board's screens are those of its TOVIK.DAT's history given to a run again."""
        dat = Settings(board.read("TOVIK.DAT"))
        reference = Scratch(self)
        reference.make(*history_args(dat.calls, dat.messages), "--last-run",
                       "%d-%d-%d" % dat.last_run, "--redraw", 1)
        self.run_ok(reference, date, args)
        for name in ("TOVIK.ASC", "TOVIK.ANS", "TOVIM.ASC", "TOVIM.ANS"):
            self.assertEqual(board.read(name), reference.read(name), name)

    def assertSameOutputs(self, a, b):
        for name in OUTPUTS:
            self.assertEqual(a.read(name), b.read(name), name)


def history_args(calls, messages):
    return ["--calls-history", ",".join(map(str, calls)),
            "--messages-history", ",".join(map(str, messages))]


# A board seen from day to day: (date, total calls, total posts, calls today, posts today).
DAYS = ((MAR5, 48211, 9133, 4, 2), (MAR6, 48240, 9140, 29, 7))
KEPT = history_args([48100, 48150, 48190], [9100, 9120, 9131]) + ["--last-run", "2026-3-4"]

# The board's own past: 20 days up to 4 March, day d with 10 + d calls and d posts.
PAST = [(datetime.date(2026, 2, 13) + datetime.timedelta(days=d), 10 + d, d) for d in range(1, 20)]


def expected_backfill(total_calls, total_posts, today_calls, today_posts):
    """CallTotals and MessageTotals as the backfill leaves them on 5 March."""
    calls, posts = [total_calls], [total_posts]
    counts = [(today_calls, today_posts)] + [(c, p) for _, c, p in reversed(PAST)]
    for k in range(79):
        c, p = counts[k] if k < len(counts) else (0, 0)
        calls.insert(0, max(calls[0] - c, 0))
        posts.insert(0, max(posts[0] - p, 0))
    return calls, posts


class BoardSources(SourceTest):
    def synchronet(self, scratch, total, today, rows=()):
        args = ["--synchronet", "ctrl", "--sbbs-total", "%d,%d" % total,
                "--sbbs-today", "%d,%d" % today]
        for row in rows:
            args += ["--sbbs-row", row]
        scratch.make(*args)

    def wwiv(self, scratch, calls, posts, today, days=()):
        # Three users posting a third of the posts each, the rest on the first.
        shares = [posts // 3 + posts % 3, posts // 3, posts // 3]
        args = ["--wwiv", "wwiv", "--wwiv-calls", calls, "--wwiv-users", 3,
                "--messages", ",".join(map(str, shares)), "--wwiv-today", today]
        for day in days:
            args += ["--wwiv-day", day]
        scratch.make(*args)

    def assertLikeGivenTotals(self, make_board, board_args):
        board, given = Scratch(self), Scratch(self)
        board.make(*KEPT)
        given.make(*KEPT)
        for date, calls, posts, calls_today, posts_today in DAYS:
            make_board(board, date, calls, posts, calls_today, posts_today)
            out_board = self.run_ok(board, date, board_args)
            out_given = self.run_ok(given, date, ["--calls", str(calls), "--messages", str(posts)])
            self.assertEqual(out_board, out_given)
            self.assertSameOutputs(board, given)
        self.assertEqual(Settings(board.read("TOVIK.DAT")).calls[-3:], [48190, 48211, 48240])

    def test_synchronet_totals_draw_what_the_same_totals_draw(self):
        def make(s, date, calls, posts, calls_today, posts_today):
            self.synchronet(s, (calls, posts), (calls_today, posts_today))
        self.assertLikeGivenTotals(make, ["--bbs", "synchronet:ctrl"])

    def test_wwiv_totals_draw_what_the_same_totals_draw(self):
        def make(s, date, calls, posts, calls_today, posts_today):
            today = datetime.date.fromisoformat(date[:10]).strftime("%m/%d/%y")
            self.wwiv(s, calls, posts, "%s,%d,%d" % (today, calls_today, posts_today))
        self.assertLikeGivenTotals(make, ["--bbs", "wwiv:wwiv"])

    def assertBackfillDrawn(self, board, board_args):
        calls, posts = expected_backfill(48211, 9133, 4, 2)
        self.run_ok(board, MAR5, board_args)
        dat = Settings(board.read("TOVIK.DAT"))
        self.assertEqual(dat.calls, calls)
        self.assertEqual(dat.messages, posts)
        # The screens of the same history kept by TOVIK.DAT and drawn again.
        reference = Scratch(self)
        reference.make(*history_args(calls, posts), "--last-run", "2026-3-5", "--redraw", 1)
        self.run_ok(reference, MAR5, ["--calls", "48211", "--messages", "9133"])
        for name in OUTPUTS[:5]:
            self.assertEqual(board.read(name), reference.read(name), name)
        self.assertIn(b"\xdb", board.read("TOVIK.ASC"))
        return dat

    def test_synchronet_history_fills_the_first_graph(self):
        board = Scratch(self)
        # A row dated with the day change holds the day before: 20260215 holds 14 February.
        rows = ["%s,%d,%d" % ((day + datetime.timedelta(days=1)).strftime("%Y%m%d"), c, p)
                for day, c, p in PAST]
        self.synchronet(board, (48211, 9133), (4, 2), rows)
        self.assertBackfillDrawn(board, ["--bbs", "synchronet:ctrl"])
        self.synchronet(board, (48215, 9134), (8, 3), rows)
        self.run_ok(board, MAR5, ["--bbs", "synchronet:ctrl"])
        dat = Settings(board.read("TOVIK.DAT"))
        self.assertEqual((dat.calls[79] - dat.calls[78], dat.messages[79] - dat.messages[78]), (8, 3))

    def test_wwiv_history_fills_the_first_graph(self):
        board = Scratch(self)
        days = ["%s,%d,%d" % (day.strftime("%m/%d/%y"), c, p) for day, c, p in reversed(PAST)]
        self.wwiv(board, 48211, 9133, "03/05/26,4,2", days)
        self.assertBackfillDrawn(board, ["--bbs", "wwiv:wwiv"])


class PackagesOwnCounts(SourceTest):
    """A new TOVIK.DAT filled from each package's own files shows, day by day, what the
    package's counters say the board's users did that day."""

    def synchronet(self, scratch, total, today, rows, date="Mar  5 2026"):
        args = ["--synchronet", "ctrl", "--sbbs-total", "%d,%d" % total,
                "--sbbs-today", "%d,%d" % today, "--sbbs-date", date]
        for row in rows:
            args += ["--sbbs-row", row]
        scratch.make(*args)

    def test_wwiv_counts_todays_posts_of_the_users_not_the_imports(self):
        # Today 2 posts of the users and 10 messages network2 imported: status.dat's
        # msgposttoday says 12, its localposts 2 (bbs/msgbase1.cpp, message_area_wwiv.cpp).
        board = Scratch(self)
        board.make("--wwiv", "wwiv", "--wwiv-calls", 48211, "--wwiv-users", 3,
                   "--messages", "3044,3044,3045", "--wwiv-today", "03/05/26,4,2,10",
                   "--wwiv-day", "03/04/26,29,7", "--wwiv-day", "03/03/26,30,9")
        self.run_ok(board, MAR5, ["--bbs", "wwiv:wwiv"])
        self.assertEqual(self.per_day(board, MAR5, 3), [(30, 9), (29, 7), (4, 2)])
        dat = Settings(board.read("TOVIK.DAT"))
        self.assertEqual(dat.messages[77:], [9124, 9131, 9133])
        self.assertDrawnFromHistory(board, MAR5, ["--calls", "48211", "--messages", "9133"])

    def test_synchronet_days_of_an_outage_on_the_day_they_happened(self):
        # Down from the evening of 2 March to noon on 4 March: the day change of 4 March writes
        # one row, dated 4 March, with all of 2 March (logon.cpp); none holds 3 March.
        board = Scratch(self)
        self.synchronet(board, (48211, 9133), (4, 2),
                        ["20260302,30,9", "20260304,31,8", "20260305,12,5"])
        self.run_ok(board, MAR5, ["--bbs", "synchronet:ctrl"])
        self.assertEqual(self.per_day(board, MAR5, 5),
                         [(30, 9), (31, 8), (0, 0), (12, 5), (4, 2)])
        self.assertDrawnFromHistory(board, MAR5, ["--calls", "48211", "--messages", "9133"])

    def test_synchronet_upgraded_from_3_19_shows_the_posts_since_the_upgrade(self):
        # The upgrade this morning: dsts.dab had no total of posts, so [Total] Posts counts from
        # 0 (getstats.c), while csts.tab keeps the older days' posts (main.cpp converts
        # csts.dab). The 2 posts since show today, the days before show none.
        board = Scratch(self)
        self.synchronet(board, (48211, 2), (4, 2),
                        ["20260303,30,9", "20260304,29,7", "20260305,31,8"])
        self.run_ok(board, MAR5, ["--bbs", "synchronet:ctrl"])
        self.assertEqual(self.per_day(board, MAR5, 4), [(30, 0), (29, 0), (31, 0), (4, 2)])
        self.assertDrawnFromHistory(board, MAR5, ["--calls", "48211", "--messages", "2"])
        # The next post counts.
        self.synchronet(board, (48212, 3), (5, 3),
                        ["20260303,30,9", "20260304,29,7", "20260305,31,8"])
        self.run_ok(board, "2026-03-05 11:00:00", ["--bbs", "synchronet:ctrl"])
        self.assertEqual(self.per_day(board, MAR5, 1), [(5, 3)])

    def test_synchronet_statistics_reset_to_zero_are_taken_up(self):
        # dsts.ini read back as zeros (the board's issue #791) and written so: the totals fall
        # and stay. The messages' fall is taken up at once, the calls' on the second run (which
        # changes no graph: exit code 1), and the new logons and posts show on the day they are
        # made.
        board = Scratch(self)
        board.make(*KEPT)
        self.synchronet(board, (48211, 9133), (4, 2), [])
        self.run_ok(board, MAR5, ["--bbs", "synchronet:ctrl"])
        for date, total, code in (("2026-03-05 11:00:00", (0, 0), 0),
                                  ("2026-03-05 12:00:00", (1, 0), 1),
                                  ("2026-03-05 13:00:00", (3, 1), 0)):
            self.synchronet(board, total, total, [])
            self.run_ok(board, date, ["--bbs", "synchronet:ctrl"], code)
        log = board.read("TOVIK.LOG")
        self.assertIn(b"! 05-Mar 11:00:00 TOVIK Calls fell from 48211 to 0: a reset if the next "
                      b"run finds them below 48211 too\r\n", log)
        self.assertIn(b"! 05-Mar 12:00:00 TOVIK Calls stayed below 48211 (1 now): counted on "
                      b"from there\r\n", log)
        self.assertEqual(self.per_day(board, "2026-03-05 13:00:00", 1), [(21 + 2, 2 + 1)])
        self.synchronet(board, (10, 4), (7, 1), [], "Mar  6 2026")
        self.run_ok(board, MAR6, ["--bbs", "synchronet:ctrl"])
        self.assertEqual(self.per_day(board, MAR6, 2), [(23, 3), (7, 3)])


class GivenTotals(SourceTest):
    def test_given_totals_draw_what_the_bbs_files_draw(self):
        # Two days: 100 calls and 7 messages, then 130 and 9.
        files, given = Scratch(self), Scratch(self)
        for date, calls, counts in ((MAR5, 100, [3, 4]), (MAR6, 130, [5, 4])):
            bbs_files(files, calls, counts)
            out_files = self.run_ok(files, date)
            out_given = self.run_ok(given, date,
                                    ["--calls", str(calls), "--messages", str(sum(counts))])
            self.assertEqual(out_files, out_given)
            self.assertSameOutputs(files, given)
        self.assertEqual(Settings(given.read("TOVIK.DAT")).calls[78:], [100, 130])
        self.assertFalse(given.exists("SYSINFO.BBS"))

    def test_one_total_given_reads_the_other_from_its_file(self):
        s = Scratch(self)
        s.make("--users", 2, "--messages", "3,4")  # no SYSINFO.BBS
        self.run_ok(s, MAR5, ["--calls", "55"])
        dat = Settings(s.read("TOVIK.DAT"))
        self.assertEqual((dat.calls[79], dat.messages[79]), (55, 7))
        s.remove("USERS.BBS")
        code, out = s.run(MAR5, ["--calls", "56"])
        self.assertEqual(code, 3, out)
        self.assertIn(b"\a*** Error: USERS.BBS not found", out)

    def test_bad_values_are_invalid_parameters(self):
        s = Scratch(self)
        bbs_files(s, 100, [3, 4])
        for args in (["--calls", "-5"], ["--messages", "x"], ["--calls", "99999999999"],
                     ["--bbs", "nosuchboard:x"], ["--bbs", "enigma"], ["--messages"]):
            with self.subTest(args=args):
                code, out = s.run(MAR5, args)
                self.assertEqual(code, 87, out)
                self.assertFalse(s.exists("TOVIK.DAT"))


if __name__ == "__main__":
    skipping_main.main(verbosity=2)
