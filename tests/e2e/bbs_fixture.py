"""Scratch BBS directories for the end-to-end tests of tovik.

The files are written by the fixture tool make_bbs; tovik runs in the directory as a batch file
starts it, its clock set with faketime."""

import atexit
import fcntl
import glob
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import tempfile
import time

TOVIK = os.environ.get("TOVIK_BIN", "")
BUILD = os.environ.get("TOVIK_BUILD_DIR", "")
MAKE_BBS = os.path.join(BUILD, "tests", "make_bbs")
RUN_TIMEOUT = 60

SETTINGS_SIZE = 1536


def environment():
    env = dict(os.environ)
    # faketime preloads its library ahead of the sanitizer runtime; ASan only needs telling.
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "verify_asan_link_order=0"
    env.pop("FAKETIME", None)
    return env


def sweep_faketime_pairs():
    """The faketime library keeps a segment and a semaphore in /dev/shm for each process it is
    preloaded into and removes them when the process exits normally; a run a test kills (or
    one that ends with _exit) leaves its pair. A pair of ours whose process is gone serves no
    one."""
    for entry in glob.glob("/dev/shm/faketime_shm_*") + glob.glob("/dev/shm/sem.faketime_sem_*"):
        pid = entry.rsplit("_", 1)[-1]
        try:
            if pid.isdigit() and os.stat(entry).st_uid == os.geteuid() and \
                    not faketime_in(pid):
                os.remove(entry)
        except OSError:
            pass  # gone meanwhile, or another test process's sweep took it


def faketime_in(pid):
    """Whether the process of that id has the faketime library: the pair's own process, and not
    one that got its id later (ids come round again)."""
    try:
        with open("/proc/%s/maps" % pid) as maps:
            return "libfaketime" in maps.read()
    except OSError:
        return False  # no such process, or one of another user's, which a pair of ours is not


atexit.register(sweep_faketime_pairs)


