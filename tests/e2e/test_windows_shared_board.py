"""One board, three machines: tovik built for Linux, and tovik built for Windows run under Wine
in two Wine prefixes. Each prefix has a Wine server of its own, and what one server names (a
mutex) the other never sees, as with two PCs; Wine takes LockFileEx as a record lock on the
shared file, so all three contend on the board's one lock as nodes on a share do.

Runs are held at an exact point, never by a sleep: the Linux run's open of SYSINFO.BBS waits
on a lease the test holds, after it has taken the board's lock and read TOVIK.DAT. Every run
copies the pick-list group TOVIK.DAT's PickIndex names, so which group a run copied tells
which record it read: each group copied once means no update was lost."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
import skipping_main  # noqa: E402

SOURCE = os.environ.get("TOVIK_SOURCE_DIR", "")
WINDOWS_TOVIK = os.environ.get("TOVIK_BIN", "")
BUILD = os.environ.get("TOVIK_BUILD_DIR", "")
LINUX_BUILD = os.environ.get("TOVIK_LINUX_BUILD_DIR", "")
LINUX_TOVIK = os.path.join(LINUX_BUILD, "generator", "tovik")
MAKE_BBS = os.path.join(LINUX_BUILD, "tests", "make_bbs")
WINE_RUN = os.path.join(SOURCE, "scripts", "wine_run.sh")
RUN_TIMEOUT = 240
DATE = "2026-03-05 10:00:00"
LOCK_WAIT = 30
GROUPS = 40
COPIED = re.compile(rb"  G(\d+)\.TXT -> OUT\.TXT")
LOG_LINE = re.compile(rb"> 05-Mar 10:00:00 TOVIK Creating \.ASC and \.ANS files \(forced\)")


def machines():
    """Linux, and the two Windows machines as the Wine prefix each runs in."""
    second = os.path.join(BUILD, "wineprefix-second")
    return {"linux": None, "windows-a": "", "windows-b": second}


def tearDownModule():
    # The second machine's Wine server and the directory it keeps in /tmp; the first
    # machine's are ended after the last test under Wine.
    if os.path.isdir(machines()["windows-b"]):
        env = dict(os.environ, TOVIK_WINEPREFIX=machines()["windows-b"])
        subprocess.run([WINE_RUN, "--stop"], env=env, timeout=RUN_TIMEOUT, check=False)


class Board:
    def __init__(self, testcase):
        # The board in a directory of the test's own, the runs' consoles beside it: never in
        # /tmp itself, where another test run may use the same names.
        self.top = tempfile.mkdtemp(prefix="tovik-3m-")
        testcase.addCleanup(shutil.rmtree, self.top, True)
        self.path = os.path.join(self.top, "board")
        os.mkdir(self.path)
        subprocess.run([MAKE_BBS, self.path, "--sysinfo", "100", "--users", "2", "--messages",
                        "3,4", "--dat"], check=True, timeout=RUN_TIMEOUT)
        groups = b"".join(b"g%d.txt out.txt\r\n\r\n" % i for i in range(1, GROUPS + 1))
        self.write("TOVIK.PCK", groups)
        for i in range(1, GROUPS + 1):
            self.write("G%d.TXT" % i, b"group %d\r\n" % i)
        self.write("TOVIK.LOG", b"")  # so that every line in it is a run's

    def file(self, name):
        return os.path.join(self.path, name)

    def write(self, name, data):
        with open(self.file(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def start(self, machine, out_name):
        """A forced run on the machine, its console to a file of the board's directory."""
        prefix = machines()[machine]
        program = [LINUX_TOVIK] if prefix is None else [WINE_RUN, WINDOWS_TOVIK]
        env = bbs_fixture.environment()
        if prefix:
            env["TOVIK_WINEPREFIX"] = prefix
        out = open(os.path.join(self.top, out_name), "wb")
        proc = subprocess.Popen(bbs_fixture.faketime_command(DATE, ["FORCE"], program),
                                cwd=self.path, env=env, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL)
        out.close()
        return proc, os.path.join(self.top, out_name)


