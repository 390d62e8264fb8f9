"""tovik on a board set up as live boards are: nodes that run as different users sharing the
group of the BBS directory, files that are links, and a run as root in a directory another user
can write. The users and groups are made for each test (as root, with groupadd and useradd) and
removed after it; without root those tests are skipped."""

import ctypes
import fcntl
import grp
import os
import pwd
import re
import shutil
import socket
import stat
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
from bbs_fixture import (MAKE_BBS, SETTINGS_SIZE, TOVIK, Scratch, lock_held_on,  # noqa: E402
                         napping, reachable_copy)
import skipping_main  # noqa: E402

MAR5 = "2026-03-05 10:00:00"
BANNER_LINE = b"TOVIK 2.00 - calls and messages graphs for your BBS"
MAR6 = "2026-03-06 10:00:00"
REPLACED = ["TOVIK.DAT", "TOVIK.ASC", "TOVIK.ANS", "TOVIM.ASC", "TOVIM.ANS"]


def run_tool(*command):
    # Other tests may hold the account files' lock for a moment (exit 1 or 10): try again.
    for _ in range(20):
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode == 0:
            return True
        if done.returncode not in (1, 10):
            return False
        subprocess.run(["sleep", "0.1"])
    return False


class Accounts:
    """Users and groups made for one test and removed at its end."""

    def __init__(self, testcase):
        if os.geteuid() != 0:
            testcase.skipTest("making users and groups needs root")
        if not os.access("/usr/sbin/useradd", os.X_OK):
            testcase.skipTest("needs useradd and groupadd (Debian package passwd)")
        self.testcase = testcase
        self.prefix = "tve%d" % os.getpid()

    def group(self, tag):
        name = self.prefix + tag
        if name in [g.gr_name for g in grp.getgrall()]:
            run_tool("/usr/sbin/groupdel", name)  # left by a test that was killed
        self.testcase.assertTrue(run_tool("/usr/sbin/groupadd", name), "groupadd " + name)
        self.testcase.addCleanup(run_tool, "/usr/sbin/groupdel", name)
        return grp.getgrnam(name).gr_gid

    def user(self, tag, groups=()):
        name = self.prefix + tag
        if name in [u.pw_name for u in pwd.getpwall()]:
            run_tool("/usr/sbin/userdel", name)  # left by a test that was killed
        command = ["/usr/sbin/useradd", "-M", "-U", "-s", "/usr/sbin/nologin"]
        if groups:
            command += ["-G", ",".join(str(g) for g in groups)]
        self.testcase.assertTrue(run_tool(*command, name), "useradd " + name)
        # Cleanups run last first: the user (and its own group) goes before the groups it is in.
        self.testcase.addCleanup(run_tool, "/usr/sbin/userdel", name)
        entry = pwd.getpwnam(name)
        return entry.pw_uid, entry.pw_gid, [entry.pw_gid] + list(groups)


def as_user(user, mask=0o007):
    uid, gid, groups = user

    def become():
        os.umask(mask)  # a board's nodes share what they create with the group
        os.setgroups(groups)
        os.setgid(gid)
        os.setuid(uid)
    return become


class SharedGroup(unittest.TestCase):
    def test_nodes_of_one_group_take_turns(self):
        accounts = Accounts(self)
        bbs = accounts.group("bbs")
        nodes = [accounts.user("n1", [bbs]), accounts.user("n2", [bbs])]
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4")
        # The sysop's first run made every file; then the board was given to the group.
        self.assertEqual(s.run(MAR5)[0], 0)
        os.chown(s.path, 0, bbs)
        os.chmod(s.path, 0o770)
        for name in s.names():
            os.chown(s.file(name), 0, bbs)
            os.chmod(s.file(name), 0o660)
        tovik = reachable_copy(self)
        for turn, date in enumerate([MAR5, MAR5, MAR6, MAR6]):
            node = nodes[turn % 2]
            with self.subTest(turn=turn):
                code, out = s.run(date, ["FORCE"], preexec_fn=as_user(node), program=tovik)
                self.assertEqual(code, 0, out)
                for name in REPLACED + ["TOVIK.LOG"]:
                    st = os.stat(s.file(name))
                    self.assertEqual((st.st_gid, st.st_mode & 0o777), (bbs, 0o660), name)
                self.assertEqual(os.stat(s.file("TOVIK.DAT")).st_uid, node[0])


