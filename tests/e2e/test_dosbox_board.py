"""A board that runs inside DOSBox, its drive C a host directory, with tovik run on that
directory from the host while the emulator runs: what the DOS side then sees.

DOSBox runs headless (SDL's dummy drivers) a batch file that TYPEs the screens into files on
the mounted drive, says it is ready, and waits until the host removes a flag file; the host
meanwhile redraws the screens and writes a web page, a file the drive did not hold when DOS
last listed it. A replaced screen is seen at once, by name; DIR lists the new file only after
RESCAN, which is what the sysop's batch file has to do before it looks for new names."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
from bbs_fixture import Scratch  # noqa: E402
import skipping_main  # noqa: E402

DOSBOX = shutil.which("dosbox")
WAIT = 60.0  # a busy machine; every wait ends as soon as its file is there

# In DOS, in the board's directory (drive C). The empty line ends the last command.
BATCH = "\r\n".join([
    "type TOVIK.ASC > SEEN1.TXT",
    "dir > DIR0.TXT",
    "echo ready > READY.TXT",
    ":wait",
    "if exist WAIT.FLG goto wait",
    "type TOVIK.ASC > SEEN2.TXT",
    "type TOVIK.HTM > SEEN3.TXT",
    "dir > DIR1.TXT",
    "rescan",
    "dir > DIR2.TXT",
    "",
])


def listed(s, listing, name, ext):
    """Whether a DIR listing names the file (DIR shows "NAME     EXT")."""
    return any(line.split()[:2] == [name, ext] for line in s.read(listing).decode("cp437")
               .splitlines() if line.strip())


class BoardInDosbox(unittest.TestCase):
    def setUp(self):
        if not DOSBOX:
            self.fail("dosbox is not installed (scripts/setup.sh installs it)")

    def wait_for(self, condition, what):
        deadline = time.monotonic() + WAIT
        while not condition():
            if time.monotonic() > deadline:
                self.fail("no " + what + " within %d s" % WAIT)
            time.sleep(0.05)

    def test_screens_redrawn_from_the_host_while_dos_runs(self):
        s = Scratch(self)
        s.make("--sysinfo", 100, "--users", 2, "--messages", "3,4")
        code = subprocess.run(bbs_fixture.faketime_command("2026-03-05 10:00:00", ["--quiet"]),
                              cwd=s.path, env=bbs_fixture.environment(),
                              timeout=bbs_fixture.RUN_TIMEOUT).returncode
        self.assertEqual(code, 0)
        first = s.read("TOVIK.ASC")
        s.write("HOST.BAT", BATCH)
        s.write("WAIT.FLG", "wait\r\n")

        home = tempfile.mkdtemp(prefix="tovik-dosbox-home-")  # DOSBox writes its .conf there
        self.addCleanup(shutil.rmtree, home, True)
        env = dict(os.environ, HOME=home, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        log_path = os.path.join(home, "dosbox.log")
        with open(log_path, "wb") as log:
            dosbox = subprocess.Popen([DOSBOX, "-c", "mount c " + s.path, "-c", "c:", "-c",
                                       "call HOST.BAT", "-c", "exit"], env=env,
                                      stdin=subprocess.DEVNULL, stdout=log,
                                      stderr=subprocess.STDOUT)
        self.addCleanup(dosbox.wait)
        self.addCleanup(dosbox.kill)
        self.wait_for(lambda: s.exists("READY.TXT") or dosbox.poll() is not None,
                      "READY.TXT from DOSBox")
        if dosbox.poll() is not None:
            with open(log_path, "rb") as log:
                self.fail("DOSBox ended early: " + log.read().decode("latin-1")[-2000:])

        # The host's cron run, the next day: the screens replaced, a web page new.
        code = subprocess.run(bbs_fixture.faketime_command("2026-03-06 10:00:00",
                                                           ["--quiet", "--html", "."]),
                              cwd=s.path, env=bbs_fixture.environment(),
                              timeout=bbs_fixture.RUN_TIMEOUT).returncode
        self.assertEqual(code, 0)
        second = s.read("TOVIK.ASC")
        self.assertNotEqual(second, first)
        s.remove("WAIT.FLG")
        self.assertEqual(dosbox.wait(WAIT), 0)

        self.assertEqual(s.read("SEEN1.TXT"), first)
        # A replaced file, opened by name: the new contents at once.
        self.assertEqual(s.read("SEEN2.TXT"), second)
        # A new file opened by name is found too ...
        self.assertEqual(s.read("SEEN3.TXT"), s.read("TOVIK.HTM"))
        # ... but DOSBox's listing of the drive holds it only after RESCAN.
        self.assertTrue(listed(s, "DIR0.TXT", "TOVIK", "ASC"))
        self.assertFalse(listed(s, "DIR1.TXT", "TOVIK", "HTM"))
        self.assertTrue(listed(s, "DIR2.TXT", "TOVIK", "HTM"))


if __name__ == "__main__":
    skipping_main.main(argv=[sys.argv[0], "-v"])
