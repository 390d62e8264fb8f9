"""How tovik makes its files durable, as the system calls show it under strace: every file the
run writes for good (the screens, TOVIK.DAT) has its data on the disk before the rename that
puts it in place, and its directory is flushed after the renames; the write-back of all of them
starts before the run waits for any, so one flush of the disk carries them all. And a run
killed at any of its system calls leaves every file old or new, whole, and TOVIK.DAT new only
when everything before it is."""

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
import skipping_main  # noqa: E402

STRACE = shutil.which("strace")
MAR5 = "2026-03-05 10:00:00"
MAR6 = "2026-03-06 10:00:00"
CALLS = ("fsync,fdatasync,sync_file_range,rename,renameat,renameat2,linkat,write,pwrite64,"
         "openat,close")
# "1234 fsync(3</dir/x>) = 0", "1234 renameat(4</dir>, ".A.tvk-x", 4</dir>, "A") = 0"
LINE = re.compile(r"^\d+\s+(\w+)\((.*)\)\s+=\s+(-?\d+)")
FD_PATH = re.compile(r"^(\d+)<(.*)>")
RENAMED = re.compile(r'^\d+<(.*)>, "(\.[^"]*\.tvk-\w{6})", \d+<(.*)>, "([^"]*)"')
NAMED = re.compile(r'^AT_FDCWD(?:<[^>]*>)?, "/proc/self/fd/(\d+)", \d+<([^>]*)>, '
                   r'"(\.[^"]*\.tvk-\w{6})"')
# An unnamed file linked straight to its name: a file that did not exist yet.
LINKED = re.compile(r'^AT_FDCWD(?:<[^>]*>)?, "/proc/self/fd/(\d+)", \d+<([^>]*)>, "([^".][^"]*)"')


def calls(log):
    """(name, arguments, result) of each call strace wrote, in order."""
    found = []
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if m:
                found.append((m.group(1), m.group(2), int(m.group(3))))
    return found


def fd_of(arguments):
    """The descriptor a call's first argument names, and the path strace shows for it."""
    m = FD_PATH.match(arguments)
    return (m.group(1), m.group(2)) if m else ("", "")


def traced_run(testcase, scratch, date, words, trace_calls):
    work = tempfile.mkdtemp(prefix="tovik-strace-")
    testcase.addCleanup(shutil.rmtree, work, True)
    log = os.path.join(work, "calls")
    program = [STRACE, "-f", "-qq", "-y", "-o", log, "-e", "trace=" + trace_calls, TOVIK]
    env = environment()
    # LeakSanitizer stops the program through ptrace, which strace already holds.
    env["ASAN_OPTIONS"] += ":detect_leaks=0"
    done = subprocess.run(faketime_command(date, words, program), cwd=scratch.path, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=RUN_TIMEOUT)
    testcase.assertEqual(done.returncode, 0, done.stdout + done.stderr)
    return calls(log)


@unittest.skipIf(not STRACE, "needs strace (Debian package strace; scripts/setup.sh installs it)")
class DurableSaves(unittest.TestCase):
    def test_each_file_is_synced_before_its_rename_and_the_directory_after_them(self):
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4")
        directory = os.path.realpath(s.path)
        # A first run makes the record (put in place as a new file), a second replaces it
        # and every screen.
        for date, words in ((MAR5, []), (MAR6, ["FORCE"])):
            with self.subTest(date):
                trace = traced_run(self, s, date, words, CALLS)
                self.check_order(trace, directory)

    def check_order(self, trace, directory):
        shown = "\n".join(map(str, trace))
        # Each temporary named just before it is put in place: its descriptor by its name.
        temporaries = {}
        for i, (name, args, result) in enumerate(trace):
            m = NAMED.match(args) if name == "linkat" and result == 0 else None
            if m and m.group(2) == directory:
                temporaries[m.group(3)] = m.group(1)
        placed = []  # (index, the file's descriptor, the file's name)
        for i, (name, args, result) in enumerate(trace):
            if name.startswith("rename") and result == 0:
                m = RENAMED.match(args)
                if m and m.group(1) == directory:
                    placed.append((i, temporaries.get(m.group(2), ""), m.group(4)))
            elif name == "linkat" and result == 0:
                m = LINKED.match(args)
                if m and m.group(2) == directory:
                    placed.append((i, m.group(1), m.group(3)))
        names = sorted(n for _, _, n in placed)
        # New files (the first run) are linked to their names, old ones renamed over.
        for file_name in ("TOVIK.DAT", "TOVIK.ASC", "TOVIK.ANS", "TOVIM.ASC", "TOVIM.ANS"):
            self.assertIn(file_name, names, shown)
        waits = [i for i, (name, _, result) in enumerate(trace)
                 if name in ("fsync", "fdatasync") and result == 0]
        for index, fd, file_name in placed:
            with self.subTest(file_name):
                self.assertTrue(fd, "the temporary of %s is named before it is put in place"
                                % file_name)
                writes = [i for i, (name, args, _) in enumerate(trace[:index])
                          if name.startswith(("write", "pwrite")) and fd_of(args)[0] == fd]
                self.assertTrue(writes, "%s is written before it is put in place" % file_name)
                # Its data: on the disk after its last write, before its rename.
                synced = [i for i in waits if writes[-1] < i < index and
                          fd_of(trace[i][1])[0] == fd]
                self.assertTrue(synced, "%s's data is synced before its rename:\n%s" %
                                (file_name, shown))
        # The renames themselves: the directory synced after the last of them.
        last = max(index for index, _, _ in placed)
        after = [i for i in waits if i > last and fd_of(trace[i][1])[1] == directory]
        self.assertTrue(after, "the directory is synced after the renames:\n" + shown)
        # One flush for all: every write-back started before the run waits for the first.
        data_waits = [i for i in waits if fd_of(trace[i][1])[1] != directory]
        started = [i for i, (name, _, _) in enumerate(trace) if name == "sync_file_range"]
        batch = [i for i in data_waits if i > min(started)] if started else []
        self.assertGreaterEqual(len(started), 4, shown)
        self.assertLess(max(started), min(batch), "the write-backs start first:\n" + shown)


