"""The menu toolkit on the real terminal backend: tests/tools/menu_demo in a pseudo-terminal,
read through a terminal emulator. Keys are sent one step at a time, each after the screen
shows the result of the last, as a person would type them (the menu drops keys typed ahead
while a procedure runs)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pty_terminal import Terminal  # noqa: E402
import skipping_main  # noqa: E402

BUILD_DIR = os.environ.get("TOVIK_BUILD_DIR", "")
DEMO = os.path.join(BUILD_DIR, "tests", "menu_demo")


class MenuDemoTest(unittest.TestCase):
    def setUp(self):
        if not BUILD_DIR:
            self.skipTest("TOVIK_BUILD_DIR is not set")
        self.assertTrue(os.path.exists(DEMO), "menu_demo not built: " + DEMO)
        self.work = tempfile.TemporaryDirectory()
        self.report = os.path.join(self.work.name, "report")
        self.term = Terminal([DEMO, "--report", self.report], cwd=self.work.name)

    def tearDown(self):
        self.term.close()
        self.work.cleanup()

    def reported(self):
        try:
            with open(self.report) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_reported(self, line):
        self.term.wait_until(lambda: line in self.reported(), 5, "report line %r" % line)

    def row(self, y):
        return self.term.screen_text()[y - 1]

    def wait_row(self, y, start, text):
        self.term.wait_until(lambda: self.row(y)[start - 1:start - 1 + len(text)] == text, 5,
                             "row %d column %d to show %r" % (y, start, text))

    def test_menus_prompts_and_list_on_a_real_terminal(self):
        t = self.term
        # At start the first entry's command (About) has run: its window waits for a key.
        t.wait_for("Menu demo")
        self.assertEqual(self.row(1)[:22], " About   Edit   Quit  ")
        self.assertEqual(self.row(2), "\u2500" * 80)
        self.assertEqual(self.row(24), "\u2500" * 80)
        self.assertEqual(self.row(25)[:31], " A window that waits for a key ")
        self.assertEqual(self.row(25)[69:], " menu demo ")  # ends in column 79
        self.assertEqual(t.cell(25, 9).char, "\u250c")
        self.assertEqual((t.cell(25, 9).fg, t.cell(25, 9).bg), ("green", "blue"))
        self.assertEqual(t.cell(2, 1).fg, "white")  # hot key
        self.assertEqual(t.cell(3, 1).fg, "brown")  # yellow text (brown, bright)
        self.assertEqual(t.cell(1, 3).fg, "blue")  # the painter's colour

        # The key closes the window; then the bar highlights its first title.
        t.send("x")
        self.wait_row(10, 25, "::::::::::")  # the window's cells are back
        self.wait_reported("about")
        t.wait_until(lambda: t.cell(3, 1).bg == "white", 5, "About highlighted")
        self.assertEqual(t.cell(3, 1).fg, "black")  # black on gray
        self.assertEqual(t.cell(10, 1).bg, "black")

        # The Edit drop-down hangs from the rule, with joined corners, on its first item.
        t.send("e")
        t.wait_for("Count")
        self.assertEqual(self.row(2)[7:16], "\u2500\u252c\u2500\u2500\u2500\u2500\u2500\u252c\u2500")
        self.assertEqual(self.row(3)[8:15], "\u2502Name \u2502")
        self.assertEqual(self.row(6)[8:15], "\u2514\u2500\u2500\u2500\u2500\u2500\u2518")
        self.assertEqual((t.cell(10, 3).fg, t.cell(10, 3).bg), ("black", "white"))
        self.assertEqual(t.cell(10, 4).bg, "black")
        self.assertIn("Edit the name", self.row(25))

        # Name: a text prompt. The field shows the fill character after the text.
        t.send_key("enter")
        t.wait_for("Name:")
        self.assertEqual(self.row(9)[9:29], "\u2502Name: Ann" + "\u2592" * 9 + "\u2502")
        t.wait_until(lambda: t.cursor()[:2] == (20, 9), 5, "the cursor after the text")
        for _ in range(3):
            t.send_key("backspace")
        t.send("Bob")
        self.wait_row(9, 17, "Bob\u2592")
        t.send_key("enter")
        self.wait_reported("name Bob")
        # The prompt is gone and the drop-down is open again on Name.
        self.wait_row(9, 10, "..........")
        t.wait_for("Count")
        self.assertEqual(t.cell(10, 3).bg, "white")

        # Count: a number prompt; "$1f" is hexadecimal.
        t.send_key("down")
        t.wait_until(lambda: t.cell(10, 4).bg == "white", 5, "Count highlighted")
        t.send_key("enter")
        t.wait_for("Count:")
        t.send_key("backspace")
        t.send("$1f")
        self.wait_row(9, 18, "$1f")
        t.send_key("enter")
        self.wait_reported("count 31")

        # Pick: a list of 12 in 4 rows; five steps down scroll it to entries 3 to 6.
        t.wait_until(lambda: t.cell(10, 4).bg == "white", 5, "the drop-down again")
        t.send_key("down")
        t.wait_until(lambda: t.cell(10, 5).bg == "white", 5, "Pick highlighted")
        t.send_key("enter")
        t.wait_for("Entry 1")
        for _ in range(5):
            t.send_key("down")
        self.wait_row(10, 41, "Entry 6     ")
        self.assertEqual([self.row(y)[40:52] for y in range(7, 11)],
                         ["Entry 3     ", "Entry 4     ", "Entry 5     ", "Entry 6     "])
        self.assertEqual(t.cell(41, 10).bg, "white")
        self.assertEqual(t.cell(41, 9).bg, "blue")
        t.send_key("enter")
        self.wait_reported("pick 6")

        # Right from the open drop-down onto a command: highlighted, waiting, drop-down gone.
        t.wait_until(lambda: t.cell(10, 5).bg == "white", 5, "the drop-down again")
        t.send_key("right")
        t.wait_until(lambda: t.cell(17, 1).bg == "white", 5, "Quit highlighted")
        self.wait_row(3, 9, ".......")
        # Left moves back onto Edit, whose drop-down opens at once, still on Pick.
        t.send_key("left")
        t.wait_for("Count")
        t.wait_until(lambda: t.cell(10, 5).bg == "white", 5, "Pick highlighted on reopening")

        # Esc closes the drop-down; Esc on the bar is Quit's hot key.
        t.send_key("esc")
        self.wait_row(3, 9, ".......")
        t.send_key("esc")
        self.assertEqual(t.wait_exit(5), 0)
        self.assertEqual(self.reported()[-2:], ["quit", "end"])


if __name__ == "__main__":
    skipping_main.main()
