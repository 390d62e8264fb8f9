"""The graphs as web pages, TOVIK.HTM and TOVIM.HTM, and tovik --html DIR that writes them.

tests/write_graphs draws both graphs as the generator does, with the pages beside the screens.
Each page must be one well-formed, self-contained document (no script, nothing loaded from
elsewhere, its own policy allowing only its style) that holds the BBS name as typed. A real
browser (headless Chromium, networking off) then renders each page to a PNG: every cell of
the picture must show in the colour the same cell has on the ANSI screen as a terminal
emulator (pyte) shows it, blinking cells must blink unless the visitor asks for less motion,
and the blocks of a bar must join without a gap. The page's table gives the day figures.
"""

import base64
import hashlib
import html.parser
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import pyte

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bbs_fixture  # noqa: E402
from bbs_fixture import Scratch  # noqa: E402
from test_screen_render import BlinkScreen  # noqa: E402
import skipping_main  # noqa: E402

try:
    from PIL import Image
except ImportError:  # the browser checks say why they skip
    Image = None

COLUMNS = 80
LINES = 20  # title, empty line, 17 rows, bottom line
TOOL_TIMEOUT = 30
BROWSER_TIMEOUT = 60  # one try; the page takes well under a second
BROWSER_TRIES = 3
PAGE_MAX = 65536
FULL_BLOCK = "\u2588"
PAGE_BACKGROUND = (28, 28, 28)
BLACK = (0, 0, 0)
SCALE = 3  # device pixels per CSS pixel: even thin strokes get pixels of their pure colour
DESKTOP = (800, 420)  # a window wider than the picture, which keeps its full size there
PHONE = (390, 420)  # a phone's width: the picture shrinks to fit it

VGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170),
       (170, 85, 0), (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85),
       (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85), (255, 255, 255)]
PYTE_NAMES = ["black", "blue", "green", "cyan", "red", "magenta", "brown", "white"]
VOID_ELEMENTS = {"meta", "br", "hr", "img", "input", "link", "wbr"}
URL_ATTRIBUTES = {"src", "href", "srcset", "action", "formaction", "poster", "data",
                  "background", "cite", "longdesc", "ping", "manifest", "style"}


def tool_path():
    build = os.environ.get("TOVIK_BUILD_DIR")
    if not build:
        raise RuntimeError("TOVIK_BUILD_DIR is not set (run through ctest)")
    return os.path.join(build, "tests", "write_graphs")


def browser_path():
    return shutil.which("chromium") or shutil.which("chromium-browser")


def daily_list(values):
    return ",".join(str(v) for v in values)


CASES = [
    {
        "name": "25 days, a goal line crossed by bars",
        "args": {"days": 0, "callsgoal": 35, "msgsgoal": 15},
        "calls": [(i * 7) % 41 for i in range(79)],
        "msgs": [3, 0, 12, 8],
    },
    {
        "name": "37 days, one-digit goal",
        "args": {"days": 1, "callsgoal": 5, "msgsgoal": 0, "bars": 10, "goal": 12},
        "calls": [i % 9 for i in range(60)],
        "msgs": [1, 2, 3],
    },
    {
        "name": "75 days, blinking colours",
        "args": {"days": 2, "callsgoal": 120, "msgsgoal": 7, "number": 30, "title": 28,
                 "ruler": 20, "date": 14, "bars": 27, "goal": 17},
        "calls": [(i * 13) % 150 for i in range(79)],
        "msgs": [5] * 79,
    },
]


