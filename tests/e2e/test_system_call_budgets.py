"""What a run costs as the system calls count it, which shows a regression without timing
anything: a pick list of many new destinations reads each directory a few times, not once per
copy (a cost that would grow with the square of the folder)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bbs_fixture import RUN_TIMEOUT, TOVIK, Scratch, environment, faketime_command  # noqa: E402
import skipping_main  # noqa: E402

STRACE = shutil.which("strace")
MAR5 = "2026-03-05 10:00:00"


@unittest.skipIf(not STRACE, "needs strace (Debian package strace; scripts/setup.sh installs it)")
class DirectoryReads(unittest.TestCase):
    def directory_reads(self, entries, place):
        """getdents64 calls of a forced run copying one pick-list group of new destinations."""
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4", "--dat", "--log-path", "",
               "--file", "SOURCE.TXT=copied")
        os.mkdir(s.file("OUT"))
        s.write("TOVIK.PCK", "".join("SOURCE.TXT %sD%07d.TXT\r\n" % (place, i)
                                     for i in range(1, entries + 1)))
        work = tempfile.mkdtemp(prefix="tovik-strace-")
        self.addCleanup(shutil.rmtree, work, True)
        log = os.path.join(work, "calls")
        env = environment()
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
        program = [STRACE, "-f", "-qq", "--seccomp-bpf", "-o", log, "-e", "trace=getdents64", TOVIK]
        done = subprocess.run(faketime_command(MAR5, ["FORCE"], program), cwd=s.path, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=RUN_TIMEOUT * 4)
        self.assertEqual(done.returncode, 0, done.stderr)
        copied = [n for n in os.listdir(s.file("OUT") if place else s.path) if n[0] == "D"]
        self.assertEqual(len(copied), entries)
        with open(log) as f:
            return sum(1 for line in f if "getdents64(" in line)

    def test_a_pick_list_reads_its_directories_a_number_of_times_that_does_not_grow(self):
        for place in ("OUT\\", ""):
            with self.subTest(place=place or "the board's directory"):
                few = self.directory_reads(300, place)
                many = self.directory_reads(3000, place)
                # The same reads for ten times the copies: each directory read once for its
                # listing (and the clean-up), kept up to date by the run's own changes.
                self.assertEqual(many, few)
                self.assertLess(many, 40)


if __name__ == "__main__":
    skipping_main.main(verbosity=2)
