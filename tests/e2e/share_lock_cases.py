"""What the tests of a board on a network share have in common: the board, tovik's runs on
the server's own files (as a node on that machine runs), and the cases every kind of server
must pass: the lock passes both ways, a client's lock on byte 0 of TOVIK.LCK keeps a local run
waiting and a local run's lock refuses the client."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
from bbs_fixture import Scratch, Settings, lock_held_on, napping  # noqa: E402

MAR5 = "2026-03-05 10:00:00"
BANNER = b"TOVIK 2.00 - calls and messages graphs for your BBS"
LOCK_WAIT = 30


# The clock a hundred times fast, the monotonic one too: a run waits out the lock's 30 seconds
# in a third of a second.
FAST_CLOCK = "@" + MAR5 + " x100"


def start(testcase, scratch, fast=False):
    """A run of tovik FORCE on the board, ended by the test's cleanup if it is still going;
    fast, with the clock running fast where the faketime library is there."""
    command = bbs_fixture.faketime_command(MAR5, ["FORCE"])
    if fast and bbs_fixture.LIBFAKETIME:
        command = ["env", "LD_PRELOAD=" + bbs_fixture.LIBFAKETIME, "FAKETIME=" + FAST_CLOCK,
                   bbs_fixture.TOVIK, "FORCE"]
    run = subprocess.Popen(command, cwd=scratch.path, env=bbs_fixture.environment(),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL)

    def end():
        if run.poll() is None:
            run.kill()
        run.communicate()
    testcase.addCleanup(end)
    return run


def finish(run):
    out = run.communicate(timeout=bbs_fixture.RUN_TIMEOUT + LOCK_WAIT)[0]
    return run.returncode, out


class LockBothWays:
    """The cases every kind of server shares. A subclass (a unittest.TestCase) gives
    serve(board directory), a server whose client() is a node on another machine, and the
    client's answers GRANTED, REFUSED and RELEASED."""

    def board(self):
        """A board whose sysop has run tovik once (so TOVIK.LCK exists), and on which the BBS
        has counted a call since: the next run changes TOVIK.DAT."""
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4")
        self.assertEqual(s.run(MAR5)[0], 0)
        s.make("--sysinfo", 101)
        return s

    def wait_until_waiting(self, run):
        deadline = time.monotonic() + bbs_fixture.RUN_TIMEOUT
        while not napping(run.pid):  # between two tries of the lock
            if run.poll() is not None:
                self.fail("the run went on without waiting: %r" % (finish(run),))
            self.assertLess(time.monotonic(), deadline, "the run never waited for the lock")
            time.sleep(0.005)

    def test_a_client_lock_keeps_a_local_run_waiting(self):
        s = self.board()
        client = self.serve(s.path).client()
        self.assertEqual(client.try_lock("TOVIK.LCK"), self.GRANTED)
        self.assertTrue(lock_held_on(s.file("TOVIK.LCK")), "the server holds the client's lock")
        before = s.read("TOVIK.DAT")

        # A run that cannot have its turn within the wait gives up and changes nothing.
        code, out = finish(start(self, s, fast=True))
        self.assertEqual((code, out), (33, BANNER + b"\n\n*** Error 33 (lock violation) "
                                       b"locking TOVIK.DAT\n"))
        self.assertEqual(s.read("TOVIK.DAT"), before)
        self.assertIn(b"TOVIK the board stayed locked for 30 s", s.read("TOVIK.LOG"))

        # One that is waiting when the client lets go has its turn then.
        run = start(self, s)
        self.wait_until_waiting(run)
        self.assertEqual(s.read("TOVIK.DAT"), before)
        self.assertEqual(client.unlock("TOVIK.LCK"), self.RELEASED)
        code, out = finish(run)
        self.assertEqual(code, 0, out)
        self.assertEqual(Settings(s.read("TOVIK.DAT")).calls[79], 101)

    def test_a_local_run_refuses_the_client(self):
        s = self.board()
        client = self.serve(s.path).client()
        lease = bbs_fixture.Lease(s.file("SYSINFO.BBS"))
        self.addCleanup(lease.release)
        run = start(self, s)
        lease.wait_for_opener()  # the run holds the lock and waits at SYSINFO.BBS
        self.assertTrue(lock_held_on(s.file("TOVIK.LCK")))
        self.assertEqual(client.try_lock("TOVIK.LCK"), self.REFUSED)
        lease.release()
        code, out = finish(run)
        self.assertEqual(code, 0, out)
        # The lock ended with the run.
        self.assertEqual(client.try_lock("TOVIK.LCK"), self.GRANTED)
        self.assertEqual(client.unlock("TOVIK.LCK"), self.RELEASED)