def run_with_errors(s, words, preexec_fn=None, program=None):
    done = subprocess.run(bbs_fixture.faketime_command(MAR5, words, program), cwd=s.path,
                          env=bbs_fixture.environment(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                          timeout=bbs_fixture.RUN_TIMEOUT, preexec_fn=preexec_fn)
    return done.returncode, done.stdout, done.stderr


class BoardLock(unittest.TestCase):
    """The board's lock for nodes that are other users."""

    def node_board(self, accounts, mode):
        node = accounts.user("nd")
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4", "--dat")
        for name in s.names():
            os.chown(s.file(name), node[0], node[1])
        os.chown(s.path, node[0], node[1])
        os.chmod(s.path, mode)
        return node, s

    # A directory its node may enter and write but not list still gets the lock.
    def test_a_directory_the_node_may_not_read_still_gets_the_lock(self):
        accounts = Accounts(self)
        node, s = self.node_board(accounts, 0o370)
        tovik = reachable_copy(self)
        lease = bbs_fixture.Lease(s.file("SYSINFO.BBS"))
        self.addCleanup(lease.release)
        run = subprocess.Popen(bbs_fixture.faketime_command(MAR5, ["FORCE"], tovik), cwd=s.path,
                               env=bbs_fixture.environment(), stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
                               preexec_fn=as_user(node))
        lease.wait_for_opener()  # past the lock, at its open of SYSINFO.BBS
        self.assertTrue(lock_held_on(s.file("TOVIK.LCK")), "the run holds the board's lock")
        lease.release()
        out, err = run.communicate(timeout=bbs_fixture.RUN_TIMEOUT)
        self.assertEqual((run.returncode, err), (0, b""), out)
        self.assertEqual(os.stat(s.file("TOVIK.LCK")).st_uid, node[0])

    # A lock file the node may read but not write cannot carry its lock: the run ends with
    # the error and changes nothing.
    def test_a_lock_file_the_node_may_only_read_ends_the_run(self):
        accounts = Accounts(self)
        node, s = self.node_board(accounts, 0o770)
        s.write("TOVIK.LCK", b"")
        os.chmod(s.file("TOVIK.LCK"), 0o444)
        before = {n: s.read(n) for n in s.names()}
        code, out, err = run_with_errors(s, ["FORCE"], as_user(node), reachable_copy(self))
        self.assertEqual((code, err), (5, b""), out)
        self.assertTrue(out.endswith(b"*** Error 5 (access denied) opening TOVIK.LCK\n"), out)
        self.assertEqual({n: s.read(n) for n in s.names()}, before)


class RootRun(unittest.TestCase):
    def test_another_users_link_to_a_root_file_is_not_replaced(self):
        accounts = Accounts(self)
        other = accounts.user("oth")
        s = Scratch(self)
        os.chmod(s.path, 0o755)
        board = s.file("board")
        os.mkdir(board)
        subprocess.run([MAKE_BBS, board, "--sysinfo", "100", "--users", "2"], check=True)
        os.chown(board, other[0], other[1])
        s.write("secret", "root's own")
        os.chmod(s.file("secret"), 0o600)
        link = os.path.join(board, "TOVIK.ASC")
        os.symlink(s.file("secret"), link)
        os.lchown(link, other[0], other[1])
        done = subprocess.run([TOVIK, "FORCE"], cwd=board,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        self.assertEqual(done.returncode, 5, done.stdout)
        self.assertIn(b"*** Error 5 (access denied) creating TOVIK.ASC", done.stdout)
        self.assertEqual(s.read("secret"), b"root's own")
        self.assertTrue(os.path.islink(link))


class Links(unittest.TestCase):
    def test_links_to_nothing_are_created_where_they_point(self):
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4")
        os.mkdir(s.file("data"))
        os.symlink("data/tovik.dat", s.file("TOVIK.DAT"))
        os.symlink("data/tovik.asc", s.file("TOVIK.ASC"))
        code, out = s.run(MAR5)
        self.assertEqual(code, 0, out)
        for name in ["TOVIK.DAT", "TOVIK.ASC"]:
            self.assertTrue(os.path.islink(s.file(name)), name)
        self.assertEqual(os.path.getsize(s.file("data/tovik.dat")), SETTINGS_SIZE)
        self.assertTrue(s.read("data/tovik.asc").startswith(b"\x0c"))
        # The board's lock file lies where TOVIK.DAT's link ends, for every node to meet.
        self.assertEqual(sorted(os.listdir(s.file("data"))), ["TOVIK.LCK", "tovik.asc",
                                                              "tovik.dat"])
        self.assertEqual(os.path.getsize(s.file("data/TOVIK.LCK")), 0)
        self.assertFalse(os.path.exists(s.file("TOVIK.LCK")))


def snapshot(directory):
    """Every entry of a directory tree as it is: kind, owner, bits, links, inode and bytes."""
    found = {}
    for top, dirs, files in os.walk(directory):
        for name in dirs + files:
            path = os.path.join(top, name)
            st = os.lstat(path)
            data = None
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    data = f.read()
            elif stat.S_ISLNK(st.st_mode):
                data = os.readlink(path).encode()
            found[os.path.relpath(path, directory)] = (
                stat.S_IFMT(st.st_mode), st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode),
                st.st_nlink, st.st_ino, data)
    return found


LIBC = ctypes.CDLL(None, use_errno=True)
AT_FDCWD = -100
RENAME_EXCHANGE = 2


class Swapper:
    """A process of a node user's that exchanges two names (links) over and over, as fast as
    it can, until stopped: what it swaps is under the runs' feet at every moment."""

    def __init__(self, testcase, user, first, second):
        ready_r, ready_w = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:
            os.close(ready_r)
            try:
                as_user(user)()
                a, b = first.encode(), second.encode()
                told = False
                while True:
                    if LIBC.renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0:
                        os._exit(3)
                    if not told:
                        os.write(ready_w, b"x")
                        told = True
            finally:
                os._exit(2)
        os.close(ready_w)
        testcase.addCleanup(self.stop)
        testcase.assertEqual(os.read(ready_r, 1), b"x", "the swapping process did not start")
        os.close(ready_r)

    def stop(self):
        """Whether it was still swapping."""
        if self.pid <= 0:
            return False
        running = os.waitpid(self.pid, os.WNOHANG) == (0, 0)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        self.pid = -1
        return running


class SwappedDirectoryLink(unittest.TestCase):
    """A node user who may write the board's directory makes TOVIK.DAT a link to a file of
    their own through a directory link of theirs, and keeps swapping that directory link
    between their own directory and one they may not write (standing in for /etc, or for
    another node user's files), while runs are made: by root, and by another node's user. No
    run may write, make or remove a file there."""

    RUNS = 500

    def race(self, runner_of):
        """runner_of(accounts, bbs): who runs tovik; what the link is swapped to is theirs."""
        accounts = Accounts(self)
        bbs = accounts.group("bbs")
        evil = accounts.user("ev", [bbs])
        runner = runner_of(accounts, bbs)
        victim_owner = (runner[0], runner[1])
        s = Scratch(self)
        os.chmod(s.path, 0o755)
        board = s.file("board")
        os.mkdir(board)
        subprocess.run([MAKE_BBS, board, "--sysinfo", "100", "--users", "2", "--messages",
                        "3,4", "--dat"], check=True)
        os.chown(board, 0, bbs)
        os.chmod(board, 0o2775)
        for name in os.listdir(board):
            os.chown(os.path.join(board, name), 0, bbs)
            os.chmod(os.path.join(board, name), 0o664)
        # The node user's own directory, holding their own record; and the one they may not
        # write, with a file of the same name.
        home = s.file("evil")
        own = os.path.join(home, "own")
        victim = s.file("victim")
        for directory in (home, own):
            os.mkdir(directory)
            os.chown(directory, evil[0], evil[1])
        os.chmod(own, 0o777)  # where every node's run may make the lock file and temporaries
        os.mkdir(victim)
        os.chown(victim, *victim_owner)
        os.chmod(victim, 0o755)
        shutil.copy(os.path.join(board, "TOVIK.DAT"), os.path.join(own, "TOVIK.DAT"))
        os.chown(os.path.join(own, "TOVIK.DAT"), evil[0], evil[1])
        os.chmod(os.path.join(own, "TOVIK.DAT"), 0o666)
        with open(os.path.join(victim, "TOVIK.DAT"), "wb") as f:
            f.write(b"the victim's own file, not a record")
        os.chown(os.path.join(victim, "TOVIK.DAT"), *victim_owner)
        os.chmod(os.path.join(victim, "TOVIK.DAT"), 0o644)
        for name, to in (("lnk", own), ("lnk.other", victim)):
            os.symlink(to, os.path.join(home, name))
            os.lchown(os.path.join(home, name), evil[0], evil[1])
        os.remove(os.path.join(board, "TOVIK.DAT"))
        os.symlink(os.path.join(home, "lnk", "TOVIK.DAT"), os.path.join(board, "TOVIK.DAT"))
        os.lchown(os.path.join(board, "TOVIK.DAT"), evil[0], evil[1])
        before = snapshot(victim)
        tovik = reachable_copy(self)
        swapper = Swapper(self, evil, os.path.join(home, "lnk"), os.path.join(home, "lnk.other"))
        codes = {}
        for _ in range(self.RUNS):
            done = subprocess.run([tovik, "--quiet", "FORCE"], cwd=board,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  stdin=subprocess.DEVNULL, timeout=bbs_fixture.RUN_TIMEOUT,
                                  preexec_fn=as_user(runner) if runner[0] else None)
            codes[done.returncode] = codes.get(done.returncode, 0) + 1
        self.assertTrue(swapper.stop(), "the swapping went on all the while")
        self.assertEqual(snapshot(victim), before, "runs by exit code: %s" % codes)
        # The board was run on all the same: the runs that found the link on the node's own
        # directory wrote there, and the others were refused.
        self.assertTrue(set(codes) <= {0, 5}, codes)
        self.assertIn(0, codes)

    def test_a_root_run_writes_nothing_where_the_link_is_swapped_to(self):
        self.race(lambda accounts, bbs: (0, 0, [0]))

    def test_another_nodes_run_writes_nothing_where_the_link_is_swapped_to(self):
        self.race(lambda accounts, bbs: accounts.user("n2", [bbs]))


class LockFileInTheWay(unittest.TestCase):
    """Whatever a node user puts where TOVIK.LCK belongs, the lock is not switched off: every
    run ends with the error before it reads or writes anything."""

    def test_what_is_no_file_to_lock_ends_every_run_and_changes_nothing(self):
        accounts = Accounts(self)
        bbs = accounts.group("bbs")
        node = accounts.user("nd", [bbs])
        other = accounts.user("ot", [bbs])
        tovik = reachable_copy(self)

        def a_socket(path):
            server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            server.bind(path)
            server.close()

        def a_file_of_the_node(path):
            with open(path, "wb"):
                pass
            os.chown(path, node[0], node[1])
            os.chmod(path, 0o600)

        cases = [
            ("a directory", os.mkdir, 5),
            ("a link to a file", lambda path: os.symlink("TOVIK.DAT", path), 5),
            ("a link to nothing", lambda path: os.symlink("NOWHERE", path), 5),
            ("a socket", a_socket, 31),
            ("a FIFO", lambda path: os.mkfifo(path, 0o666), 31),
            ("a node user's file of mode 0600", a_file_of_the_node, 5),
        ]
        for name, make, code in cases:
            with self.subTest(name):
                s = Scratch(self)
                s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4", "--dat")
                os.chown(s.path, 0, bbs)
                os.chmod(s.path, 0o2775)
                for entry in s.names():
                    os.chown(s.file(entry), 0, bbs)
                    os.chmod(s.file(entry), 0o664)
                make(s.file("TOVIK.LCK"))
                before = snapshot(s.path)
                for _ in range(3):
                    done = subprocess.run(bbs_fixture.faketime_command(MAR5, ["FORCE"], tovik),
                                          cwd=s.path, env=bbs_fixture.environment(),
                                          capture_output=True, stdin=subprocess.DEVNULL,
                                          timeout=bbs_fixture.RUN_TIMEOUT,
                                          preexec_fn=as_user(other))
                    self.assertEqual(done.returncode, code, done.stdout + done.stderr)
                    self.assertRegex(done.stdout, rb"\*\*\* Error %d \(.*\) opening TOVIK\.LCK\n$"
                                     % code)
                self.assertEqual(snapshot(s.path), before)


class WhoMayHoldTheBoard(unittest.TestCase):
    """Only those who may write the board may open its lock file: an outsider who may read the
    board cannot hold it with a read lock."""

    def test_an_outsider_who_may_read_the_board_cannot_take_its_lock(self):
        accounts = Accounts(self)
        bbs = accounts.group("bbs")
        node = accounts.user("nd", [bbs])
        outsider = accounts.user("out")
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4")
        os.chown(s.path, node[0], bbs)
        os.chmod(s.path, 0o2775)
        for entry in s.names():
            os.chown(s.file(entry), node[0], bbs)
            os.chmod(s.file(entry), 0o664)
        tovik = reachable_copy(self)
        # A new board, as its nodes make it (umask 002: the group writes, everyone reads).
        code, out, err = run_with_errors(s, ["FORCE"], preexec_fn=as_user(node, 0o002),
                                         program=tovik)
        self.assertEqual((code, err), (0, b""), out)
        self.assertEqual(stat.S_IMODE(os.stat(s.file("TOVIK.DAT")).st_mode), 0o664)
        self.assertEqual(stat.S_IMODE(os.stat(s.file("TOVIK.LCK")).st_mode), 0o660)

        def take_a_read_lock():
            os.setgroups([outsider[1]])
            os.setgid(outsider[1])
            os.setuid(outsider[0])
            try:
                fd = os.open(s.file("TOVIK.LCK"), os.O_RDONLY)
            except PermissionError:
                os._exit(13)
            os._exit(0 if fcntl_read_lock(fd) else 1)

        pid = os.fork()
        if pid == 0:
            try:
                take_a_read_lock()
            finally:
                os._exit(2)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 13, "the outsider may not open it")
        # The outsider reads the board as before.
        with open(s.file("TOVIK.DAT"), "rb") as f:
            self.assertEqual(len(f.read()), 1536)

    def test_a_lock_file_of_the_run_that_shows_more_is_narrowed(self):
        accounts = Accounts(self)
        bbs = accounts.group("bbs")
        node = accounts.user("nd", [bbs])
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4", "--dat")
        os.chown(s.path, node[0], bbs)
        os.chmod(s.path, 0o2775)
        for entry in s.names():
            os.chown(s.file(entry), node[0], bbs)
            os.chmod(s.file(entry), 0o664)
        s.write("TOVIK.LCK", b"")
        os.chown(s.file("TOVIK.LCK"), node[0], bbs)
        os.chmod(s.file("TOVIK.LCK"), 0o666)  # as runs before this one made it
        code, out, err = run_with_errors(s, ["FORCE"], preexec_fn=as_user(node),
                                         program=reachable_copy(self))
        self.assertEqual((code, err), (0, b""), out)
        self.assertEqual(stat.S_IMODE(os.stat(s.file("TOVIK.LCK")).st_mode), 0o660)


