"""A program in a pseudo-terminal, read through a real terminal emulator (pyte).

Pure standard library plus Debian's python3-pyte. Every wait has a timeout and, when it
runs out, raises TerminalTimeout with the current screen in the message, so a test never
hangs and always shows what was on the screen.

    from pty_terminal import Terminal

    with Terminal([binary], cwd=work_dir) as term:   # 80 x 25, TERM=xterm-256color
        term.wait_for("Configuration")              # text anywhere on the screen
        term.send_key("down")                       # xterm byte sequences, see KEYS
        term.send("abc")                            # str (UTF-8) or bytes
        row = term.screen_text()[2]                 # the 25 rows as strings
        char, fg, bg, bold, blink, reverse = term.cell(1, 3)   # positions from 1
        term.send_key("esc")                        # waits out the escape delay
        code = term.wait_exit(5)                    # exit code; -N for signal N

Other members: wait_until(predicate, timeout, what), settle(timeout) (see below),
screen_now() and wait_for_now(text, timeout) (the screen without waiting for rest),
bytes_received and output() (everything the program wrote), bytes_read() (what the program
has read, files included, by the kernel's count), kill(sig), resize(cols, rows),
tty_attrs() (the terminal's termios now) and tty_attrs_at_start (before the program ran), for
checking that the program restored them, dump() (the screen as text, for messages), close()
(also on leaving a `with`).

Reading the terminal waits for the program to be at rest first. Whatever the test did last
(start, a key, a resize, a signal) is answered once every process of the program's session
is blocked waiting for input (or stopped, or gone), has stayed so while everything written
so far was read, and nothing more has arrived for a moment. So screen_text(), cell(),
cursor(), output() and bytes_received show the whole answer, never the first half of it,
however busy the machine is; settle() waits for that explicitly. Where the machine does not
show what a process waits in, being at rest falls back to no output for QUIET seconds.

Colours are pyte's names: "black", "red", "green", "brown", "blue", "magenta", "cyan",
"white", or "default"; a bright text colour (SGR 90-97) shows as the colour with bold, as
pyte has it, and that bold ends with the colour. Blinking is kept too (pyte drops it).
The child runs in its own session with the pty as its controlling terminal, so resizes
deliver SIGWINCH; its standard error goes to the pty too unless `stderr` names a file.
"""

import collections
import fcntl
import os
import platform
import select
import signal
import struct
import subprocess
import termios
import threading
import time

import pyte
import pyte.graphics

KEYS = {
    "up": b"\x1b[A", "down": b"\x1b[B", "right": b"\x1b[C", "left": b"\x1b[D",
    "home": b"\x1b[H", "end": b"\x1b[F", "pgup": b"\x1b[5~", "pgdn": b"\x1b[6~",
    "ins": b"\x1b[2~", "del": b"\x1b[3~", "enter": b"\r", "esc": b"\x1b",
    "backspace": b"\x7f", "tab": b"\t", "ctrl-c": b"\x03", "ctrl-z": b"\x1a",
    "f1": b"\x1bOP", "f2": b"\x1bOQ", "f3": b"\x1bOR", "f4": b"\x1bOS",
    "f5": b"\x1b[15~", "f6": b"\x1b[17~", "f7": b"\x1b[18~", "f8": b"\x1b[19~",
    "f9": b"\x1b[20~", "f10": b"\x1b[21~",
}

# Longer than the programs' escape delay (200 ms), so a lone Esc is not joined to what follows
# (only where the machine cannot show that the program has taken the Esc).
ESC_PAUSE = 0.4
# No output for this long counts as at rest where waiting processes cannot be seen.
QUIET = 0.3
# How long the output must stay unchanged after the program is seen waiting: bytes written
# just before it blocked may still be on their way through the pseudo-terminal.
SETTLE_QUIET = 0.05
# Generous: the suite runs under the sanitizers, and CI may be a busy two-core machine.
SETTLE_TIMEOUT = 30.0

# System calls in which a process waits for something from outside (input, a child, a
# signal) rather than working; poll-like calls only when they wait without a timeout.
# Argument index -> the value that means "no timeout".
_WAITING_CALLS = {
    "x86_64": {0: None, 7: (2, 0xFFFFFFFF), 271: (2, 0), 23: (4, 0), 270: (4, 0), 61: None,
               247: None, 34: None, 130: None, 232: (3, 0xFFFFFFFF)},
    "aarch64": {63: None, 73: (2, 0), 72: (4, 0), 260: None, 95: None, 133: None,
                22: (3, 0xFFFFFFFF)},
}.get(platform.machine())

Cell = collections.namedtuple("Cell", "char fg bg bold blink reverse")


