"""Network file servers for the tests of a board shared across machines, each started by the
test on 127.0.0.1 on a free port, with a configuration of its own, its state, pid file, log and
sockets in a scratch directory of the test, and stopped after it: Samba's smbd with an SMB 3
client (Debian's python3-impacket), NFS-Ganesha (FSAL_VFS) with an NFSv4.0 client of libnfs
(tests/tools/nfs_lock_client). A server that cannot start here ends the test script with exit
code 77 and the reason on standard error (skipping_main), which ctest shows as a skipped test."""

import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
import skipping_main  # noqa: E402

START_TIMEOUT = 60


class ServerUnavailable(unittest.SkipTest):
    """A server that cannot start on this machine: the test is skipped, with the reason."""


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def scratch_directory(testcase, prefix):
    path = tempfile.mkdtemp(prefix=prefix)
    testcase.addCleanup(shutil.rmtree, path, True)
    return path


def log_tail(path, lines=15):
    try:
        with open(path, errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return "(no log)"


def exited(pid):
    """Whether the child has ended, leaving it unreaped (and its pid its own)."""
    try:
        return os.waitid(os.P_PID, pid, os.WEXITED | os.WNOWAIT | os.WNOHANG) is not None
    except ChildProcessError:
        return True


class Server:
    """A server process in a session of its own, taken down with everything it started."""

    name = "server"

    def __init__(self, testcase):
        self.testcase = testcase
        self.process = None
        self.port = 0
        self.log = ""

    def launch(self, command):
        """Starts command (its port self.port) and waits until the port takes connections.
        Another program that took the port first makes it try another."""
        for _ in range(5):
            self.port = free_port()
            self.write_config()
            with open(self.log, "ab") as log:
                self.process = subprocess.Popen(command(), stdin=subprocess.DEVNULL, stdout=log,
                                                stderr=subprocess.STDOUT, start_new_session=True)
            self.testcase.addCleanup(self.stop)
            deadline = time.monotonic() + START_TIMEOUT
            while not exited(self.process.pid) and time.monotonic() < deadline:
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                    return
                except OSError:
                    time.sleep(0.02)
            self.stop()
            if not self.port_taken():
                break
        raise ServerUnavailable("%s did not start: %s" % (self.name, log_tail(self.log)))

    def port_taken(self):
        return "Address already in use" in log_tail(self.log, 200)

    def stop(self):
        if self.process is None:
            return
        process, self.process = self.process, None
        pid = process.pid
        if process.returncode is None:
            # Not reaped yet, so its pid still names its group, which no other can take.
            if not exited(pid):
                os.kill(pid, signal.SIGTERM)
                deadline = time.monotonic() + 30
                while not exited(pid) and time.monotonic() < deadline:
                    time.sleep(0.01)
            # What it started (smbd's children) goes with it; wait until all of it is gone.
            deadline = time.monotonic() + 30
            while self.session_alive(pid) and time.monotonic() < deadline:
                os.killpg(pid, signal.SIGKILL)
                time.sleep(0.01)
        process.wait()

    @staticmethod
    def session_alive(sid):
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/stat" % entry) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[3]) == sid and fields[0] != "Z":  # zombies are ended
                    return True
        return False


def needs_root(what):
    if os.geteuid() != 0:
        raise ServerUnavailable("%s needs root" % what)


# --- Samba -----------------------------------------------------------------------------------

SMBD = "/usr/sbin/smbd"


class Samba(Server):
    """smbd alone (no nmbd, no winbind) serving one share, "board", of share_dir, with the
    given lines added to its [global] section; one user, root, with a password of the test."""

    name = "smbd"

    def __init__(self, testcase, share_dir, settings=()):
        super().__init__(testcase)
        needs_root("smbd serving a scratch directory")
        if not os.access(SMBD, os.X_OK):
            raise ServerUnavailable("needs smbd (Debian's samba)")
        try:
            import impacket.smbconnection  # noqa: F401 (only whether it is there)
        except ImportError:
            raise ServerUnavailable("needs Debian's python3-impacket") from None
        self.share_dir = share_dir
        self.settings = list(settings)
        self.state = scratch_directory(testcase, "tovik-smbd-")
        self.config = os.path.join(self.state, "smb.conf")
        self.log = os.path.join(self.state, "smbd.log")
        self.user = "root"
        self.password = secrets.token_hex(16)
        self.port = free_port()  # smbpasswd reads the configuration, which must name a port
        self.write_config()
        # The password database of the scratch directory gets the one user.
        done = subprocess.run(["smbpasswd", "-c", self.config, "-s", "-a", self.user],
                              input=("%s\n%s\n" % (self.password, self.password)).encode(),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if done.returncode != 0:
            raise ServerUnavailable("smbpasswd failed: %s" % done.stdout.decode(errors="replace"))
        self.launch(lambda: [SMBD, "--foreground", "--no-process-group", "--debug-stdout",
                             "--debuglevel=1", "--configfile=" + self.config])

    def write_config(self):
        state = self.state
        lines = ["[global]",
                 "server role = standalone server",
                 "interfaces = 127.0.0.1",
                 "bind interfaces only = yes",
                 "smb ports = %d" % self.port,
                 "disable netbios = yes",
                 "server min protocol = SMB2_02",
                 "load printers = no",
                 "printing = bsd",
                 "printcap name = /dev/null",
                 "disable spoolss = yes",
                 "passdb backend = tdbsam:%s/passdb.tdb" % state,
                 "log file = %s/log.%%m" % state,
                 "max log size = 0"]
        for setting in ("pid directory", "lock directory", "state directory", "cache directory",
                        "private dir", "binddns dir"):
            lines.append("%s = %s" % (setting, state))
        lines.append("ncalrpc dir = %s/ncalrpc" % state)
        lines += self.settings
        lines += ["[board]", "path = %s" % self.share_dir, "read only = no"]
        with open(self.config, "w") as f:
            f.write("\n".join(lines) + "\n")

    def client(self):
        client = SmbClient(self)
        self.testcase.addCleanup(client.close)
        return client


class SmbClient:
    """An SMB 3 session on the share "board", as a Windows node has it."""

    def __init__(self, server):
        from impacket import smb3structs
        from impacket.smbconnection import SMBConnection
        self.s3 = smb3structs
        self.connection = SMBConnection("127.0.0.1", "127.0.0.1", sess_port=server.port,
                                        timeout=bbs_fixture.RUN_TIMEOUT)
        self.connection.login(server.user, server.password)
        self.smb = self.connection.getSMBServer()
        self.tree = self.connection.connectTree("board")
        self.files = {}

    def open(self, name):
        """The file's handle on the server, opened for reading and writing once."""
        if name not in self.files:
            s3 = self.s3
            self.files[name] = self.connection.openFile(
                self.tree, name, desiredAccess=s3.FILE_READ_DATA | s3.FILE_WRITE_DATA,
                shareMode=s3.FILE_SHARE_READ | s3.FILE_SHARE_WRITE | s3.FILE_SHARE_DELETE)
        return self.files[name]

    def byte_range(self, name, flags):
        # impacket's own lock() cannot build its request under Python 3: built here.
        s3 = self.s3
        request = self.smb.SMB_PACKET()
        request["Command"] = s3.SMB2_LOCK
        request["TreeID"] = self.tree
        lock = s3.SMB2Lock()
        lock["FileID"] = self.open(name)
        lock["LockCount"] = 1
        lock["LockSequence"] = 0
        element = s3.SMB2_LOCK_ELEMENT()
        element["Offset"] = 0
        element["Length"] = 1
        element["Flags"] = flags
        lock["Locks"] = element.getData()
        request["Data"] = lock
        return self.smb.recvSMB(self.smb.sendSMB(request))["Status"]

    def try_lock(self, name):
        """One try at an exclusive lock on byte 0 of name: the server's NT status."""
        s3 = self.s3
        return self.byte_range(name, s3.SMB2_LOCKFLAG_EXCLUSIVE_LOCK
                               | s3.SMB2_LOCKFLAG_FAIL_IMMEDIATELY)

    def unlock(self, name):
        return self.byte_range(name, self.s3.SMB2_LOCKFLAG_UNLOCK)

    def open_cached(self, name, level):
        """Opens name for reading asking for an oplock of level (a client that caches the
        file); returns its handle and the level the server granted."""
        handle, answer = self.create(name, level)
        return handle, self.s3.SMB2Create_Response(answer)["OplockLevel"]

    def create(self, name, level, contexts=None):
        """An open of name for reading; returns its handle and the server's answer (its
        bytes), which impacket's own open keeps to itself."""
        s3 = self.s3
        answers = []
        receive = self.smb.recvSMB

        def keeping(packet_id=None):
            answers.append(receive(packet_id))
            return answers[-1]
        self.smb.recvSMB = keeping
        try:
            handle = self.connection.openFile(
                self.tree, name, desiredAccess=s3.FILE_READ_DATA,
                shareMode=s3.FILE_SHARE_READ | s3.FILE_SHARE_WRITE | s3.FILE_SHARE_DELETE,
                oplockLevel=level, createContexts=contexts)
        finally:
            del self.smb.recvSMB  # the class's own again
        return handle, answers[-1]["Data"]

    def open_leased(self, name):
        """Opens name for reading asking for an SMB 3 lease to cache it (read, handle and write
        caching, as a Windows client asks); returns its handle and the lease state granted
        (0: none)."""
        s3 = self.s3
        lease = s3.SMB2_CREATE_REQUEST_LEASE()
        lease["LeaseKey"] = secrets.token_bytes(16)
        lease["LeaseState"] = (s3.SMB2_LEASE_READ_CACHING | s3.SMB2_LEASE_HANDLE_CACHING
                               | s3.SMB2_LEASE_WRITE_CACHING)
        context = s3.SMB2CreateContext()
        context["NameOffset"] = 16
        context["NameLength"] = 4
        context["DataOffset"] = 24  # the name, padded to eight bytes
        context["DataLength"] = len(lease)
        context["Buffer"] = b"RqLs\0\0\0\0" + lease.getData()
        handle, answer = self.create(name, s3.SMB2_OPLOCK_LEVEL_LEASE, [context])
        response = s3.SMB2Create_Response(answer)
        if response["OplockLevel"] != s3.SMB2_OPLOCK_LEVEL_LEASE:
            return handle, 0
        contexts = answer[response["CreateContextsOffset"] - 64:]  # from the packet's start
        granted = s3.SMB2CreateContext(contexts)
        data = contexts[granted["DataOffset"]:granted["DataOffset"] + granted["DataLength"]]
        return handle, s3.SMB2_CREATE_RESPONSE_LEASE(data)["LeaseState"]

    def close_file(self, handle):
        self.connection.closeFile(self.tree, handle)

    def read(self, handle, size):
        return self.connection.readFile(self.tree, handle, 0, size)

    BREAK_NOTICE = 0xFFFFFFFFFFFFFFFF  # the message id of what the server sends unasked

    def oplock_break(self):
        """Waits for the server's oplock break; returns the level it breaks to."""
        window = self.smb._Connection["SequenceWindow"]
        notice = self.smb.recvSMB(self.BREAK_NOTICE)
        # impacket takes the notice's zero credits for a charge: its next message id would be
        # one the server has seen.
        self.smb._Connection["SequenceWindow"] = window
        assert notice["Command"] == self.s3.SMB2_OPLOCK_BREAK, notice["Command"]
        return self.s3.SMB2OplockBreakNotification(notice["Data"])["OplockLevel"]

    def acknowledge_break(self, handle):
        """Lets the oplock go, as a client does when it has written back what it cached."""
        s3 = self.s3
        request = self.smb.SMB_PACKET()
        request["Command"] = s3.SMB2_OPLOCK_BREAK
        request["TreeID"] = self.tree
        acknowledgment = s3.SMB2OplockBreakAcknowledgment()
        acknowledgment["OplockLevel"] = s3.SMB2_OPLOCK_LEVEL_NONE
        acknowledgment["FileID"] = handle
        request["Data"] = acknowledgment
        return self.smb.recvSMB(self.smb.sendSMB(request))["Status"]

    def notices_so_far(self):
        """What the server has sent unasked up to now: an echo's answer comes after all of it,
        the notices that came first are kept aside by impacket."""
        self.smb.echo()
        kept = self.smb._Connection["OutstandingResponses"]
        return [kept[self.BREAK_NOTICE]["Command"]] if self.BREAK_NOTICE in kept else []

    def close(self):
        if self.connection is not None:
            try:
                self.connection.close()
            except Exception:  # the server may be gone already
                pass
            self.connection = None


STATUS_SUCCESS = 0
STATUS_LOCK_NOT_GRANTED = 0xC0000055


# --- NFS-Ganesha -----------------------------------------------------------------------------

GANESHA = "/usr/bin/ganesha.nfsd"
NFS_CLIENT = os.path.join(bbs_fixture.BUILD, "tests", "nfs_lock_client")


def rpcbind_runs():
    if os.path.exists("/run/rpcbind.sock"):
        return True
    try:
        socket.create_connection(("127.0.0.1", 111), timeout=1).close()
        return True
    except OSError:
        return False


class Ganesha(Server):
    """ganesha.nfsd exporting export_dir as /board over NFSv4.0 on TCP alone (no NLM, no
    rquota, no rpcbind needed: the client is given the port), through FSAL_VFS, without a
    grace period at start; export_settings are added to its EXPORT block, core_settings to its
    NFSv4 block. Its clients' leases last 120 seconds unless core_settings say otherwise: the
    client renews none while it waits, and a lock it holds must outlast a run's whole wait on
    a busy machine."""

    name = "ganesha.nfsd"

    def __init__(self, testcase, export_dir, export_settings=(), core_settings=()):
        super().__init__(testcase)
        needs_root("NFS-Ganesha serving a scratch directory")
        if not os.access(GANESHA, os.X_OK):
            raise ServerUnavailable("needs ganesha.nfsd (Debian's nfs-ganesha, nfs-ganesha-vfs)")
        if not shutil.which("unshare"):
            raise ServerUnavailable("needs unshare (Debian's util-linux)")
        if not os.access(NFS_CLIENT, os.X_OK):
            raise ServerUnavailable("the NFS client was not built: it needs Debian's libnfs-dev")
        if rpcbind_runs():
            # The server would register its port there, in place of the machine's own server.
            raise ServerUnavailable("an rpcbind runs on this machine")
        self.export_dir = export_dir
        self.export_settings = list(export_settings)
        self.core_settings = list(core_settings)
        if not any(setting.startswith("Lease_Lifetime") for setting in core_settings):
            self.core_settings.append("Lease_Lifetime = 120;")
        self.state = scratch_directory(testcase, "tovik-ganesha-")
        self.config = os.path.join(self.state, "ganesha.conf")
        self.log = os.path.join(self.state, "ganesha.log")
        os.mkdir(os.path.join(self.state, "recovery"))
        # It makes /run/ganesha and rewrites libblkid's cache in /run whatever it is told: a
        # /run of its own, an empty tmpfs in a mount namespace of its own, keeps them.
        self.launch(lambda: ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                             'mount -t tmpfs -o size=1m,mode=755 tovik-ganesha /run && '
                             'exec "$0" "$@"', GANESHA, "-F", "-f", self.config, "-L", self.log,
                             "-p", os.path.join(self.state, "ganesha.pid")])

    def write_config(self):
        text = """NFS_CORE_PARAM {
  Bind_addr = 127.0.0.1;
  NFS_Port = %d;
  Protocols = 4;
  Enable_NLM = false;
  Enable_RQUOTA = false;
  Enable_UDP = false;
}
NFSv4 {
  Graceless = true;
  Minor_Versions = 0;
  RecoveryRoot = "%s";
  %s
}
EXPORT {
  Export_Id = 1;
  Path = "%s";
  Pseudo = "/board";
  Access_Type = RW;
  Squash = None;
  Protocols = 4;
  Transports = TCP;
  %s
  FSAL { Name = VFS; }
}
""" % (self.port, os.path.join(self.state, "recovery"), "\n  ".join(self.core_settings),
       self.export_dir, "\n  ".join(self.export_settings))
        with open(self.config, "w") as f:
            f.write(text)

    def port_taken(self):
        return "Address already in use" in log_tail(self.log, 400)

    def client(self):
        client = NfsClient(self)
        self.testcase.addCleanup(client.close)
        return client


class NfsClient:
    """A node on another machine: tests/tools/nfs_lock_client, driven a command at a time."""

    def __init__(self, server):
        url = "nfs://127.0.0.1/board?version=4&nfsport=%d&dircache=0" % server.port
        self.process = subprocess.Popen([NFS_CLIENT, url], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        first = self.process.stdout.readline()
        if first != b"mounted\n":
            self.process.wait()
            raise AssertionError("the NFS client did not mount: %r" % self.process.stderr.read())

    def ask(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline().decode().rstrip("\n")
        if not answer:
            raise AssertionError("the NFS client ended: %r" % self.process.stderr.read())
        return answer

    def try_lock(self, name):
        """One try at a write lock on byte 0 of name: "granted" or "denied NFS4ERR_DENIED"."""
        return self.ask("lock " + name)

    def unlock(self, name):
        return self.ask("unlock " + name)

    def read(self, name):
        answer = self.ask("read " + name)
        if not answer.startswith("data "):
            raise AssertionError("reading %s: %s" % (name, answer))
        return bytes.fromhex(answer[5:])

    def replace(self, name, data):
        return self.ask("replace %s %s" % (name, data.hex()))

    def crash(self):
        """The client's machine stops at once: no unlock, no goodbye to the server."""
        self.process.kill()
        self.process.wait()

    def close(self):
        try:
            self.process.stdin.close()  # the client ends at the end of its input
        except BrokenPipeError:
            pass
        if self.process.poll() is None:
            try:
                self.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


# --- running the scripts ---------------------------------------------------------------------

def main():
    """The scripts' main: a server that cannot start here skips its tests, and the script ends
    with exit code 77, the reasons on standard error (skipping_main)."""
    skipping_main.main()
