"""The order in which tovik makes TOVIK.DAT durable, as the system calls show it under strace:
the new contents reach the disk before the rename puts them in place, and the directory after
it, so that a power cut leaves either the old record or the new one, never an empty file."""

import calendar
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bbs_fixture import RUN_TIMEOUT, TOVIK, Scratch, environment, faketime_command  # noqa: E402

STRACE = shutil.which("strace")
MAR5 = "2026-03-05 10:00:00"
CALLS = "fsync,fdatasync,sync_file_range,rename,renameat,renameat2,linkat,write,pwrite64"
# "1234 fsync(3</dir/.TOVIK.DAT.x1Yz2A>) = 0", "1234 rename("/dir/a", "/dir/b") = 0"
LINE = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")
FD_PATH = re.compile(r"^\d+<(.*)>")


def calls(log):
    """(name, arguments, result) of each call strace wrote, in order."""
    found = []
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if m:
                found.append((m.group(1), m.group(2), int(m.group(3))))
    return found


def fd_path(arguments):
    m = FD_PATH.match(arguments)
    return m.group(1) if m else ""


@unittest.skipIf(not STRACE, "needs strace (Debian package strace; scripts/setup.sh installs it)")
class DurableSaves(unittest.TestCase):
    def traced_run(self, scratch):
        work = tempfile.mkdtemp(prefix="tovik-strace-")
        self.addCleanup(shutil.rmtree, work, True)
        log = os.path.join(work, "calls")
        program = [STRACE, "-f", "-qq", "-y", "-o", log, "-e", "trace=" + CALLS, TOVIK]
        env = environment()
        # LeakSanitizer stops the program through ptrace, which strace already holds.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
        done = subprocess.run(faketime_command(MAR5, [], program),
                              cwd=scratch.path, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                              timeout=RUN_TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        return calls(log)

    def test_the_record_is_synced_then_renamed_then_its_directory_synced(self):
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4")
        directory = os.path.realpath(s.path)
        trace = self.traced_run(s)
        # Every rename that puts a TOVIK.DAT in place (a new record, then the run's update).
        renames = [i for i, (name, args, result) in enumerate(trace)
                   if name.startswith("rename") and result == 0 and
                   re.search(r'"(\./)?TOVIK\.DAT"(, \w+)?$|"%s"(, \w+)?$' %
                             re.escape(os.path.join(directory, "TOVIK.DAT")), args)]
        self.assertTrue(renames, "TOVIK.DAT is put in place by a rename:\n%s" % trace)
        for placed in renames:
            shown = "\n".join(map(str, trace[max(0, placed - 4):placed + 3]))
            # The data: the file last written in the board's directory, synced after that
            # write and before the rename.
            writes = [i for i, (name, args, _) in enumerate(trace[:placed])
                      if name.startswith(("write", "pwrite")) and
                      fd_path(args).startswith(directory + "/")]
            self.assertTrue(writes, "the record is written before it is put in place")
            fd = trace[writes[-1]][1].split("<", 1)[0]
            synced = [i for i in range(writes[-1] + 1, placed)
                      if trace[i][0] in ("fsync", "fdatasync") and trace[i][2] == 0 and
                      trace[i][1].split("<", 1)[0] == fd]
            self.assertTrue(synced, "the record's data is synced before the rename:\n" + shown)
            # The rename itself: the directory synced after it.
            after = [i for i, (name, args, result) in enumerate(trace)
                     if i > placed and name == "fsync" and fd_path(args) == directory]
            self.assertTrue(after, "the directory is synced after the rename:\n" + shown)


class LeftTemporaries(unittest.TestCase):
    def test_a_run_removes_what_killed_runs_left_of_the_files_it_writes(self):
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4")
        # An hour before the run's (faked) clock; the fresh one is written at the run's time.
        run_time = calendar.timegm(time.strptime(MAR5, "%Y-%m-%d %H:%M:%S"))
        hour_ago = run_time - 3600
        stale = [".TOVIK.DAT.tvk-aB3dE9", ".TOVIK.ASC.tvk-Q1w2E3", ".TOVIM.ANS.tvk-zz99ZZ",
                 ".NOTOURS.TXT.tvk-aB3dE9"]  # ours by the mark, whatever the name
        kept = [".TOVIK.ASC.tvk-fresh1",  # written a moment ago: a run may be writing it
                ".TOVIK.DAT.backup",      # the sysop's, however old
                ".TOVIK.ASC.old123",      # six letters, but not our mark
                ".TOVIK.DAT.aB3dE9"]
        for name in stale + kept:
            s.write(name, "left")
            written = run_time - 5 if name == ".TOVIK.ASC.tvk-fresh1" else hour_ago
            os.utime(s.file(name), (written, written))
        code, out = s.run(MAR5, env={"TZ": "UTC"})
        self.assertEqual(code, 0, out)
        names = s.names()
        for name in stale:
            self.assertNotIn(name, names)
        for name in kept:
            self.assertIn(name, names)


if __name__ == "__main__":
    unittest.main(verbosity=2)