class _Screen(pyte.Screen):
    """pyte.Screen that also keeps blinking (SGR 5 and 25), which pyte drops. The flag rides
    in the cells' strikethrough field, which the programs under test never use."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self._explicit_bold = False  # SGR 1
        self._bright_fg = False      # SGR 90-97

    def select_graphic_rendition(self, *attrs, **kwargs):
        # Taken one group at a time, in order, by pyte itself, except that blinking is kept
        # and that the bold a bright colour (SGR 90-97) stands for ends with that colour
        # (pyte would keep it when a normal colour follows).
        params = list(attrs) or [0]
        i = 0
        while i < len(params):
            p = params[i]
            group = [p]
            if p in (38, 48):  # colour sub-parameters: 5;N or 2;R;G;B
                n = 3 if i + 1 < len(params) and params[i + 1] == 5 else 5
                group = params[i:i + n]
            i += len(group)
            blink = self.cursor.attrs.strikethrough
            if p == 0:
                blink = self._explicit_bold = self._bright_fg = False
            elif p == 5:
                blink = True
            elif p == 25:
                blink = False
            elif p == 1:
                self._explicit_bold = True
            elif p == 22:
                self._explicit_bold = False
            elif 90 <= p <= 97:
                self._bright_fg = True
            elif 30 <= p <= 39:
                self._bright_fg = False
            if 100 <= p <= 107:
                self.cursor.attrs = self.cursor.attrs._replace(bg=pyte.graphics.BG_AIXTERM[p])
            else:
                super().select_graphic_rendition(*group, **kwargs)
            self.cursor.attrs = self.cursor.attrs._replace(
                strikethrough=blink, bold=self._explicit_bold or self._bright_fg)

    def erase_in_display(self, how=0, *args, **kwargs):
        # pyte erases only the cells written before; a terminal erases every cell, in the
        # current colours (back colour erase).
        if how == 0:
            rows = range(self.cursor.y + 1, self.lines)
        elif how == 1:
            rows = range(self.cursor.y)
        else:
            rows = range(self.lines)
        self.dirty.update(rows)
        for y in rows:
            line = self.buffer[y]
            for x in range(self.columns):
                line[x] = self.cursor.attrs
        if how in (0, 1):
            self.erase_in_line(how)


class TerminalTimeout(AssertionError):
    """A wait ran out; the message holds the screen."""


class Terminal:
    def __init__(self, argv, cwd=None, env=None, cols=80, rows=25, term="xterm-256color",
                 stderr=None):
        self.cols, self.rows = cols, rows
        self._master, self._slave = os.openpty()
        self._set_size(cols, rows)
        self.tty_attrs_at_start = termios.tcgetattr(self._slave)  # before the program runs
        child_env = dict(os.environ if env is None else env)
        child_env["TERM"] = term
        child_env.setdefault("LANG", "C.UTF-8")
        self._stderr_file = open(stderr, "wb") if stderr else None
        slave = self._slave

        def become_session_leader():
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

        self.proc = subprocess.Popen(
            argv, cwd=cwd, env=child_env, stdin=slave, stdout=slave,
            stderr=self._stderr_file or slave, preexec_fn=become_session_leader,
            close_fds=True)
        self.screen = _Screen(cols, rows)
        self._stream = pyte.ByteStream(self.screen)
        self._output = bytearray()
        self._lock = threading.Lock()
        self._last_output = time.monotonic()
        self._drained_at = 0.0
        self._closed = False
        self._unsettled = True  # the program has something to answer (its start, a key)
        self._settling = False
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()

    # -- plumbing ---------------------------------------------------------------------------
    def _set_size(self, cols, rows):
        fcntl.ioctl(self._master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def _read_loop(self):
        while not self._closed:
            try:
                started = time.monotonic()
                ready, _, _ = select.select([self._master], [], [], 0.01)
                if not ready:
                    with self._lock:
                        self._drained_at = started  # nothing was waiting at `started`
                    continue
                data = os.read(self._master, 65536)
            except OSError:
                return
            if not data:
                return
            with self._lock:
                self._output += data
                self._stream.feed(data)
                self._last_output = time.monotonic()

    def _session(self):
        """{(pid, tid): (waiting, context switches)} for every thread of the program's session
        (the child is its session's leader); None when the machine does not show it."""
        if _WAITING_CALLS is None:
            return None
        threads = {}
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % name) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[3]) != self.proc.pid:
                    continue
                for tid in os.listdir("/proc/%s/task" % name):
                    threads[(name, tid)] = self._thread_state("/proc/%s/task/%s" % (name, tid))
            except (OSError, IndexError, ValueError):
                continue  # gone meanwhile
        if any(state is None for state in threads.values()):
            return None
        return threads

    @staticmethod
    def _thread_state(path):
        """(waiting, context switches) of one thread; None when its system call is hidden."""
        with open(path + "/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        switches = 0
        with open(path + "/status") as f:
            for line in f:
                if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                    switches += int(line.split()[1])
        if state in "TtZX":
            return True, switches
        try:
            with open(path + "/syscall") as f:
                call = f.read().split()
        except OSError:
            return None
        if not call or call[0] in ("running", "-1"):
            return False, switches
        number = int(call[0])
        if number not in _WAITING_CALLS:
            return False, switches
        forever = _WAITING_CALLS[number]
        waiting = forever is None or int(call[1 + forever[0]], 16) == forever[1]
        return waiting, switches

    def _at_rest_once(self, deadline):
        """True when the program is at rest now (see the module's text); False to look again."""
        before = self._session()
        if before is None:
            with self._lock:
                return time.monotonic() - self._last_output >= QUIET
        if not all(waiting for waiting, _ in before.values()):
            return False
        mark = time.monotonic()
        while True:
            with self._lock:
                drained = self._drained_at >= mark
                quiet = time.monotonic() - max(mark, self._last_output) >= SETTLE_QUIET
            if drained and quiet:
                break
            if time.monotonic() >= deadline:
                return False
            time.sleep(0.005)
        return self._session() == before

    def settle(self, timeout=SETTLE_TIMEOUT):
        """Waits until the program is at rest with everything it wrote on the screen."""
        deadline = time.monotonic() + timeout
        self._settling = True
        try:
            while not self._at_rest_once(deadline):
                if time.monotonic() >= deadline:
                    raise TerminalTimeout(
                        "the program was not at rest after %.1f s; the screen:\n%s"
                        % (timeout, self._dump_now()))
                time.sleep(0.005)
        finally:
            self._settling = False
        self._unsettled = False

    def _settled(self):
        if self._unsettled and not self._settling:
            self.settle()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(5)
        self._closed = True
        self._reader.join(2)
        for fd in (self._master, self._slave):
            try:
                os.close(fd)
            except OSError:
                pass
        if self._stderr_file:
            self._stderr_file.close()

    # -- input ------------------------------------------------------------------------------
    def send(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        self._unsettled = True
        os.write(self._master, data)

    def send_key(self, name):
        self.send(KEYS[name])
        if name == "esc":
            # Nothing may follow until the program has taken the Esc alone.
            if _WAITING_CALLS is None:
                time.sleep(ESC_PAUSE)
            else:
                self.settle()

    def kill(self, sig=signal.SIGTERM):
        self._unsettled = True
        self.proc.send_signal(sig)

    def resize(self, cols, rows):
        self._unsettled = True
        with self._lock:
            self.cols, self.rows = cols, rows
            self.screen.resize(rows, cols)
        self._set_size(cols, rows)

    def tty_attrs(self):
        return termios.tcgetattr(self._slave)

    def bytes_read(self):
        """The bytes the program has read so far, from every file: rchar of /proc/PID/io."""
        with open("/proc/%d/io" % self.proc.pid) as f:
            for line in f:
                if line.startswith("rchar:"):
                    return int(line.split()[1])
        raise AssertionError("no rchar in /proc/%d/io" % self.proc.pid)

    # -- what the terminal shows ------------------------------------------------------------
    @property
    def bytes_received(self):
        self._settled()
        with self._lock:
            return len(self._output)

    def output(self):
        self._settled()
        with self._lock:
            return bytes(self._output)

    def screen_text(self):
        self._settled()
        with self._lock:
            return list(self.screen.display)

    def screen_now(self):
        """The rows as they are, without waiting for rest: for a program that never rests
        while it does what the test looks at (a wait that polls for a lock and for keys)."""
        with self._lock:
            return list(self.screen.display)

    def wait_for_now(self, text, timeout=5.0):
        self.wait_until(lambda: any(text in row for row in self.screen_now()), timeout,
                        repr(text) + " (not at rest)")

    def cell(self, x, y):
        self._settled()
        with self._lock:
            c = self.screen.buffer[y - 1][x - 1]
            return Cell(c.data, c.fg, c.bg, c.bold, c.strikethrough, c.reverse)

    def cursor(self):
        """(x, y) from 1, and whether the cursor is hidden."""
        self._settled()
        with self._lock:
            return self.screen.cursor.x + 1, self.screen.cursor.y + 1, self.screen.cursor.hidden

    def dump(self):
        self._settled()
        return self._dump_now()

    def _dump_now(self):
        with self._lock:
            rows = list(self.screen.display)
        return "\n".join("%2d|%s|" % (i + 1, row) for i, row in enumerate(rows))

    # -- waiting ----------------------------------------------------------------------------
    def wait_until(self, predicate, timeout=5.0, what="the condition"):
        """Waits for the predicate. What it reads of the terminal is read at rest (see the
        module's text); what else it reads (the program's files, bytes_read) is read as is."""
        deadline = time.monotonic() + timeout
        while True:
            if predicate():
                return
            if time.monotonic() >= deadline:
                raise TerminalTimeout("timed out after %.1f s waiting for %s; the screen:\n%s"
                                      % (timeout, what, self._dump_now()))
            time.sleep(0.01)

    def wait_for(self, text, timeout=5.0):
        self.wait_until(lambda: any(text in row for row in self.screen_text()), timeout,
                        repr(text))


    def wait_exit(self, timeout=5.0):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TerminalTimeout("the program did not end within %.1f s; the screen:\n%s"
                                  % (timeout, self._dump_now())) from None
        # Everything the program wrote is in the pty now; it has all been read once the reader
        # finds nothing waiting in a look that began after this point.
        ended = time.monotonic()

        def drained():
            with self._lock:
                return self._drained_at >= ended
        self.wait_until(drained, 5.0, "the program's last output")
        return code