class LockWaitedOut(unittest.TestCase):
    """A run that waits out the 30 seconds the board is held says so in the log too, as well as
    with error 33 on the console. The clock runs a hundred times fast (faketime), so the wait
    takes a third of a second; a lock that never gave up would fail the test within its
    deadline, not at ctest's."""

    DEADLINE = 20  # seconds of real time for a run that waits 30 faked seconds
    FAST = "@2026-03-05 10:00:00 x100"

    def run_fast(self, s):
        env = bbs_fixture.environment()
        env.pop("FAKETIME_DONT_FAKE_MONOTONIC", None)
        env.update(LD_PRELOAD=bbs_fixture.LIBFAKETIME, FAKETIME=self.FAST)
        done = subprocess.run([bbs_fixture.TOVIK, "FORCE"], cwd=s.path, env=env,
                              capture_output=True, stdin=subprocess.DEVNULL, timeout=self.DEADLINE)
        return done.returncode, done.stdout

    def after_the_wait(self, log):
        """The log with the stamps of this run's lines (05-Mar) as "10:WAIT", each checked to lie
        30 faked seconds or more after the start: on a busy machine the run's own steps take
        some faked seconds too, so the second itself is not known."""
        def stamp(match):
            waited = int(match.group(1)) * 60 + int(match.group(2))
            self.assertTrue(30 <= waited < 600, match.group(0))
            return b"05-Mar 10:WAIT"
        return re.sub(rb"05-Mar 10:(\d\d):(\d\d)", stamp, log)

    def hold(self, s, command):
        """The board's lock taken by this process: a process's record lock (F_SETLK, which
        says whose it is) or an open file description's (F_OFD_SETLK, which is no process's)."""
        fd = os.open(s.file("TOVIK.LCK"), os.O_RDWR | os.O_CREAT, 0o600)
        self.addCleanup(os.close, fd)
        fcntl.fcntl(fd, command, struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 1, 0))

    def test_the_wait_out_is_a_line_of_the_log_tovik_dat_names(self):
        if not bbs_fixture.LIBFAKETIME:
            self.skipTest("needs the faketime library (Debian package libfaketime)")
        report = BANNER_LINE + b"\n\n*** Error 33 (lock violation) locking TOVIK.DAT\n"
        cases = [
            ("a process's lock", fcntl.F_SETLK, "--log-path", "LOGS\\NODE1.LOG", "logs/NODE1.LOG",
             b" (held by process %d)" % os.getpid()),
            ("an open file's lock", getattr(fcntl, "F_OFD_SETLK", 37), "--log-path", "TOVIK.LOG",
             "TOVIK.LOG", b""),
        ]
        for name, command, option, log_path, log_file, holder in cases:
            with self.subTest(name):
                s = Scratch(self)
                s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4", "--dat", option,
                       log_path)
                os.mkdir(s.file("logs"))
                old_line = b"> 04-Mar 10:00:00 TOVIK Creating .ASC and .ANS files\r\n"
                s.write(log_file, old_line)
                # (Before the lock: a process's record locks go with any close of the file.)
                before = snapshot(s.path)
                self.hold(s, command)
                code, out = self.run_fast(s)
                self.assertEqual((code, out), (33, report))
                self.assertEqual(self.after_the_wait(s.read(log_file)), old_line +
                                 b"! 05-Mar 10:WAIT TOVIK the board stayed locked for 30 s" +
                                 holder + b"\r\n")
                after = snapshot(s.path)
                for changed in (log_file, "TOVIK.LCK"):
                    after.pop(changed, None)
                    before.pop(changed, None)
                self.assertEqual(after, before, "nothing else changed")

    def test_on_a_new_board_the_default_log_is_made_for_it(self):
        if not bbs_fixture.LIBFAKETIME:
            self.skipTest("needs the faketime library (Debian package libfaketime)")
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4")
        self.hold(s, fcntl.F_SETLK)
        code, _ = self.run_fast(s)
        self.assertEqual(code, 33)
        self.assertEqual(self.after_the_wait(s.read("TOVIK.LOG")),
                         b"> 05-Mar 10:WAIT TOVIK New log created.\r\n\r\n"
                         b"! 05-Mar 10:WAIT TOVIK the board stayed locked for 30 s"
                         b" (held by process %d)\r\n" % os.getpid())
        self.assertFalse(s.exists("TOVIK.DAT"), "the record is made by a run that has the lock")


