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

Other members: wait_until(predicate, timeout, what), wait_quiet(quiet, timeout) (no output
for `quiet` seconds), bytes_received and output() (everything the program wrote), bytes_read()
(what the program has read, files included, by the kernel's count), kill(sig),
resize(cols, rows), tty_attrs() (the terminal's termios now) and tty_attrs_at_start (before
the program ran), for checking that the program restored them, dump() (the screen as text, for messages), close() (also on leaving a `with`).

Colours are pyte's names: "black", "red", "green", "brown", "blue", "magenta", "cyan",
"white", or "default"; a bright text colour (SGR 90-97) shows as the colour with bold, as
pyte has it, and that bold ends with the colour. Blinking is kept too (pyte drops it).
The child runs in its own session with the pty as its controlling terminal, so resizes
deliver SIGWINCH; its standard error goes to the pty too unless `stderr` names a file.
"""

import collections
import fcntl
import os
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

# Longer than the programs' escape delay (25 ms), so a lone Esc is not joined to what follows.
ESC_PAUSE = 0.15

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
        self._reader = threading.Thread(target=self._read_loop, daemon=True)
        self._reader.start()

    # -- plumbing ---------------------------------------------------------------------------
    def _set_size(self, cols, rows):
        fcntl.ioctl(self._master, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))

    def _read_loop(self):
        while not self._closed:
            try:
                started = time.monotonic()
                ready, _, _ = select.select([self._master], [], [], 0.05)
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
        os.write(self._master, data)

    def send_key(self, name):
        self.send(KEYS[name])
        if name == "esc":
            time.sleep(ESC_PAUSE)

    def kill(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)

    def resize(self, cols, rows):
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
        with self._lock:
            return len(self._output)

    def output(self):
        with self._lock:
            return bytes(self._output)

    def screen_text(self):
        with self._lock:
            return list(self.screen.display)

    def cell(self, x, y):
        with self._lock:
            c = self.screen.buffer[y - 1][x - 1]
            return Cell(c.data, c.fg, c.bg, c.bold, c.strikethrough, c.reverse)

    def cursor(self):
        """(x, y) from 1, and whether the cursor is hidden."""
        with self._lock:
            return self.screen.cursor.x + 1, self.screen.cursor.y + 1, self.screen.cursor.hidden

    def dump(self):
        rows = self.screen_text()
        return "\n".join("%2d|%s|" % (i + 1, row) for i, row in enumerate(rows))

    # -- waiting ----------------------------------------------------------------------------
    def wait_until(self, predicate, timeout=5.0, what="the condition"):
        deadline = time.monotonic() + timeout
        while True:
            if predicate():
                return
            if time.monotonic() >= deadline:
                raise TerminalTimeout("timed out after %.1f s waiting for %s; the screen:\n%s"
                                      % (timeout, what, self.dump()))
            time.sleep(0.01)

    def wait_for(self, text, timeout=5.0):
        self.wait_until(lambda: any(text in row for row in self.screen_text()), timeout,
                        repr(text))

    def wait_quiet(self, quiet=0.2, timeout=5.0):
        def is_quiet():
            with self._lock:
                return time.monotonic() - self._last_output >= quiet
        self.wait_until(is_quiet, timeout, "the output to stop")

    def wait_exit(self, timeout=5.0):
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TerminalTimeout("the program did not end within %.1f s; the screen:\n%s"
                                  % (timeout, self.dump())) from None
        # Everything the program wrote is in the pty now; it has all been read once the reader
        # finds nothing waiting in a look that began after this point.
        ended = time.monotonic()

        def drained():
            with self._lock:
                return self._drained_at >= ended
        self.wait_until(drained, 5.0, "the program's last output")
        return code
