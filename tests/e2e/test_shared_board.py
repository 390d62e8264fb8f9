"""tovik on a board set up as live boards are: nodes that run as different users sharing the
group of the BBS directory, files that are links, and a run as root in a directory another user
can write. The users and groups are made for each test (as root, with groupadd and useradd) and
removed after it; without root those tests are skipped."""

import grp
import os
import pwd
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
from bbs_fixture import MAKE_BBS, SETTINGS_SIZE, TOVIK, Scratch, reachable_copy  # noqa: E402

MAR5 = "2026-03-05 10:00:00"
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


def as_user(user):
    uid, gid, groups = user

    def become():
        os.umask(0o007)  # a board's nodes share what they create with the group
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


def lock_held_on(path):
    """Whether /proc/locks shows a write lock on the file's inode (an open file description
    lock or a process's record lock)."""
    st = os.stat(path)
    with open("/proc/locks") as f:
        for line in f:
            fields = line.split()
            if "->" in fields:
                continue  # a waiter, not a holder
            if "WRITE" in fields and any(field.endswith(":%d" % st.st_ino) for field in fields):
                return True
    return False


def napping(pid):
    """Whether the process sleeps in nanosleep or clock_nanosleep: tovik's only pause, the
    one between two tries of the board's lock."""
    try:
        with open("/proc/%d/syscall" % pid) as f:
            call = f.read().split()
    except OSError:
        return False
    return bool(call) and call[0] in ("35", "230")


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
    unittest.main()