class PageParser(html.parser.HTMLParser):
    """A strict reading: every element closed in order, and what the checks need collected."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []
        self.errors = []
        self.tags = []
        self.attributes = []
        self.doctype = None
        self.text = {}  # element name -> its text
        self.cells = []  # rows of the table, each a list of cell texts
        self.meta = []

    def handle_decl(self, decl):
        self.doctype = decl

    def handle_starttag(self, tag, attrs):
        self.tags.append(tag)
        self.attributes.extend((tag, name, value) for name, value in attrs)
        if tag == "meta":
            self.meta.append(dict(attrs))
        if tag == "tr":
            self.cells.append([])
        if tag in ("th", "td") and self.cells:
            self.cells[-1].append("")
        if tag not in VOID_ELEMENTS:
            self.stack.append(tag)

    def handle_startendtag(self, tag, attrs):
        self.errors.append("self-closing <%s/>" % tag)

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("</%s> closes %s" % (tag, self.stack[-1:] or "nothing"))
            return
        self.stack.pop()

    def handle_data(self, data):
        for tag in set(self.stack):
            if tag in ("title", "style", "pre", "caption"):
                self.text[tag] = self.text.get(tag, "") + data
        if self.stack and self.stack[-1] in ("th", "td") and self.cells:
            self.cells[-1][-1] += data


def parse_page(page_bytes):
    parser = PageParser()
    parser.feed(page_bytes.decode("utf-8"))  # strict: not UTF-8 fails here
    parser.close()
    return parser


def render_ansi(path):
    screen = BlinkScreen(COLUMNS, 25)
    with open(path, "rb") as f:
        pyte.Stream(screen).feed(f.read().decode("cp437"))
    return screen


def ansi_color(screen, x, y):
    """The VGA colour and blinking of a cell as the terminal emulator holds it."""
    cell = screen.buffer[y][x]
    name = "white" if cell.fg == "default" else cell.fg
    index = PYTE_NAMES.index(name) + (8 if cell.bold else 0)
    return VGA[index], screen.blink[y][x]


class Shot:
    """A rendered page: finds the black picture on the page's background and its cells."""

    def __init__(self, png):
        image = Image.open(png).convert("RGB")
        self.pixels = image.load()
        width, height = image.size
        # The picture is a black rectangle on the page's background: find its edges along a
        # line through its middle and a column just inside its left edge.
        row = [x for x in range(width) if self.pixels[x, height // 3] != PAGE_BACKGROUND]
        if not row:
            raise AssertionError("nothing drawn on the page")
        self.left, right = row[0], row[-1] + 1
        # Only the picture's own run: on a narrow window the table stands below it.
        column = [y for y in range(height) if self.pixels[self.left + 1, y] != PAGE_BACKGROUND]
        self.top = bottom = column[0]
        while bottom < height and self.pixels[self.left + 1, bottom] != PAGE_BACKGROUND:
            bottom += 1
        self.width = right - self.left
        self.height = bottom - self.top
        self.cell_width = self.width / COLUMNS
        self.cell_height = self.height / LINES

    def centre(self, x, y):
        return (int(self.left + (x + 0.5) * self.cell_width),
                int(self.top + (y + 0.5) * self.cell_height))

    def pixel(self, point):
        return self.pixels[point[0], point[1]]

    def inner(self, x, y):
        """The pixels of a cell less a fifth at each side (neighbouring glyphs may reach in)."""
        x0 = self.left + (x + 0.2) * self.cell_width
        x1 = self.left + (x + 0.8) * self.cell_width
        y0 = self.top + (y + 0.2) * self.cell_height
        y1 = self.top + (y + 0.8) * self.cell_height
        return [self.pixels[px, py] for py in range(int(y0), int(y1) + 1)
                for px in range(int(x0), int(x1) + 1)]

    def shows_color(self, x, y, color):
        """Whether a cell's brightest pixel is its colour, or the colour at least half over
        black: a stroke thinner than a pixel never gets the pure colour."""
        brightest = max(self.inner(x, y), key=sum)
        share = sum(brightest) / max(sum(color), 1)
        return share >= 0.5 and all(abs(p - share * c) <= 12 for p, c in zip(brightest, color))

    def glyph_color(self, x, y):
        """The most frequent colour of a cell other than black: its glyph's pure colour."""
        counts = {}
        for p in self.inner(x, y):
            if p != BLACK:
                counts[p] = counts.get(p, 0) + 1
        return max(counts, key=counts.get) if counts else None


def browser_command():
    """Headless Chromium with networking off; raises unittest.SkipTest where there is none."""
    browser = browser_path()
    if browser is None:
        raise unittest.SkipTest("chromium is not installed (scripts/setup.sh installs it)")
    if Image is None:
        raise unittest.SkipTest("python3-pil is not installed (scripts/setup.sh installs it)")
    if os.geteuid() == 0:
        command = ["unshare", "-n", browser, "--no-sandbox"]
    else:
        command = ["unshare", "-r", "-n", browser]
    return command + ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                      "--disable-background-networking", "--disable-component-update",
                      "--disable-sync", "--hide-scrollbars",
                      "--run-all-compositor-stages-before-draw"]


def browser_environment(profile):
    """The browser's environment: its temporary files (the singleton socket's directory, which
    a killed browser leaves behind) go into its profile, which the test removes."""
    env = dict(os.environ)
    env["TMPDIR"] = profile
    return env


def run_browser(page, png, reduced_motion, virtual_ms, net_log, window=DESKTOP):
    """Renders page to png with networking off; raises unittest.SkipTest where it cannot."""
    command = browser_command()
    command += ["--force-device-scale-factor=%d" % SCALE, "--window-size=%d,%d" % window,
                "--virtual-time-budget=%d" % virtual_ms, "--log-net-log=" + net_log,
                "--screenshot=" + png]
    if reduced_motion:
        command.append("--force-prefers-reduced-motion")
    # Now and then a headless browser hangs before it has drawn anything; that one is ended
    # and the page rendered again, each time with a new empty profile.
    for _ in range(BROWSER_TRIES):
        with tempfile.TemporaryDirectory() as profile:
            child = subprocess.Popen(command + ["--user-data-dir=" + profile, "file://" + page],
                                     env=browser_environment(profile), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     stdin=subprocess.DEVNULL, text=True,
                                     start_new_session=True)
            try:
                _, stderr = child.communicate(timeout=BROWSER_TIMEOUT)
            except subprocess.TimeoutExpired:
                os.killpg(child.pid, signal.SIGKILL)
                child.communicate()
                if os.path.exists(png):
                    os.remove(png)
                continue
        if child.returncode != 0 and not os.path.exists(png):
            if "unshare" in stderr and os.geteuid() != 0:
                raise unittest.SkipTest("cannot switch networking off: " + stderr.strip())
            raise AssertionError("chromium failed: " + stderr[-2000:])
        break
    if not os.path.exists(png):
        raise AssertionError("chromium wrote no screenshot")


class DevTools:
    """A headless browser driven through its DevTools pipe (file descriptors 3 and 4), so that
    the layout can be asked about: networking stays off, so there is no port to talk to."""

    def __init__(self, page, window):
        self.profile = tempfile.TemporaryDirectory()
        to_browser, self._to = os.pipe()
        self._from, from_browser = os.pipe()

        def pipe_fds():
            # Through fresh numbers first: either end may itself be 3 or 4.
            reading, writing = os.dup(to_browser), os.dup(from_browser)
            os.dup2(reading, 3)
            os.dup2(writing, 4)

        command = browser_command() + ["--remote-debugging-pipe",
                                       "--user-data-dir=" + self.profile.name, "file://" + page]
        self.window = window
        self.child = subprocess.Popen(command, env=browser_environment(self.profile.name),
                                      stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL,
                                      preexec_fn=pipe_fds, pass_fds=(3, 4),
                                      start_new_session=True)
        os.close(to_browser)
        os.close(from_browser)
        self._buffer = b""
        self._next_id = 0
        self.session = None

    def call(self, method, **params):
        self._next_id += 1
        message = {"id": self._next_id, "method": method, "params": params}
        if self.session and not method.startswith("Target."):
            message["sessionId"] = self.session
        os.write(self._to, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self._buffer:
                chunk = os.read(self._from, 65536)
                if not chunk:
                    raise AssertionError("the browser closed its DevTools pipe")
                self._buffer += chunk
            raw, self._buffer = self._buffer.split(b"\0", 1)
            answer = json.loads(raw)
            if answer.get("id") == self._next_id:
                if "error" in answer:
                    raise AssertionError("%s: %s" % (method, answer["error"]))
                return answer["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        if "exceptionDetails" in result:
            raise AssertionError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def loaded(self, page):
        """Attaches to the page's target once it is there and waits for its load."""
        deadline = time.monotonic() + BROWSER_TIMEOUT
        while self.session is None:
            targets = self.call("Target.getTargets")["targetInfos"]
            pages = [t for t in targets if t["type"] == "page" and t["url"].endswith(page)]
            if pages:
                self.session = self.call("Target.attachToTarget", targetId=pages[0]["targetId"],
                                         flatten=True)["sessionId"]
            elif time.monotonic() > deadline:
                raise AssertionError("the browser opened no page: %r" % targets)
        # A headless window is at least 500 pixels wide; a phone is the page's own viewport
        # at its width, as a phone's browser lays it out.
        width, height = self.window
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                  deviceScaleFactor=SCALE, mobile=width < 500)
        # The target may still hold the blank document it starts with, itself complete: wait
        # for the page's own.
        loaded = ("document.readyState === 'complete' && location.pathname.endsWith(%s)"
                  % json.dumps(page))
        while not self.evaluate(loaded):
            if time.monotonic() > deadline:
                raise AssertionError("the page did not load")
        return self

    def close(self):
        os.killpg(self.child.pid, signal.SIGKILL)
        self.child.wait()
        os.close(self._to)
        os.close(self._from)
        self.profile.cleanup()


def page_requests(net_log):
    """URLs the page itself asked for: requests whose initiator is an origin (the browser's
    own housekeeping, which networking off stops anyway, has none)."""
    with open(net_log) as f:
        log = json.load(f)
    names = {v: k for k, v in log["constants"]["logEventTypes"].items()}
    found = []
    for event in log["events"]:
        params = event.get("params") or {}
        if names.get(event["type"]) == "URL_REQUEST_START_JOB" and "url" in params:
            if params.get("initiator", "") != "not an origin":
                found.append(params["url"])
    return found


class HtmlPagesTest(unittest.TestCase):
    NAME = 'Web <b>&amp; "Co"'

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.dirs = []
        for number, case in enumerate(CASES):
            directory = os.path.join(cls.scratch.name, "case%d" % number)
            os.mkdir(directory)
            args = [tool_path(), directory, "html=1", "name=" + cls.NAME, "lastrun=2026-12-22"]
            args += ["%s=%d" % item for item in case["args"].items()]
            for key in ("calls", "msgs"):
                if case[key]:
                    args.append("%s=%s" % (key, daily_list(case[key])))
            done = subprocess.run(args, capture_output=True, text=True, timeout=TOOL_TIMEOUT)
            if done.returncode != 0:
                raise AssertionError(done.stderr)
            cls.dirs.append(directory)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def pages(self):
        for number, case in enumerate(CASES):
            for base, series in (("TOVIK.", "calls"), ("TOVIM.", "msgs")):
                yield case, self.dirs[number], base, series

    def read(self, directory, name):
        with open(os.path.join(directory, name), "rb") as f:
            return f.read()

    def test_pages_are_well_formed_self_contained_and_hold_the_name_as_typed(self):
        for case, directory, base, _ in self.pages():
            with self.subTest(case["name"], page=base):
                page = self.read(directory, base + "HTM")
                self.assertLessEqual(len(page), PAGE_MAX)
                parser = parse_page(page)
                self.assertEqual(parser.errors, [])
                self.assertEqual(parser.stack, [], "elements left open")
                self.assertEqual(parser.doctype, "DOCTYPE html")
                self.assertEqual(parser.tags[0], "html")
                self.assertIn(("html", "lang", "en"), parser.attributes)
                self.assertIn({"charset": "utf-8"}, parser.meta)
                self.assertNotIn("script", parser.tags)
                for tag, name, value in parser.attributes:
                    self.assertNotIn(name, URL_ATTRIBUTES, "%s %s=%r" % (tag, name, value))
                self.assertNotIn("url(", parser.text["style"])
                self.assertNotIn("@import", parser.text["style"])

                # The page's own policy allows its one style element and nothing else.
                policies = [m["content"] for m in parser.meta
                            if m.get("http-equiv") == "Content-Security-Policy"]
                self.assertEqual(len(policies), 1)
                digest = hashlib.sha256(parser.text["style"].encode("utf-8")).digest()
                directives = dict(d.strip().split(" ", 1) for d in policies[0].split(";"))
                self.assertEqual(directives["default-src"], "'none'")
                self.assertEqual(directives["style-src"],
                                 "'sha256-%s'" % base64.b64encode(digest).decode())
                self.assertEqual(parser.tags.count("style"), 1)

                # The name shows as typed, in the title, the picture and the caption.
                title = "Calls per day" if base == "TOVIK." else "Daily messages"
                self.assertEqual(parser.text["title"],
                                 "%s for %s \u2013 Last column is 12/22/2026" % (title, self.NAME))
                self.assertIn("%s for %s " % (title, self.NAME), parser.text["pre"])
                self.assertIn(self.NAME, parser.text["caption"])
                self.assertNotIn(b"<b>", page)

                # The picture holds the ANSI screen's characters, line for line.
                screen = render_ansi(os.path.join(directory, base + "ANS"))
                self.assertEqual([line.rstrip() for line in parser.text["pre"].split("\n")],
                                 [line.rstrip() for line in screen.display[:LINES]])

    def test_the_table_holds_the_figures_of_the_days_drawn(self):
        days_shown = {0: 25, 1: 37, 2: 75}
        for case, directory, base, series in self.pages():
            with self.subTest(case["name"], page=base):
                parser = parse_page(self.read(directory, base + "HTM"))
                days = days_shown[case["args"]["days"]]
                daily = [0] * 80
                daily[80 - len(case[series]):] = case[series]
                self.assertEqual(parser.cells[0],
                                 ["Day", "Calls" if base == "TOVIK." else "Messages"])
                self.assertEqual(parser.cells[1:],
                                 [[str(k + 1), str(v)] for k, v in enumerate(daily[-days:])])

    def shot(self, directory, base, reduced_motion=True, virtual_ms=250, window=DESKTOP):
        png = os.path.join(directory, "%s%d-%d-%d.png" % (base, reduced_motion, virtual_ms,
                                                           window[0]))
        net_log = png + ".json"
        run_browser(os.path.join(directory, base + "HTM"), png, reduced_motion, virtual_ms,
                    net_log, window)
        self.assertEqual(page_requests(net_log), [], "the page asked for something")
        return Shot(png)

    def check_colors(self, shot, screen, where, line_height=18, exact=True):
        """Every cell in its ANSI colour (a glyph's strokes in their pure colour when exact);
        returns how many cells of each kind were seen."""
        seen = {"bar": 0, "goal": 0, "title": 0, "number": 0, "empty": 0}
        self.assertAlmostEqual(shot.cell_height, line_height * SCALE, delta=1)
        goal_rows = [y for y in range(2, 19) if "Goal:" in screen.display[y]]
        for y in range(LINES):
            for x in range(COLUMNS):
                char = screen.display[y][x]
                color, _ = ansi_color(screen, x, y)
                label = "%s %r at column %d line %d" % (where, char, x + 1, y + 1)
                if char == " ":
                    self.assertEqual(shot.pixel(shot.centre(x, y)), BLACK, label)
                    seen["empty"] += 1
                elif char == FULL_BLOCK:
                    self.assertEqual(shot.pixel(shot.centre(x, y)), color, label)
                    seen["goal" if y in goal_rows else "bar"] += 1
                else:
                    if exact:
                        self.assertEqual(shot.glyph_color(x, y), color, label)
                    else:
                        self.assertTrue(shot.shows_color(x, y, color), label)
                    if y == 0:
                        seen["title"] += 1
                    elif char.isdigit() and x < 4:
                        seen["number"] += 1
                    elif y in goal_rows and char == "-":
                        seen["goal"] += 1
        return seen

    def check_blocks_join(self, shot, screen, where):
        """Between the centres of neighbouring full blocks no pixel shows the background."""
        pairs = 0
        for y in range(2, 19):
            for x in range(COLUMNS):
                if screen.display[y][x] != FULL_BLOCK:
                    continue
                for nx, ny in ((x + 1, y), (x, y + 1)):
                    if nx >= COLUMNS or screen.display[ny][nx] != FULL_BLOCK:
                        continue
                    pairs += 1
                    # Half the weaker colour's brightness: well above black, below any blend.
                    least = min(sum(ansi_color(screen, x, y)[0]),
                                sum(ansi_color(screen, nx, ny)[0])) / 2
                    (x0, y0), (x1, y1) = shot.centre(x, y), shot.centre(nx, ny)
                    for px in range(x0, x1 + 1):
                        for py in range(y0, y1 + 1):
                            self.assertGreater(sum(shot.pixels[px, py]), least,
                                               "%s gap between (%d,%d) and (%d,%d) at %d,%d"
                                               % (where, x + 1, y + 1, nx + 1, ny + 1, px, py))
        return pairs

    def test_a_browser_shows_every_cell_in_its_ansi_color_with_joined_blocks(self):
        # At a phone's width the font is the window's width less the page's padding, over 46;
        # its lines are 1.125 of it, as 18 px are of 16.
        phone_line = (PHONE[0] - 32) / 46 * 1.125
        for window, line_height in ((DESKTOP, 18), (PHONE, phone_line)):
            exact = window == DESKTOP
            totals = {}
            for case, directory, base, _ in self.pages():
                with self.subTest(case["name"], page=base, width=window[0]):
                    screen = render_ansi(os.path.join(directory, base + "ANS"))
                    shot = self.shot(directory, base, window=window)
                    where = "%s %s at %d px" % (case["name"], base, window[0])
                    seen = self.check_colors(shot, screen, where, line_height, exact)
                    for kind, count in seen.items():
                        totals[kind] = totals.get(kind, 0) + count
                    totals["pairs"] = totals.get("pairs", 0) + self.check_blocks_join(
                        shot, screen, where)
            # Every kind of cell was looked at somewhere.
            for kind in ("bar", "goal", "title", "number", "empty", "pairs"):
                self.assertGreater(totals.get(kind, 0), 0, "%s at %d px" % (kind, window[0]))

    def test_at_a_phones_width_the_picture_fits_without_scrolling_sideways(self):
        case, directory = CASES[2], self.dirs[2]
        page = os.path.join(directory, "TOVIK.HTM")
        for window in (PHONE, DESKTOP):
            with self.subTest(width=window[0]):
                browser = DevTools(page, window).loaded("TOVIK.HTM")
                try:
                    scroll_width, inner_width, box = browser.evaluate(
                        "(() => { const pre = document.querySelector('pre');"
                        " const r = pre.getBoundingClientRect();"
                        " return [document.scrollingElement.scrollWidth, innerWidth,"
                        " [r.left, r.right, r.width, getComputedStyle(pre).fontSize]]; })()")
                finally:
                    browser.close()
                self.assertEqual(inner_width, window[0])
                self.assertLessEqual(scroll_width, inner_width, case["name"])
                left, right, width, font_size = box
                self.assertGreaterEqual(left, 0)
                self.assertLessEqual(right, inner_width)
                if window == DESKTOP:
                    self.assertEqual(font_size, "16px")  # no larger than it always was
                else:
                    self.assertLess(float(font_size[:-2]), 16)
                    self.assertGreater(width, inner_width * 0.8)  # as large as fits

    def test_at_a_phones_width_the_figures_of_the_days_and_their_date_are_readable(self):
        # The picture shrinks below 12 px there; the table of the figures then shows beneath
        # it, at the page's own size. On a wide window only screen readers meet it.
        directory = self.dirs[2]  # 75 days: the longest table
        page = os.path.join(directory, "TOVIK.HTM")
        for window in (PHONE, DESKTOP):
            with self.subTest(width=window[0]):
                browser = DevTools(page, window).loaded("TOVIK.HTM")
                try:
                    picture, caption, cells, hits, scroll_width = browser.evaluate(
                        "(() => { const size = e => parseFloat(getComputedStyle(e).fontSize);"
                        " const box = e => { const r = e.getBoundingClientRect();"
                        " return [r.left, r.right, r.width, r.height]; };"
                        " const cap = document.querySelector('caption');"
                        " const cells = [...document.querySelectorAll('tbody th, tbody td')];"
                        " const hits = [cap, cells[0], cells[cells.length - 1]].map(e => {"
                        " e.scrollIntoView(); const r = e.getBoundingClientRect();"
                        " const at = document.elementFromPoint(r.left + r.width / 2,"
                        " r.top + r.height / 2); return at === e || e.contains(at); });"
                        " return [size(document.querySelector('pre')),"
                        " [size(cap), box(cap), cap.textContent],"
                        " cells.map(e => [size(e), box(e)]), hits,"
                        " document.scrollingElement.scrollWidth]; })()")
                finally:
                    browser.close()
                size, (left, right, width, height), text = caption
                self.assertIn("Last column is 12/22/2026", text)
                self.assertEqual(len(cells), 150)  # day and figure of 75 days
                self.assertLessEqual(scroll_width, window[0])
                if window == PHONE:
                    self.assertLess(picture, 12)  # the graph itself stays scaled
                    for kind, (size, (left, right, width, height)) in [("caption", caption[:2])] + \
                            [("cell", cell) for cell in cells]:
                        self.assertGreaterEqual(size, 12, kind)
                        self.assertGreaterEqual(left, 0, kind)
                        self.assertLessEqual(right, window[0], kind)
                        self.assertGreater(height, size, kind)
                    self.assertEqual(hits, [True, True, True], "caption, first and last cell")
                else:
                    self.assertEqual(picture, 16)
                    self.assertEqual(hits, [False, False, False], "clipped away")

    def held_shot(self, page, reduced_motion, at_ms):
        """The page with every animation held at at_ms of its cycle, taken once the blinking
        cells' colour shows that moment; also what animations the page ran (each one's
        element blinking, its duration and its number of cycles)."""
        browser = DevTools(page, DESKTOP).loaded(os.path.basename(page))
        try:
            if reduced_motion:
                browser.call("Emulation.setEmulatedMedia", features=[
                    {"name": "prefers-reduced-motion", "value": "reduce"}])
            animations = browser.evaluate(
                "(() => { const all = document.getAnimations();"
                " all.forEach(a => { a.pause(); a.currentTime = %d; });"
                " return all.map(a => [a.effect.target.classList.contains('b'),"
                " a.effect.getComputedTiming().duration,"
                " String(a.effect.getComputedTiming().iterations)]); })()" % at_ms)
            hidden = bool(animations) and at_ms % 1000 >= 500
            shows = ("[...document.querySelectorAll('.b')].every(e =>"
                     " (getComputedStyle(e).color === 'rgba(0, 0, 0, 0)') === %s)"
                     % json.dumps(hidden))
            deadline = time.monotonic() + BROWSER_TIMEOUT
            while not browser.evaluate(shows):
                if time.monotonic() > deadline:
                    raise AssertionError("the blinking cells never showed the moment held")
            # Two frames later the state is on the screen, not only in the style.
            browser.call("Runtime.evaluate", awaitPromise=True, expression=(
                "new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)))"))
            png = os.path.join(os.path.dirname(page), "held-%d-%d.png" % (reduced_motion, at_ms))
            with open(png, "wb") as f:
                f.write(base64.b64decode(browser.call("Page.captureScreenshot",
                                                      format="png")["data"]))
            return Shot(png), animations
        finally:
            browser.close()

    def test_blinking_cells_blink_unless_less_motion_is_asked_for(self):
        case, directory = CASES[2], self.dirs[2]
        screen = render_ansi(os.path.join(directory, "TOVIK.ANS"))
        blinking = [(x, y) for y in range(LINES) for x in range(COLUMNS)
                    if screen.display[y][x] != " " and screen.blink[y][x]]
        steady = [(x, y) for y in range(LINES) for x in range(COLUMNS)
                  if screen.display[y][x] != " " and not screen.blink[y][x]]
        self.assertTrue(blinking and steady, case["name"])
        # A second's cycle, the glyphs of blinking cells hidden for its second half; none for
        # visitors who ask for less motion. Each moment is held, not waited for.
        page = os.path.join(directory, "TOVIK.HTM")
        for reduced, ms, hidden in ((False, 250, False), (False, 750, True), (True, 750, False)):
            with self.subTest(reduced_motion=reduced, ms=ms):
                shot, animations = self.held_shot(page, reduced, ms)
                if reduced:
                    self.assertEqual(animations, [])
                else:
                    self.assertTrue(animations)
                    self.assertEqual(animations, [[True, 1000, "Infinity"]] * len(animations))
                for x, y in blinking:
                    color, _ = ansi_color(screen, x, y)
                    self.assertEqual(shot.glyph_color(x, y), None if hidden else color,
                                     "blinking %r at column %d line %d"
                                     % (screen.display[y][x], x + 1, y + 1))
                for x, y in steady:
                    self.assertEqual(shot.glyph_color(x, y), ansi_color(screen, x, y)[0])


def normalised(totals):
    """Per-day differences of 80 running totals, leading zero slots first filled from the
    first non-zero one; slot 1 is 0."""
    first = next((i for i, v in enumerate(totals[:-1]) if v != 0), len(totals) - 1)
    filled = [totals[first]] * first + totals[first:]
    diffs = [0]
    for older, newer in zip(filled, filled[1:]):
        d = (newer - older) & 0xFFFFFFFF
        diffs.append(d - (1 << 32) if d >= 1 << 31 else d)
    return diffs


def saved_history(dat):
    calls = list(struct.unpack_from("<80i", dat, 6))
    messages = list(struct.unpack_from("<80i", dat, 326))
    return calls, messages, dat[662]


class TovikWritesPagesTest(unittest.TestCase):
    MAR5 = "2026-03-05 10:00:00"

    def bbs(self, *extra):
        s = Scratch(self)
        calls = ",".join(str(1000 + i * i) for i in range(80))
        msgs = ",".join(str(500 + 3 * i) for i in range(40))
        s.make("--sysinfo", 8000, "--users", 3, "--messages", "100,2,7", "--dat",
               "--calls-history", calls, "--messages-history", msgs, "--last-run", "2026-3-4",
               "--bbs-name", "Pages & <Co>", *extra)
        return s

    def tovik(self, s, *args, cwd=None):
        done = subprocess.run(bbs_fixture.faketime_command(self.MAR5, args), cwd=cwd or s.path,
                              env=bbs_fixture.environment(), capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=bbs_fixture.RUN_TIMEOUT)
        return done.returncode, done.stdout.decode("latin-1")

    def test_the_pages_figures_are_the_runs_normalised_history(self):
        for days_mode in (0, 1, 2):
            with self.subTest(days_mode=days_mode):
                s = self.bbs("--days-mode", days_mode)
                os.mkdir(s.file("www"))
                code, out = self.tovik(s, "--html", "WWW")
                self.assertEqual(code, 0, out)
                self.assertIn("Web pages\n  Writing TOVIK.HTM...   Written!\n"
                              "  Writing TOVIM.HTM...   Written!\n\n", out)
                calls, messages, mode = saved_history(s.read("TOVIK.DAT"))
                self.assertEqual(mode, days_mode)
                days = (25, 37, 75)[days_mode]
                for base, totals in (("TOVIK.", calls), ("TOVIM.", messages)):
                    parser = parse_page(s.read("www/" + base + "HTM"))
                    figures = [int(row[1]) for row in parser.cells[1:]]
                    self.assertEqual(figures, normalised(totals)[-days:], base)
                    self.assertIn(" for Pages & <Co> ", parser.text["title"])

    def test_pages_only_with_the_option_and_missing_ones_on_any_run(self):
        s = self.bbs("--pck-line", "BULL1.ASC BULLETIN.ASC", "--pck-line", "",
                     "--pck-line", "BULL2.ASC BULLETIN.ASC", "--file", "BULL1.ASC=one",
                     "--file", "BULL2.ASC=two")
        code, _ = self.tovik(s)
        self.assertEqual(code, 0)
        self.assertEqual([n for n in s.names() if n.endswith(".HTM")], [])
        # Nothing new: the screens, TOVIK.DAT and the pick list stay as they are, the exit
        # code still says so, and the pages that are missing are written.
        dat, bulletin = s.read("TOVIK.DAT"), s.read("BULLETIN.ASC")
        code, out = self.tovik(s, "--html", ".")
        self.assertEqual(code, 1, out)
        self.assertIn("No new information, no updates made.\n\nWeb pages\n"
                      "  Writing TOVIK.HTM...   Written!\n  Writing TOVIM.HTM...   Written!\n\n"
                      "TOVIK finished.\n", out)
        self.assertEqual((s.read("TOVIK.DAT"), s.read("BULLETIN.ASC")), (dat, bulletin))
        pages = {name: s.read(name) for name in ("TOVIK.HTM", "TOVIM.HTM")}
        # Only the missing ones: a page that is there is left alone.
        s.write("TOVIK.HTM", b"kept")
        s.remove("TOVIM.HTM")
        code, out = self.tovik(s, "--html", ".")
        self.assertEqual(code, 1, out)
        self.assertIn("Web pages\n  Writing TOVIM.HTM...   Written!\n\n", out)
        self.assertNotIn("TOVIK.HTM", out)
        self.assertEqual((s.read("TOVIK.HTM"), s.read("TOVIM.HTM")), (b"kept", pages["TOVIM.HTM"]))
        # None missing: nothing more than before.
        code, out = self.tovik(s, "--html", ".")
        self.assertEqual(code, 1, out)
        self.assertNotIn("Web pages", out)
        # A redraw writes both, the same pages the missing ones were.
        code, _ = self.tovik(s, "--html", ".", "FORCE")
        self.assertEqual(code, 0)
        self.assertEqual({name: s.read(name) for name in pages}, pages)
        self.assertEqual(s.read("BULLETIN.ASC"), b"two")  # that run turned the pick list

    def test_each_page_is_written_in_one_write_and_renamed_over_the_old_one(self):
        strace = shutil.which("strace")
        if strace is None:
            self.skipTest("strace is not installed (scripts/setup.sh installs it)")
        s = self.bbs()
        os.mkdir(s.file("www"))
        s.write("www/TOVIK.HTM", "old page")
        trace = s.file("trace")
        env = bbs_fixture.environment()
        # The sanitizer build's leak check cannot run under a tracer.
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
        done = subprocess.run([strace, "-f", "-qq", "-y", "-e",
                               "trace=openat,write,close,rename,renameat,renameat2,linkat",
                               "-o", trace, bbs_fixture.TOVIK, "--html", "www"],
                              cwd=s.path, env=env, capture_output=True,
                              stdin=subprocess.DEVNULL, timeout=bbs_fixture.RUN_TIMEOUT)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(trace) as f:
            calls = [line.split(None, 1)[1] for line in f]
        # Every step is taken in the web directory as held: its descriptor, shown by -y.
        www = "<%s>" % os.path.realpath(s.file("www"))
        for page in ("TOVIK.HTM", "TOVIM.HTM"):
            with self.subTest(page):
                # The temporary: opened under its hidden, marked name, or opened unnamed in
                # the directory and given that name just before the rename; a page that was
                # not there yet (TOVIM.HTM) is linked straight to its name.
                hidden = '".%s.tvk-' % page
                final = '"%s"' % page
                named = [i for i, c in enumerate(calls)
                         if c.startswith("openat(") and www + ", " + hidden in c]
                linked = [i for i, c in enumerate(calls)
                          if c.startswith("linkat(") and (www + ", " + hidden in c or
                                                          www + ", " + final in c)]
                self.assertEqual(len(named) + len(linked), 1, named + linked)
                if named:
                    start = named[0]
                    fd = calls[start].rsplit("= ", 1)[1].split("<", 1)[0].strip()
                    temporary = calls[start].split('"')[1]
                else:
                    fd = calls[linked[0]].split("/proc/self/fd/", 1)[1].split('"', 1)[0]
                    temporary = calls[linked[0]].split('"')[3]
                    start = next(i for i in range(linked[0], -1, -1)
                                 if calls[i].startswith("openat(") and "O_TMPFILE" in calls[i]
                                 and calls[i].rsplit("= ", 1)[1].split("<", 1)[0].strip() == fd)
                end = next(i for i in range(start, len(calls))
                           if calls[i].startswith("close(%s<" % fd))
                writes = [c for c in calls[start:end] if c.startswith("write(%s<" % fd)]
                size = len(s.read("www/" + page))
                self.assertEqual([w.rsplit("= ", 1)[1].strip() for w in writes], [str(size)])
                if temporary == page:
                    self.assertEqual(page, "TOVIM.HTM", "only a new page is linked to its name")
                    continue
                renamed = re.compile(r'renameat2?\(\d+%s, "%s", \d+%s, "%s"(, 0)?\) = 0' % (
                    re.escape(www), re.escape(temporary), re.escape(www), page))
                self.assertTrue(any(renamed.match(c) for c in calls), calls)

    def test_with_a_directory_option_the_web_directory_is_named_from_the_bbs(self):
        s = self.bbs()
        os.mkdir(s.file("Web"))
        elsewhere = tempfile.mkdtemp(prefix="tovik-e2e-cwd-")
        self.addCleanup(shutil.rmtree, elsewhere, True)
        code, out = self.tovik(s, "-C", s.path, "--html=web\\", cwd=elsewhere)
        self.assertEqual(code, 0, out)
        self.assertEqual(sorted(os.listdir(s.file("Web"))), ["TOVIK.HTM", "TOVIM.HTM"])
        self.assertEqual(os.listdir(elsewhere), [])

    def test_a_missing_web_directory_is_error_3_after_every_screen(self):
        s = self.bbs("--avatar", 1)
        dat = s.read("TOVIK.DAT")
        code, out = self.tovik(s, "--html", "NOWHERE")
        self.assertEqual(code, 3, out)
        self.assertTrue(out.endswith("  Writing TOVIK.HTM...   "
                                     "*** Error 3 (path not found) creating NOWHERE\\TOVIK.HTM\n"),
                        out)
        for ext in ("ASC", "ANS", "AVT"):
            for base in ("TOVIK.", "TOVIM."):
                self.assertIn(base + ext, s.names())
        # The run ended there: TOVIK.DAT is as it was, so the next run draws again.
        self.assertEqual(s.read("TOVIK.DAT"), dat)

    def test_a_missing_web_directory_is_error_3_on_a_run_with_nothing_new_too(self):
        s = self.bbs()
        self.assertEqual(self.tovik(s)[0], 0)
        dat = s.read("TOVIK.DAT")
        code, out = self.tovik(s, "--html", "NOWHERE")
        self.assertEqual(code, 3, out)
        self.assertTrue(out.endswith("  Writing TOVIK.HTM...   "
                                     "*** Error 3 (path not found) creating NOWHERE\\TOVIK.HTM\n"),
                        out)
        self.assertEqual(s.read("TOVIK.DAT"), dat)


if __name__ == "__main__":
    skipping_main.main()
