/*
 * Draws on a Console joined to a scripted backend and checks the result from both ends: the
 * console's own cells, cursor and attribute, and what the backend has been handed. Drawing changes
 * the console's cells at once; the shown cells and the cursor shape are compared at the backend
 * after a Present or a ReadKey. Each fixture test starts with a fresh pair, but the rows of a case
 * table run on the same pair and inherit its state. Positions are 1-based, column first, and a
 * cell is the attribute byte above the character byte.
 */
#include "platform/terminal/console.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/support/screen_rows.h"
#include "tests/support/scripted_console.h"

namespace tovik::test {
namespace {

class ConsoleTest : public testing::Test {
 protected:
  // Must stay above screen_: members are built in this order and destroyed in reverse, so the
  // backend outlives the console that is given its address.
  ScriptedConsole console_;
  Console screen_{&console_};
};

std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST_F(ConsoleTest, StartsBlankInAttributeSevenWithTheWholeScreenAsWindow) {
  // 0x0720 is attribute 0x07 in the high byte and a space, 0x20, in the low byte.
  EXPECT_EQ(screen_.ReadCell(1, 1), 0x0720);
  EXPECT_EQ(screen_.ReadCell(80, 25), 0x0720);
  EXPECT_EQ(screen_.TextAttribute(), 0x07);
  EXPECT_EQ(screen_.WhereX(), 1);
  EXPECT_EQ(screen_.WhereY(), 1);
  EXPECT_EQ(screen_.VideoMode(), 3);
  EXPECT_EQ(screen_.CurrentCursorShape(), CursorShape::NORMAL);
}

// Row y of the screen on a terminal of the given rows, with and without a spare row: 0 is
// left out.
TEST_F(ConsoleTest, ATerminalOneRowShortLeavesOutTheSpareRowAlone) {
  struct Case {
    int spare, terminal_rows, y, row, cursor_row;
  };
  // With spare row 24 on 24 terminal rows, screen row 24 is left out and row 25 moves up to
  // terminal row 24. A cursor always needs a place, so on the left-out row it maps to 24 instead
  // of 0. With 25 or more terminal rows the spare row changes nothing.
  const Case cases[] = {
      {0, 25, 24, 24, 24},  {0, 25, 25, 25, 25}, {24, 25, 24, 24, 24}, {24, 25, 25, 25, 25},
      {24, 50, 25, 25, 25}, {24, 24, 1, 1, 1},   {24, 24, 23, 23, 23}, {24, 24, 24, 0, 24},
      {24, 24, 25, 24, 24}, {2, 24, 1, 1, 1},    {2, 24, 2, 0, 2},     {2, 24, 3, 2, 2},
      {2, 24, 25, 24, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("spare " + std::to_string(c.spare) + ", " + std::to_string(c.terminal_rows) +
                 " rows, row " + std::to_string(c.y));
    screen_.SetSpareRow(c.spare);
    EXPECT_EQ(screen_.SpareRow(), c.spare);
    EXPECT_EQ(console_.Rows().SpareRow, c.spare) << "the backend is told";
    EXPECT_EQ(screen_.Rows().TerminalRow(c.y, c.terminal_rows), c.row);
    EXPECT_EQ(screen_.Rows().TerminalCursorRow(c.y, c.terminal_rows), c.cursor_row);
  }
}

TEST_F(ConsoleTest, TwentyFourRowsDoOnlyWithASpareRow) {
  struct Case {
    int spare, columns, rows;
    bool shows;
  };
  const Case cases[] = {
      {0, 80, 25, true},   {0, 80, 24, false},  {0, 79, 25, false},  {24, 80, 24, true},
      {24, 80, 23, false}, {24, 79, 24, false}, {24, 132, 60, true}, {26, 80, 24, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("spare " + std::to_string(c.spare) + ", " + std::to_string(c.columns) + " x " +
                 std::to_string(c.rows));
    screen_.SetSpareRow(c.spare);
    EXPECT_EQ(screen_.Rows().ShowsScreen(c.columns, c.rows), c.shows);
    // Goes by SpareRow() rather than c.spare because the last case names row 26, which the screen
    // does not have, and 80 x 24 is still refused there.
    EXPECT_EQ(screen_.Rows().MinimumRows(), screen_.SpareRow() != 0 ? 24 : 25);
    EXPECT_EQ(console_.Rows().MinimumRows(), screen_.Rows().MinimumRows());
  }
  // Shares the backend that the loop has just given spare rows, so a setting carried over from
  // there would show up here.
  const Console fresh(&console_);
  EXPECT_EQ(fresh.SpareRow(), 0);  // a new start names none
}

TEST(ConsoleVideoMode, ComesFromTheBackend) {
  ScriptedConsole mono(7);
  const Console console(&mono);
  EXPECT_EQ(console.VideoMode(), 7);
}

TEST_F(ConsoleTest, ColorsAndBlinkingInTheAttributeByte) {
  struct Case {
    const char* name;
    int text;
    int background;
    uint8_t attribute;
  };
  // Text colours from 16 up set the blink bit: 20 is 16 + 4, so 0x80 for blinking, 0x10 for
  // background 1 and 4 for red give 0x94. Text is clamped to 0..31 and background to 0..7, so 99
  // on 2 becomes 31 on 2, which is 0xAF.
  const Case cases[] = {
      {"white on black", 15, 0, 0x0F},       {"blue on grey", 1, 7, 0x71},
      {"blinking red on blue", 20, 1, 0x94}, {"blinking bright white", 31, 4, 0xCF},
      {"text colour clamped", 99, 2, 0xAF},  {"negative clamped", -5, -3, 0x00},
      {"background clamped", 14, 12, 0x7E},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.SetTextColor(c.text);
    screen_.SetBackground(c.background);
    EXPECT_EQ(screen_.TextAttribute(), c.attribute);
    screen_.WriteText("x");
    // The cursor already stands one past the x. The cases together write only a few characters on
    // row 1, so stepping back one column never crosses a row.
    EXPECT_EQ(screen_.ReadCell(screen_.WhereX() - 1, screen_.WhereY()) >> 8, c.attribute);
  }
}

TEST_F(ConsoleTest, SettingOneColorKeepsTheOther) {
  screen_.SetBackground(3);
  screen_.SetTextColor(16 + 2);
  screen_.SetBackground(5);
  // Blinking goes with the text colour: the new background leaves it set, 0x80 + 0x50 + 2, and the
  // plain text colour 4 below clears it, giving 0x54.
  EXPECT_EQ(screen_.TextAttribute(), 0xD2);
  screen_.SetTextColor(4);
  EXPECT_EQ(screen_.TextAttribute(), 0x54);
}

TEST_F(ConsoleTest, WritingAdvancesAndWrapsAtColumnEighty) {
  screen_.GotoXY(78, 3);
  screen_.WriteText("abcde");
  EXPECT_EQ(ScreenText(screen_, 78, 3, 3), "abc");
  EXPECT_EQ(ScreenText(screen_, 1, 4, 3), "de ");
  EXPECT_EQ(screen_.WhereX(), 3);
  EXPECT_EQ(screen_.WhereY(), 4);
}

TEST_F(ConsoleTest, EveryByteIsAGlyph) {
  // The length is passed because the literal holds a zero byte, where a plain C string would end.
  // Carriage return, line feed and bell each take a cell and move the cursor by one, hence column
  // 6.
  screen_.WriteText(std::string("\r\n\a\0\xDB", 5));
  EXPECT_EQ(ScreenText(screen_, 1, 1, 5), std::string("\r\n\a\0\xDB", 5));
  EXPECT_EQ(screen_.WhereX(), 6);
}

TEST_F(ConsoleTest, WritingTheLastCellScrollsTheScreen) {
  screen_.GotoXY(1, 1);
  screen_.WriteText("top");
  screen_.GotoXY(1, 25);
  screen_.WriteText("bottom");
  // Set before the Z so that the row scrolled in, 0x17, can be told from the older blanks in 0x07.
  screen_.SetBackground(1);
  screen_.GotoXY(80, 25);
  screen_.WriteText("Z");
  EXPECT_EQ(ScreenRow(screen_, 1), Blanks(80)) << "row 1 scrolled off";
  EXPECT_EQ(ScreenText(screen_, 1, 24, 7), "bottom ");
  EXPECT_EQ(CharAt(screen_, 80, 24), 'Z');
  EXPECT_EQ(ScreenRow(screen_, 25), Blanks(80));
  EXPECT_EQ(AttrAt(screen_, 1, 25), 0x17) << "the new row is blank in the current colours";
  EXPECT_EQ(screen_.WhereX(), 1);
  EXPECT_EQ(screen_.WhereY(), 25);
}

TEST_F(ConsoleTest, WritingTheNextToLastCellDoesNotScroll) {
  screen_.WriteText("top");
  screen_.GotoXY(79, 25);
  // Filling the last cell is what scrolls; a cursor merely resting on it at column 80 does not.
  screen_.WriteText("Y");
  EXPECT_EQ(ScreenText(screen_, 1, 1, 3), "top");
  EXPECT_EQ(screen_.WhereX(), 80);
  EXPECT_EQ(screen_.WhereY(), 25);
}

TEST_F(ConsoleTest, AWindowWrapsAndScrollsInsideItself) {
  // One more dot would fill the last cell and scroll the whole screen before the window is set.
  screen_.WriteText(std::string(SCREEN_WIDTH * SCREEN_HEIGHT - 1, '.'));  // all but the last cell
  screen_.SetWindow(11, 6, 15, 7);                                        // 5 x 2
  EXPECT_EQ(screen_.WhereX(), 1);
  EXPECT_EQ(screen_.WhereY(), 1);
  screen_.WriteText("abcdefghij");  // fills both rows; the last cell scrolls
  // The letters fill the window as abcde over fghij, and the j in its last cell moves fghij up and
  // blanks the lower row. Columns 10 and 16 lie just outside, so their dots show that nothing
  // spilled sideways.
  EXPECT_EQ(ScreenText(screen_, 10, 6, 7), ".fghij.");
  EXPECT_EQ(ScreenText(screen_, 10, 7, 7), ".     .");
  EXPECT_EQ(ScreenText(screen_, 10, 5, 7), ".......");
  EXPECT_EQ(ScreenText(screen_, 10, 8, 7), ".......");
  EXPECT_EQ(screen_.WhereX(), 1);
  EXPECT_EQ(screen_.WhereY(), 2);
}

TEST_F(ConsoleTest, CursorPositionsAreRelativeToTheWindowAndClamped) {
  screen_.SetWindow(10, 5, 30, 9);
  struct Case {
    const char* name;
    int x, y;
    int where_x, where_y;
  };
  // The window is 21 columns by 5 rows, so 22, 6 ends at 21, 5. The extreme values need clamping
  // before the window's offset is added, as INT_MAX plus an offset would overflow.
  const Case cases[] = {
      {"inside", 3, 2, 3, 2},
      {"right edge", 21, 5, 21, 5},
      {"past the right", 22, 6, 21, 5},
      {"zero", 0, 0, 1, 1},
      {"huge", INT_MAX, INT_MAX, 21, 5},
      {"most negative", INT_MIN, INT_MIN, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.GotoXY(c.x, c.y);
    EXPECT_EQ(screen_.WhereX(), c.where_x);
    EXPECT_EQ(screen_.WhereY(), c.where_y);
  }
  screen_.GotoXY(2, 3);
  screen_.WriteText("W");
  // Window column 2 from left edge 10 is screen column 11, and row 3 from top edge 5 is screen row
  // 7.
  EXPECT_EQ(CharAt(screen_, 11, 7), 'W');
}

TEST_F(ConsoleTest, SetWindowClampsItsRectangle) {
  struct Case {
    const char* name;
    int left, top, right, bottom;
    ConsoleWindow window;
  };
  // Each edge is brought onto the screen, and a right or bottom edge before its opposite is raised
  // to it. The reversed case thus shrinks to the single cell 50, 20.
  const Case cases[] = {
      {"whole screen", 1, 1, 80, 25, {1, 1, 80, 25}},
      {"beyond the screen", -4, 0, 200, 99, {1, 1, 80, 25}},
      {"reversed", 50, 20, 10, 3, {50, 20, 50, 20}},
      {"extremes", INT_MAX, INT_MIN, INT_MIN, INT_MAX, {80, 1, 80, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.SetWindow(c.left, c.top, c.right, c.bottom);
    const ConsoleWindow w = screen_.CurrentWindow();
    EXPECT_EQ(w.Left, c.window.Left);
    EXPECT_EQ(w.Top, c.window.Top);
    EXPECT_EQ(w.Right, c.window.Right);
    EXPECT_EQ(w.Bottom, c.window.Bottom);
    // In the one-cell window both letters land in the last cell, so each of them wraps and
    // scrolls.
    screen_.WriteText("ok");  // never out of the array
  }
}

TEST_F(ConsoleTest, ClearScreenClearsTheWindowInTheCurrentColors) {
  screen_.WriteText(std::string(80 * 3, '#'));
  screen_.SetWindow(5, 2, 8, 3);
  screen_.SetTextColor(14);
  screen_.SetBackground(4);
  // Moves the cursor away from the window's corner, so that finding it at 1, 1 afterwards shows
  // that clearing sent it home.
  screen_.GotoXY(3, 2);
  screen_.ClearScreen();
  EXPECT_EQ(ScreenText(screen_, 4, 1, 6), "######");
  EXPECT_EQ(ScreenText(screen_, 4, 2, 6), "#    #");
  EXPECT_EQ(ScreenText(screen_, 4, 3, 6), "#    #");
  EXPECT_EQ(AttrAt(screen_, 5, 2), 0x4E);
  EXPECT_EQ(AttrAt(screen_, 8, 3), 0x4E);
  EXPECT_EQ(AttrAt(screen_, 4, 2), 0x07);
  EXPECT_EQ(screen_.WhereX(), 1);
  EXPECT_EQ(screen_.WhereY(), 1);
}

// Fills rows 1..5 with their digit and returns what the rows 1..5, columns 1..6 hold.
std::string Rows1To5(const Console& console) {
  std::string all;
  for (int y = 1; y <= 5; ++y) {
    all += ScreenText(console, 1, y, 6) + "|";
  }
  return all;
}

TEST_F(ConsoleTest, DeleteAndInsertLineWorkInsideTheWindow) {
  struct Case {
    const char* name;
    bool insert;
    int cursor_row;  // within the window, rows 2..4 columns 2..5
    const char* rows;
  };
  // Deleting at window row 1 lifts screen rows 3 and 4 by one within columns 2..5 and blanks row
  // 4. Inserting pushes rows down, and the window's bottom row is lost. Columns 1 and 6 keep their
  // digits throughout, as in 233332.
  const Case cases[] = {
      {"delete first row", false, 1, "111111|233332|344443|4    4|555555|"},
      {"delete last row", false, 3, "111111|222222|333333|4    4|555555|"},
      {"insert first row", true, 1, "111111|2    2|322223|433334|555555|"},
      {"insert middle row", true, 2, "111111|222222|3    3|433334|555555|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GotoXY counts from the window's corner, so the small window of the previous case has to go
    // before the rows are filled again.
    screen_.SetWindow(1, 1, 80, 25);
    screen_.SetBackground(0);
    for (int y = 1; y <= 5; ++y) {
      screen_.GotoXY(1, y);
      screen_.WriteText(std::string(6, static_cast<char>('0' + y)));
    }
    screen_.SetWindow(2, 2, 5, 4);
    screen_.SetBackground(2);
    screen_.GotoXY(3, c.cursor_row);
    if (c.insert) {
      screen_.InsertLine();
    } else {
      screen_.DeleteLine();
    }
    EXPECT_EQ(Rows1To5(screen_), c.rows);
    EXPECT_EQ(screen_.WhereX(), 3) << "the cursor stays";
    EXPECT_EQ(screen_.WhereY(), c.cursor_row);
  }
  // These two checks rest on the last case in the table, which inserted its blank line at window
  // row 2, screen row 3. A case added after it would change what they see.
  EXPECT_EQ(AttrAt(screen_, 2, 3), 0x27) << "the blank row takes the current colours";
  EXPECT_EQ(AttrAt(screen_, 1, 3), 0x07);
}

TEST_F(ConsoleTest, DirectCellsAreAbsoluteAndOffScreenIsHarmless) {
  screen_.SetWindow(20, 10, 30, 12);
  screen_.WriteCell(1, 1, 0x1E41);
  screen_.WriteCell(80, 25, 0x4FDB);
  EXPECT_EQ(screen_.ReadCell(1, 1), 0x1E41);
  EXPECT_EQ(screen_.ReadCell(80, 25), 0x4FDB);
  EXPECT_EQ(screen_.WhereX(), 1) << "direct writes leave the cursor";
  const int off[][2] = {{0, 1}, {81, 1}, {1, 0}, {1, 26}, {INT_MIN, INT_MAX}};
  for (const auto& p : off) {
    screen_.WriteCell(p[0], p[1], 0xFFFF);
    // Reading off the screen gives 0, which differs from the 0x0720 of a blank cell.
    EXPECT_EQ(screen_.ReadCell(p[0], p[1]), 0);
  }
  // In an array of 80 cells a row, column 81 of row 1 would fall on column 1 of row 2, so these
  // edge cells would show a stray write.
  EXPECT_EQ(screen_.ReadCell(80, 1), 0x0720);
  EXPECT_EQ(screen_.ReadCell(1, 2), 0x0720);
}

TEST_F(ConsoleTest, ReadScreenCharReadsAtTheCursor) {
  screen_.WriteCell(12, 7, 0x07B3);
  screen_.SetWindow(10, 5, 20, 10);
  screen_.GotoXY(3, 3);
  // Window position 3, 3 is screen cell 12, 7; only the character byte comes back, without the
  // attribute 0x07.
  EXPECT_EQ(screen_.ReadScreenChar(), 0xB3);
  screen_.GotoXY(1, 1);
  EXPECT_EQ(screen_.ReadScreenChar(), ' ');
}

TEST_F(ConsoleTest, CursorShapes) {
  struct Case {
    const char* name;
    int start, end;
    CursorShape shape;
  };
  // The start line alone does not decide: 6 to 7 is an underline, yet 7 to 12 is a block. Bit 0x20
  // in the start hides the cursor whatever the lines are.
  const Case cases[] = {
      {"colour underline", 6, 7, CursorShape::NORMAL},
      {"mono underline", 11, 12, CursorShape::NORMAL},
      {"colour half block", 3, 7, CursorShape::BLOCK},
      {"mono half block", 7, 12, CursorShape::BLOCK},
      {"hidden", 0x20, 0, CursorShape::HIDDEN},
      {"hidden with lines", 0x26, 7, CursorShape::HIDDEN},
      {"full block", 0, 7, CursorShape::BLOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_.SetCursorShape(c.start, c.end);
    EXPECT_EQ(screen_.CurrentCursorShape(), c.shape);
    screen_.Present();
    EXPECT_EQ(console_.Shape(), c.shape);
  }
}

TEST_F(ConsoleTest, ReadKeyDeliversExtendedKeysInTwoHalves) {
  // The 0 and the 72 are one extended key: the zero announces it and the next read gives its scan
  // code.
  console_.PushKeys({'a', 0, 72, 13, 27});
  EXPECT_EQ(screen_.ReadKey(), 'a');
  EXPECT_EQ(screen_.ReadKey(), 0);
  EXPECT_TRUE(screen_.KeyPressed()) << "the scan code waits";
  EXPECT_EQ(screen_.ReadKey(), 72);
  EXPECT_EQ(screen_.ReadKey(), 13);
  EXPECT_TRUE(screen_.KeyPressed());
  EXPECT_EQ(screen_.ReadKey(), 27);
  EXPECT_FALSE(screen_.KeyPressed());
  EXPECT_EQ(console_.PendingKeys(), 0u);
}

TEST_F(ConsoleTest, RunningOutOfKeysFailsTheTestInsteadOfHanging) {
  static bool thrown = false;  // the statement below may use statics only
  // Two things are required: a recorded failure containing the quoted words, and an exception that
  // leaves ReadKey, so that a test with too few keys ends. The exception is caught inside the
  // statement to let the check finish.
  EXPECT_NONFATAL_FAILURE(
      {
        try {
          screen_.ReadKey();
        } catch (const KeysExhausted&) {
          thrown = true;
        }
      },
      "scripted keys ran out");
  EXPECT_TRUE(thrown);
}

TEST_F(ConsoleTest, ReadKeyPresentsOnlyTheChangedRuns) {
  // One key for each ReadKey below; their values do not matter, since it is the presenting before
  // each wait that is measured.
  console_.PushKeys({13, 13, 13});
  screen_.GotoXY(5, 3);
  screen_.SetTextColor(14);
  screen_.WriteText("hello");
  screen_.WriteCell(70, 3, 0x1F58);
  screen_.ReadKey();
  EXPECT_EQ(console_.PresentCount(), 1);
  // Five cells of hello and the single one at column 70 make 6 cells in 2 runs; the untouched
  // blanks between them are not sent.
  EXPECT_EQ(console_.CellsPresented(), 6);
  EXPECT_EQ(console_.RunsPresented(), 2);
  EXPECT_EQ(console_.ShownCell(5, 3), 0x0E68);
  EXPECT_EQ(console_.ShownCell(70, 3), 0x1F58);
  EXPECT_EQ(console_.CursorX(), 10);
  EXPECT_EQ(console_.CursorY(), 3);

  screen_.ReadKey();
  EXPECT_EQ(console_.CellsPresented(), 6) << "nothing changed, nothing handed over";

  screen_.GotoXY(5, 3);
  screen_.WriteText("help!");  // "hel" is unchanged
  screen_.ReadKey();
  // The count is cumulative: p over l and ! over o add 2 to the earlier 6.
  EXPECT_EQ(console_.CellsPresented(), 8);
  EXPECT_EQ(console_.ShownCell(9, 3), 0x0E21);
}

TEST_F(ConsoleTest, ThePresentedScreenMatchesTheCellsAfterScrolling) {
  // The 60 pieces come to 2180 characters, so the 2000-cell screen scrolls three times and ends
  // with 20 characters on row 25. Colours change with every piece, so a misplaced row would differ
  // in attributes too.
  for (int i = 0; i < 60; ++i) {
    screen_.SetTextColor(i % 32);
    screen_.SetBackground(i % 8);
    screen_.WriteText("line " + std::to_string(i) + std::string(static_cast<std::size_t>(i), '*'));
  }
  screen_.Present();
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      // Asserts rather than expects, so one shifted row stops at the first wrong cell instead of
      // reporting hundreds.
      ASSERT_EQ(console_.ShownCell(x, y), screen_.ReadCell(x, y));
    }
  }
}

TEST(ConsoleWithoutBackend, NeverWaits) {
  Console console;
  console.WriteText("abc");
  console.SetSpareRow(24);
  console.Present();
  EXPECT_FALSE(console.KeyPressed());
  // With no backend to wait on, ReadKey returns 27, the Esc code, at once, even though KeyPressed
  // reports no key.
  EXPECT_EQ(console.ReadKey(), 27);
  EXPECT_EQ(ScreenText(console, 1, 1, 3), "abc");
}

}  // namespace
}  // namespace tovik::test