def fcntl_read_lock(fd):
    try:
        fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB, 1, 0)
        return True
    except OSError:
        return False


NO_LOCKS_FS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools",
                           "no_record_locks_fs.py")


class NoRecordLocks(unittest.TestCase):
    # A file system that refuses record locks (as NFS without its lock manager): the run goes
    # on and says so, on standard error and in the log.
    def test_a_file_system_without_record_locks_gives_the_notice(self):
        if os.geteuid() != 0 or not os.path.exists("/dev/fuse"):
            self.skipTest("a FUSE mount needs root and /dev/fuse")
        if subprocess.run(["/usr/bin/python3", "-c", "import fusepy"],
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("needs Debian's python3-fusepy")
        s = Scratch(self)
        os.mkdir(s.file("back"))
        os.mkdir(s.file("mnt"))
        subprocess.run([MAKE_BBS, s.file("back"), "--sysinfo", "100", "--users", "2", "--dat"],
                       check=True)
        fs = subprocess.Popen(["/usr/bin/python3", NO_LOCKS_FS, s.file("back"), s.file("mnt")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def take_down():
            subprocess.run(["umount", s.file("mnt")], stderr=subprocess.DEVNULL)
            fs.wait(timeout=30)
        self.addCleanup(take_down)
        deadline = time.monotonic() + 30
        while not os.path.ismount(s.file("mnt")):
            self.assertIsNone(fs.poll(), "the FUSE file system did not start")
            self.assertLess(time.monotonic(), deadline, "the FUSE mount did not come up")
            time.sleep(0.01)
        board = Scratch.__new__(Scratch)
        board.path = s.file("mnt")
        code, out, err = run_with_errors(board, ["FORCE"])
        notice = b"running without the board's lock: TOVIK.LCK takes no record locks " \
                 b"(No locks available)"
        self.assertEqual((code, err), (0, b"tovik: " + notice + b"\n"), out)
        self.assertIn(b"! 05-Mar 10:00:00 TOVIK " + notice, board.read("TOVIK.LOG"))


class LinkedNodes(unittest.TestCase):
    # Two node directories whose TOVIK.DAT are links to one file meet one lock, beside it.
    def test_nodes_linked_to_one_file_take_turns(self):
        s = Scratch(self)
        os.mkdir(s.file("shared"))
        nodes = []
        for name in ("node1", "node2"):
            node = s.file(name)
            os.mkdir(node)
            subprocess.run([MAKE_BBS, node, "--sysinfo", "100", "--users", "2"], check=True)
            with open(os.path.join(node, "TOVIK.PCK"), "wb") as f:
                f.write(b"".join(b"g%d.txt out.txt\r\n\r\n" % i for i in (1, 2, 3)))
            for i in (1, 2, 3):
                with open(os.path.join(node, "G%d.TXT" % i), "wb") as f:
                    f.write(b"group %d" % i)
            os.symlink("../shared/TOVIK.DAT", os.path.join(node, "TOVIK.DAT"))
            nodes.append(node)
        lease = bbs_fixture.Lease(os.path.join(nodes[0], "SYSINFO.BBS"))
        self.addCleanup(lease.release)

        def start(node):
            return subprocess.Popen(bbs_fixture.faketime_command(MAR5, ["FORCE"]), cwd=node,
                                    env=bbs_fixture.environment(), stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        first = start(nodes[0])
        lease.wait_for_opener()  # it holds the lock, having read the shared record
        second = start(nodes[1])
        deadline = time.monotonic() + bbs_fixture.RUN_TIMEOUT
        while not napping(second.pid):  # at the lock, between two tries
            self.assertIsNone(second.poll(), "the second node ran without waiting")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.005)
        lease.release()
        outputs = [p.communicate(timeout=bbs_fixture.RUN_TIMEOUT)[0] for p in (first, second)]
        self.assertEqual([first.returncode, second.returncode], [0, 0], outputs)
        self.assertIn(b"  G1.TXT -> OUT.TXT", outputs[0])
        self.assertIn(b"  G2.TXT -> OUT.TXT", outputs[1])
        self.assertEqual(sorted(os.listdir(s.file("shared"))), ["TOVIK.DAT", "TOVIK.LCK"])
        self.assertFalse(os.path.exists(os.path.join(nodes[0], "TOVIK.LCK")))


if __name__ == "__main__":
    skipping_main.main()