# The faketime library itself, not its wrapper: the wrapper keeps a named semaphore per
# process id, and one left behind by a run that was killed makes a later run with that id
# (ids come round again) fail with "sem_open: File exists".
LIBFAKETIME = next(iter(sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1"))), "")


def faketime_command(date, args, program=None, running=False):
    """The command that runs program (tovik, or a command as a list) with the clock at date:
    standing still, so the log's times are known, or running from there."""
    program = list(program) if isinstance(program, (list, tuple)) else [program or TOVIK]
    if not LIBFAKETIME:
        return (["env", "FAKETIME_DONT_FAKE_MONOTONIC=1", "faketime"] + ([] if running else ["-f"])
                + [date] + program + list(args))
    # The monotonic clock keeps running: it measures waits (the run lock's), not dates.
    return (["env", "LD_PRELOAD=" + LIBFAKETIME, "FAKETIME=" + ("@" if running else "") + date,
             "FAKETIME_DONT_FAKE_MONOTONIC=1"] + program + list(args))


def reachable_copy(testcase, program=None):
    """A copy of tovik (or program) that every user may run, in a directory of its own removed
    at the end of the test: the build may lie where others cannot go (a clone in a home
    directory of mode 0700)."""
    directory = tempfile.mkdtemp(prefix="tovik-bin-")
    testcase.addCleanup(shutil.rmtree, directory, True)
    os.chmod(directory, 0o755)
    copy = os.path.join(directory, os.path.basename(program or TOVIK))
    shutil.copy(program or TOVIK, copy)
    os.chmod(copy, 0o755)
    return copy


class Scratch:
    """A scratch BBS directory, removed at the end of the test."""

    def __init__(self, testcase):
        self.path = tempfile.mkdtemp(prefix="tovik-e2e-")
        testcase.addCleanup(shutil.rmtree, self.path, True)

    def file(self, name):
        return os.path.join(self.path, name)

    def make(self, *args):
        subprocess.run([MAKE_BBS, self.path] + [str(a) for a in args], check=True,
                       timeout=RUN_TIMEOUT)

    def write(self, name, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        with open(self.file(name), "wb") as f:
            f.write(data)

    def read(self, name):
        with open(self.file(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.file(name))

    def remove(self, name):
        os.remove(self.file(name))

    def names(self):
        return sorted(os.listdir(self.path))

    def run(self, date="2026-03-05 10:00:00", args=(), preexec_fn=None, env=None, program=None):
        """tovik (or program) with standard output a pipe; returns (exit code, stdout bytes).
        env adds to the environment (a time zone, faketime's format)."""
        done = subprocess.run(faketime_command(date, args, program), cwd=self.path,
                              env=dict(environment(), **(env or {})),
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL, timeout=RUN_TIMEOUT,
                              preexec_fn=preexec_fn)
        return done.returncode, done.stdout

    def run_on_terminal(self, date="2026-03-05 10:00:00", args=()):
        """tovik with standard output a pseudo-terminal; returns (exit code, bytes shown)."""
        master, slave = pty.openpty()
        proc = subprocess.Popen(faketime_command(date, args), cwd=self.path, env=environment(),
                                stdout=slave, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        os.close(slave)
        shown = b""
        deadline = time.monotonic() + RUN_TIMEOUT
        # Read until the terminal reports its other side closed (EIO) with nothing left in it:
        # then everything the program wrote has been read, however late it comes through.
        while time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # the terminal closed with the program
                    break
                if not chunk:
                    break
                shown += chunk
        os.close(master)
        try:
            code = proc.wait(timeout=RUN_TIMEOUT)
        finally:
            if proc.poll() is None:
                proc.kill()
        proc.stderr.close()
        return code, shown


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


class Lease:
    """A write lease on a file: whoever opens it waits until the lease is released, and the
    holder sees that someone is waiting. It stops a program at the open of that file, at an
    exact point and without a sleep. The kernel breaks a lease by force after
    /proc/sys/fs/lease-break-time seconds."""

    F_SETLEASE, F_GETLEASE = 1024, 1025

    def __init__(self, path):
        signal.signal(signal.SIGIO, lambda *_: None)  # the lease's notice; its default kills
        self.fd = os.open(path, os.O_WRONLY)
        fcntl.fcntl(self.fd, self.F_SETLEASE, fcntl.F_WRLCK)

    def wait_for_opener(self, timeout=RUN_TIMEOUT):
        deadline = time.monotonic() + timeout
        while fcntl.fcntl(self.fd, self.F_GETLEASE) == fcntl.F_WRLCK:
            if time.monotonic() > deadline:
                raise AssertionError("nobody opened the leased file")
            time.sleep(0.01)

    def release(self):
        if self.fd >= 0:
            fcntl.fcntl(self.fd, self.F_SETLEASE, fcntl.F_UNLCK)
            os.close(self.fd)
            self.fd = -1

    BREAK_TIME = "/proc/sys/fs/lease-break-time"

    @staticmethod
    def break_time():
        with open(Lease.BREAK_TIME) as f:
            return int(f.read())

    @staticmethod
    def hold_at_least(testcase, seconds):
        """Raises the kernel's lease-break time to seconds for the test (as root), so that a
        busy machine cannot break a lease the test means to hold; put back afterwards."""
        before = Lease.break_time()
        if before >= seconds or os.geteuid() != 0:
            return
        try:
            with open(Lease.BREAK_TIME, "w") as f:
                f.write(str(seconds))
        except OSError:
            return

        def put_back():
            with open(Lease.BREAK_TIME, "w") as f:
                f.write(str(before))
        testcase.addCleanup(put_back)


class Settings:
    """The fields of TOVIK.DAT the tests look at."""

    def __init__(self, data):
        assert len(data) == SETTINGS_SIZE, len(data)
        self.raw = data
        self.calls = list(struct.unpack_from("<80i", data, 6))
        self.messages = list(struct.unpack_from("<80i", data, 326))
        (self.message_adjust,) = struct.unpack_from("<i", data, 646)
        self.last_run = struct.unpack_from("<3H", data, 650)
        self.avatar = data[699]
        (self.call_adjust,) = struct.unpack_from("<i", data, 700)
        self.calls_fall_seen = data[958]
        (self.pick_index,) = struct.unpack_from("<H", data, 890)
        self.log_path = data[893:893 + data[892]]
        self.redraw_pending = data[960]
