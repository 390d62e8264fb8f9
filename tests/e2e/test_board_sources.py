"""tovik with its totals from other boards' files or from the command line: each source through
the built program on a board directory, judged against the run that reads the same totals
from SYSINFO.BBS and USERS.BBS."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bbs_fixture import Scratch, Settings  # noqa: E402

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

    def assertSameOutputs(self, a, b):
        for name in OUTPUTS:
            self.assertEqual(a.read(name), b.read(name), name)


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
    unittest.main(verbosity=2)