def finish(testcase, runs):
    """Waits for the runs; their exit codes and consoles (as text with LF line ends)."""
    results = []
    for proc, out in runs:
        proc.wait(timeout=RUN_TIMEOUT)
        with open(out, "rb") as f:
            text = f.read().replace(b"\r\n", b"\n")
        os.remove(out)
        results.append((proc.returncode, text))
    return results


def wait_for_text(path, text, timeout=RUN_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(path, "rb") as f:
            if text in f.read():
                return
        time.sleep(0.02)
    raise AssertionError("no %r in %s" % (text, path))


class ThreeMachines(unittest.TestCase):
    def setUp(self):
        for path, what in ((WINDOWS_TOVIK, "tovik.exe"), (LINUX_TOVIK, "the Linux tovik"),
                           (MAKE_BBS, "make_bbs")):
            if not os.path.isfile(path):
                self.fail(f"{what} is missing at {path!r}: build the default preset first")

    def groups_of(self, results):
        groups = []
        for code, text in results:
            self.assertEqual(code, 0, text)
            groups.append(int(COPIED.search(text).group(1)))
        return groups

    def test_a_held_run_keeps_the_other_machines_waiting(self):
        bbs_fixture.Lease.hold_at_least(self, LOCK_WAIT * 6)
        if bbs_fixture.Lease.break_time() < LOCK_WAIT * 3:
            self.skipTest("lease-break-time is too short to hold a run through the lock's wait")
        board = Board(self)
        lease = bbs_fixture.Lease(board.file("SYSINFO.BBS"))
        self.addCleanup(lease.release)
        held = board.start("linux", "held.out")
        lease.wait_for_opener()  # it holds the board's lock and has read TOVIK.DAT
        os.rename(board.file("SYSINFO.BBS"), board.file("OLD.BBS"))
        subprocess.run([MAKE_BBS, board.path, "--sysinfo", "101", "--users", "2"], check=True,
                       timeout=RUN_TIMEOUT)
        before = board.read("TOVIK.DAT")

        # The Windows machines wait for it the whole wait, then give up changing nothing.
        gave_up = finish(self, [board.start(m, m + "-1.out") for m in ("windows-a", "windows-b")])
        for code, text in gave_up:
            self.assertEqual(code, 33, text)
            self.assertIn(b"*** Error 33 (lock violation) locking TOVIK.DAT", text)
        self.assertEqual(board.read("TOVIK.DAT"), before)

        # Two that start now run once it is done, one after the other, each on the record
        # the run before it saved.
        later = [board.start(m, m + "-2.out") for m in ("windows-a", "windows-b")]
        for _, out in later:
            wait_for_text(out, b"TOVIK 2.00")  # started, and at the lock
        self.assertEqual([p.poll() for p, _ in later], [None, None])
        lease.release()
        results = finish(self, [held] + later)
        groups = self.groups_of(results)
        self.assertEqual(groups[0], 1, "the held run read the record first")
        self.assertEqual(sorted(groups[1:]), [2, 3])
        self.assertEqual(bbs_fixture.Settings(board.read("TOVIK.DAT")).pick_index, 7)
        self.assertEqual(bbs_fixture.Settings(board.read("TOVIK.DAT")).calls[79], 101)

    def test_a_burst_from_all_three_machines_loses_no_update(self):
        board = Board(self)
        rounds = 4
        results = []
        for round_number in range(rounds):
            runs = [board.start(m, "%s-%d.out" % (m, round_number)) for m in machines()]
            results += finish(self, runs)
        groups = self.groups_of(results)
        self.assertEqual(sorted(groups), list(range(1, 3 * rounds + 1)), "each group once")
        # Group g starts on line 2g - 1; the next run starts after the last one copied.
        self.assertEqual(bbs_fixture.Settings(board.read("TOVIK.DAT")).pick_index,
                         2 * 3 * rounds + 1)
        log = board.read("TOVIK.LOG")
        self.assertTrue(log.endswith(b"\r\n"), log)
        lines = [line for line in log[:-2].split(b"\r\n") if line]
        self.assertEqual(len(lines), 3 * rounds, log)
        for line in lines:
            self.assertRegex(line, LOG_LINE)


if __name__ == "__main__":
    skipping_main.main(argv=[sys.argv[0], "-v"])