def snapshot(directory):
    files = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[name] = f.read()
    return files


@unittest.skipIf(not STRACE, "needs strace (Debian package strace; scripts/setup.sh installs it)")
class KilledAtEverySystemCall(unittest.TestCase):
    """A forced run killed (SIGKILL, nothing caught) at each of its system calls in turn, one
    run per call: every file is then old or new and whole; TOVIK.DAT is new only when every
    screen and copy is; no temporary is left, but for the one instant the README names (a
    finished file named and not yet renamed over the old one)."""

    def test_a_run_killed_at_any_system_call_leaves_old_or_new_files_and_no_temporary(self):
        template = Scratch(self)
        template.make("--sysinfo", 100, "--users", 2, "--messages", "3,4", "--dat",
                      "--pck-line", "G1.TXT DEST.TXT", "--pck-line", "",
                      "--pck-line", "G2.TXT DEST.TXT", "--file", "G1.TXT=group 1",
                      "--file", "G2.TXT=group 2")
        code, out = template.run(MAR5, ["FORCE"])
        self.assertEqual(code, 0, out)
        old = snapshot(template.path)
        # What an unkilled run makes, and the calls it makes to get there.
        s = Scratch(self)
        reference_dir = s.path

        def reset():
            shutil.rmtree(reference_dir)
            shutil.copytree(template.path, reference_dir)

        reset()
        every = traced_run(self, s, MAR6, ["FORCE"], "all")
        new = snapshot(s.path)
        self.assertEqual(sorted(new), sorted(old))
        for name in ("TOVIK.DAT", "TOVIK.ASC", "TOVIM.ANS", "DEST.TXT"):
            self.assertNotEqual(new[name], old[name], name)
        order = [name for name, _, _ in every]
        counts = {}
        kills = []  # (syscall, its number among the calls of its name, its place in the run)
        for place, name in enumerate(order):
            counts[name] = counts.get(name, 0) + 1
            kills.append((name, counts[name], place))
        env = environment()
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
        leftovers = 0
        for name, nth, place in kills:
            reset()
            program = [STRACE, "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + name, "-e",
                       "inject=%s:signal=KILL:when=%d" % (name, nth), TOVIK]
            subprocess.run(faketime_command(MAR6, ["FORCE"], program), cwd=s.path, env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL, timeout=RUN_TIMEOUT)
            where = "killed at %s #%d (call %d of %d)" % (name, nth, place + 1, len(order))
            names = sorted(os.listdir(s.path))
            hidden = [n for n in names if n.startswith(".")]
            if hidden:
                # Only the instant between naming a finished file and renaming it.
                self.assertEqual(len(hidden), 1, where)
                self.assertTrue(re.fullmatch(r"\.(TOVIK\.DAT|TOVI[KM]\.A[SN][CS]|DEST\.TXT)"
                                             r"\.tvk-\w{6}", hidden[0]), where)
                self.assertEqual((name, order[place - 1]), ("renameat", "linkat"), where)
                leftovers += 1
            now = {n: data for n, data in snapshot(s.path).items() if n not in hidden}
            self.assertEqual(sorted(now), sorted(old), where)
            for file_name, data in now.items():
                if file_name == "TOVIK.LOG":
                    self.assertTrue(data.startswith(old[file_name]) and data.endswith(b"\r\n"),
                                    where)
                    continue
                self.assertIn(data, (old[file_name], new[file_name]), where + ": " + file_name)
            if now["TOVIK.DAT"] == new["TOVIK.DAT"]:
                for file_name in ("TOVIK.ASC", "TOVIK.ANS", "TOVIM.ASC", "TOVIM.ANS",
                                  "DEST.TXT"):
                    self.assertEqual(now[file_name], new[file_name], where + ": " + file_name)
        self.assertGreater(len(kills), 100)
        # Each file put in place by a rename has its one such instant: the screens, the copy
        # and the record.
        self.assertLessEqual(leftovers, 6)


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
    skipping_main.main(verbosity=2)
