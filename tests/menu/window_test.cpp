/*
 * Drives the text-mode window, status line and list chooser functions against a scripted console
 * and checks the resulting screen cell by cell. A test builds a WindowSpec, draws or opens it on
 * screen_, and reads characters and colour attributes back; tests of the chooser first queue keys
 * on console_, which ChooseFromList then consumes. Where restoring matters, the screen is filled
 * with a pattern and copied beforehand, so that a cell not put back shows up as a difference.
 * Coordinates are 1-based on a screen of 80 columns and 25 rows, and a window's Width and Height
 * include its frame.
 */
#include "config/menu/window.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/terminal/console.h"
#include "tests/support/screen_rows.h"
#include "tests/support/scripted_console.h"

namespace tovik::test {
namespace {

// Resizing works both ways: a shorter string gains spaces and a longer one is cut. The default of
// 12 is the inner width of the windows that ListSpec makes.
std::string PadTo(std::string s, std::size_t width = 12) {
  s.resize(width, ' ');
  return s;
}

// The result has to be kept in a named variable when it goes into a WindowSpec, because the spec
// holds only a pointer to the vector.
std::vector<std::string> Numbered(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) {
    lines.push_back("Line " + std::to_string(i));
  }
  return lines;
}

// The order of the two members matters: screen_ is built from the address of console_, so console_
// must be declared first. Googletest makes a new fixture object for each test, so neither keys nor
// screen contents carry over between tests.
class WindowTest : public testing::Test {
 protected:
  // A list window: Left 10, Top 5, inner width 12, `visible` rows.
  WindowSpec ListSpec(const std::vector<std::string>& lines, int visible) {
    // The frame takes one row and one column on each side, so text lies in columns 11 to 22 and
    // list row r is screen row 5 + r. The spec points at the caller's lines, which must outlive
    // it.
    const WindowSpec window_spec{
        .Left = 10,
        .Top = 5,
        .Width = 14,
        .Height = visible + 2,
        .FrameColor = 2,
        .LineColor = 14,
        .WindowBackground = 1,
        .HighlightColor = 0,
        .HighlightBackground = 7,
        .LineCount = static_cast<int>(lines.size()),
        .Lines = &lines,
    };
    return window_spec;
  }

  ScriptedConsole console_;
  Console screen_{&console_};
};

// The codes are box-drawing characters of code page 437. With Top 2 both upper corners become
// T-pieces (194), which join a line running above; the neighbouring rows 1 and 3 show that no
// other nearby position gets them.
TEST_F(WindowTest, FrameSetIsJoinedExactlyAtTopTwo) {
  struct Case {
    uint8_t top;
    uint8_t top_left, top_right;
  };
  const Case cases[] = {{1, 218, 191}, {2, 194, 194}, {3, 218, 191}, {20, 218, 191}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.top));
    // The windows of successive cases overlap in rows, so each case starts on a new Console to
    // keep an earlier frame out of its checks.
    screen_ = Console(&console_);
    const WindowSpec window_spec{
        .Left = 5,
        .Top = c.top,
        .Width = 6,
        .Height = 4,
        .FrameColor = 12,
        .WindowBackground = 3,
    };
    DrawWindow(screen_, window_spec, 1);
    // The last row is Top + Height - 1, so a window at row 20 with height 4 ends at row 23.
    const int bottom = c.top + 3;
    EXPECT_EQ(CharAt(screen_, 5, c.top), c.top_left);
    EXPECT_EQ(ScreenText(screen_, 6, c.top, 4), std::string(4, '\xC4'));
    EXPECT_EQ(CharAt(screen_, 10, c.top), c.top_right);
    EXPECT_EQ(CharAt(screen_, 5, c.top + 1), 179);
    EXPECT_EQ(CharAt(screen_, 10, c.top + 2), 179);
    EXPECT_EQ(ScreenText(screen_, 5, bottom, 6), "\xC0\xC4\xC4\xC4\xC4\xD9");
    for (int x = 5; x <= 10; ++x) {
      EXPECT_EQ(AttrAt(screen_, x, c.top), Attr(12, 3));
    }
    EXPECT_EQ(AttrAt(screen_, 5, c.top + 1), Attr(12, 3));
    EXPECT_EQ(CharAt(screen_, 11, c.top), ' ');  // nothing right of the frame
  }
}

TEST_F(WindowTest, DrawWindowCutsAndPadsLinesAndStartsAtTheFirstLineGiven) {
  // With an inner width of 10, the first line needs five spaces of padding, the second has eleven
  // characters and loses its last one, and the third is cut well before its end.
  const std::vector<std::string> lines = {"short", "exactly-ten", "much longer than the box",
                                          "fourth"};
  const WindowSpec window_spec{
      .Left = 3,
      .Top = 4,
      .Width = 12,  // inner 10
      .Height = 5,  // 3 visible rows
      .FrameColor = 2,
      .LineColor = 14,
      .WindowBackground = 1,
      .LineCount = 4,
      .Lines = &lines,
  };
  // These colours differ from the window's and from those expected after drawing, so the attribute
  // checks cannot pass on leftover state.
  screen_.SetTextColor(9);
  screen_.SetBackground(5);
  DrawWindow(screen_, window_spec, 1);
  EXPECT_EQ(ScreenText(screen_, 3, 5, 12), "\xB3short     \xB3");
  // The literal is split because a hex escape takes in every hex digit that follows: joined, the
  // "e" of "exactly" would become part of \xB3. The row starting with "fourth" is split for the
  // same reason.
  EXPECT_EQ(ScreenText(screen_, 3, 6, 12),
            "\xB3"
            "exactly-te\xB3");
  EXPECT_EQ(ScreenText(screen_, 3, 7, 12), "\xB3much longe\xB3");
  EXPECT_EQ(AttrAt(screen_, 4, 5), Attr(14, 1));
  EXPECT_EQ(AttrAt(screen_, 13, 5), Attr(14, 1));  // padding in the line colours too
  EXPECT_EQ(AttrAt(screen_, 14, 5), Attr(2, 1));
  // Drawing does not bring back the caller's 9 on 5; it leaves the text attribute at 7 on 0.
  EXPECT_EQ(screen_.TextAttribute(), Attr(7, 0));

  DrawWindow(screen_, window_spec, 3);  // lines past LineCount are blank rows
  EXPECT_EQ(ScreenText(screen_, 3, 5, 12), "\xB3much longe\xB3");
  EXPECT_EQ(ScreenText(screen_, 3, 6, 12),
            "\xB3"
            "fourth    \xB3");
  EXPECT_EQ(ScreenText(screen_, 3, 7, 12), "\xB3          \xB3");
}

TEST_F(WindowTest, EmptyBoxOfHeightThreeShowsOneBlankRow) {
  const WindowSpec window_spec{
      .Left = 1,
      .Top = 1,
      .Width = 5,
      .Height = 3,
      .WindowBackground = 4,
  };
  // The pattern under the box proves that the blank row is really written and not just left as it
  // was.
  FillPattern(screen_);
  DrawWindow(screen_, window_spec, 1);
  EXPECT_EQ(ScreenText(screen_, 1, 1, 5), "\xDA\xC4\xC4\xC4\xBF");
  EXPECT_EQ(ScreenText(screen_, 1, 2, 5), "\xB3   \xB3");
  EXPECT_EQ(ScreenText(screen_, 1, 3, 5), "\xC0\xC4\xC4\xC4\xD9");
  EXPECT_EQ(AttrAt(screen_, 2, 2), Attr(7, 4));
}

// Both corners are inclusive, so columns 4 to 6 and rows 7 to 8 give six cells. The cell of column
// x and row y sits at index (y - 7) * 3 + (x - 4); column 5 of row 8, for example, is at index 4.
TEST_F(WindowTest, SaveAreaStoresCornersAndCellsRowByRow) {
  FillPattern(screen_);
  ScreenSave save;
  SaveArea(screen_, 4, 7, 6, 8, save);
  EXPECT_EQ(save.Left, 4);
  EXPECT_EQ(save.Top, 7);
  EXPECT_EQ(save.Right, 6);
  EXPECT_EQ(save.Bottom, 8);
  const std::vector<uint16_t> expected = {screen_.ReadCell(4, 7), screen_.ReadCell(5, 7),
                                          screen_.ReadCell(6, 7), screen_.ReadCell(4, 8),
                                          screen_.ReadCell(5, 8), screen_.ReadCell(6, 8)};
  EXPECT_EQ(save.Cells, expected);
}

TEST_F(WindowTest, CloseWindowRestoresTheScreenAndLeavesCursorAndColors) {
  FillPattern(screen_);
  const std::vector<uint16_t> before = ScreenCells(screen_);
  const WindowSpec window_spec{
      .Left = 20,
      .Top = 8,
      .Width = 41,
      .Height = 9,
      .WindowBackground = 1,
  };
  ScreenSave save;
  OpenWindow(screen_, window_spec, save);
  // Without this check the test would also pass if OpenWindow drew nothing at all.
  EXPECT_NE(ScreenCells(screen_), before);
  // Cursor and colours are changed after opening, so the later checks tell apart leaving them
  // alone from putting back the values they had when the window was opened.
  screen_.GotoXY(33, 17);
  screen_.SetTextColor(11);
  screen_.SetBackground(6);
  CloseWindow(screen_, save);
  EXPECT_EQ(ScreenCells(screen_), before);
  EXPECT_EQ(screen_.WhereX(), 33);
  EXPECT_EQ(screen_.WhereY(), 17);
  EXPECT_EQ(screen_.TextAttribute(), Attr(11, 6));
}

// The windows overlap: the outer one covers columns 5 to 34 and rows 5 to 14, the inner one
// columns 15 to 44 and rows 8 to 17. The inner save therefore contains part of the outer window,
// and putting it back last would leave those pieces on the screen.
TEST_F(WindowTest, NestedWindowsCloseInReverseOrder) {
  FillPattern(screen_);
  const std::vector<uint16_t> before = ScreenCells(screen_);
  WindowSpec outer{
      .Left = 5,
      .Top = 5,
      .Width = 30,
      .Height = 10,
  };
  WindowSpec inner = outer;
  inner.Left = 15;
  inner.Top = 8;
  inner.WindowBackground = 2;
  ScreenSave outer_save, inner_save;
  OpenWindow(screen_, outer, outer_save);
  const std::vector<uint16_t> with_outer = ScreenCells(screen_);
  OpenWindow(screen_, inner, inner_save);
  CloseWindow(screen_, inner_save);
  EXPECT_EQ(ScreenCells(screen_), with_outer);
  CloseWindow(screen_, outer_save);
  EXPECT_EQ(ScreenCells(screen_), before);
}

// After Enter in drop-down mode the list stays on the screen, so a caller that wants to remove it
// later needs the cells from under it. SaveUnder hands these out.
TEST_F(WindowTest, SaveUnderAlsoKeepsTheAreaUnderTheChooserOnly) {
  FillPattern(screen_);
  const std::vector<std::string> lines = Numbered(3);
  WindowSpec window_spec{
      .Left = 3,
      .Top = 2,
      .Width = 10,
      .Height = 5,
      .LineCount = 3,
      .Lines = &lines,
  };
  ScreenSave under_before;
  // The reference copy must be taken before the chooser draws. Its corners follow from the spec: 3
  // + 10 - 1 = 12 and 2 + 5 - 1 = 6.
  SaveArea(screen_, 3, 2, 12, 6, under_before);
  ScreenSave menu_area;
  // Keys are queued before the call, since ChooseFromList reads them itself and returns only when
  // one of them ends the list.
  console_.PushKeys({CHAR_ENTER});
  EXPECT_EQ(
      ChooseFromList(screen_, window_spec, {.Mode = ListMode::DROP_DOWN, .SaveUnder = &menu_area})
          .Chosen,
      1);
  EXPECT_EQ(menu_area.Cells, under_before.Cells);
  EXPECT_EQ(menu_area.Right, 12);
  EXPECT_EQ(menu_area.Bottom, 6);

  // Neither a window opened while the item runs nor a chooser without SaveUnder touches it.
  ScreenSave second;
  window_spec.Left = 40;
  OpenWindow(screen_, window_spec, second);
  console_.PushKeys({CHAR_ESC});
  ChooseFromList(screen_, window_spec, {.Mode = ListMode::DROP_DOWN});
  EXPECT_EQ(menu_area.Left, 3);
  EXPECT_EQ(menu_area.Cells, under_before.Cells);
}

// A window too large for the screen keeps its nominal geometry and loses whatever lies beyond
// column 80 or row 25; it is neither moved nor shrunk to fit.
TEST_F(WindowTest, WindowsReachingTheScreenEdgeAreCutAndNeverScroll) {
  FillPattern(screen_);
  const std::string row1 = ScreenRow(screen_, 1);
  const std::string row20 = ScreenRow(screen_, 20);
  WindowSpec window_spec{
      .Left = 70,
      .Top = 19,
      .Width = 20,   // would end at column 89
      .Height = 10,  // would end at row 28
  };
  const std::vector<std::string> lines = {"a line that is far too long for what is left"};
  window_spec.LineCount = 1;
  window_spec.Lines = &lines;
  ScreenSave save;
  OpenWindow(screen_, window_spec, save);
  EXPECT_EQ(ScreenRow(screen_, 1), row1);  // no scrolling
  EXPECT_EQ(CharAt(screen_, 70, 19), 218);
  // Text begins at column 71, so ten columns remain up to column 80 and the line is cut after "a
  // line tha".
  EXPECT_EQ(ScreenText(screen_, 71, 20, 10), "a line tha");
  EXPECT_EQ(ScreenText(screen_, 1, 20, 69), row20.substr(0, 69));  // nothing wrapped to column 1
  // The bottom frame would be on row 28, so row 25 is still an ordinary inside row with a side
  // frame.
  EXPECT_EQ(CharAt(screen_, 70, 25), 179);
  EXPECT_EQ(CharAt(screen_, 80, 25),
            ' ');  // the inside reaches the last cell; the right frame is cut
  CloseWindow(screen_, save);

  // A window whose bottom-right corner is the screen's last cell.
  FillPattern(screen_);
  // Here 71 + 10 - 1 = 80 and 20 + 6 - 1 = 25, so the frame's last corner falls on the cell where
  // ordinary console output would move on and scroll the screen.
  const std::vector<uint16_t> before = ScreenCells(screen_);
  window_spec.Left = 71;
  window_spec.Top = 20;
  window_spec.Width = 10;
  window_spec.Height = 6;
  ScreenSave corner;
  OpenWindow(screen_, window_spec, corner);
  EXPECT_EQ(CharAt(screen_, 80, 25), 217);
  // row1 dates from the first fill, so this comparison relies on FillPattern giving the same rows
  // each time.
  EXPECT_EQ(ScreenRow(screen_, 1), row1);
  CloseWindow(screen_, corner);
  EXPECT_EQ(ScreenCells(screen_), before);
}

TEST_F(WindowTest, HighlightAndPlainLine) {
  const std::vector<std::string> lines = Numbered(3);
  WindowSpec window_spec = ListSpec(lines, 3);
  HighlightLine(screen_, window_spec, 2, 3);
  EXPECT_EQ(ScreenText(screen_, 11, 8, 12), "Line 2      ");
  for (int x = 11; x <= 22; ++x) {
    EXPECT_EQ(AttrAt(screen_, x, 8), Attr(0, 7));
  }
  EXPECT_EQ(screen_.TextAttribute(), Attr(14, 1));  // the window's normal colours again
  PlainLine(screen_, window_spec, 2, 3);
  for (int x = 11; x <= 22; ++x) {
    EXPECT_EQ(AttrAt(screen_, x, 8), Attr(14, 1));
  }
  EXPECT_EQ(CharAt(screen_, 23, 8), ' ');  // never over the right frame
}

// Rows 3 to 5 of columns 5 to 8 are scrolled up and then down. The row that falls out is lost, so
// the second scroll brings a blank row in at the top and not the original row 3.
TEST_F(WindowTest, ScrollAreaMovesOneRowAndRestoresCursorAndWindow) {
  FillPattern(screen_);
  const std::string r3 = ScreenText(screen_, 5, 3, 4), r4 = ScreenText(screen_, 5, 4, 4),
                    r5 = ScreenText(screen_, 5, 5, 4);
  // Columns 1 to 4 and 9 to 12 flank the scrolled area on row 4 and must not move with it.
  const std::string outside = ScreenText(screen_, 1, 4, 4) + ScreenText(screen_, 9, 4, 4);
  screen_.GotoXY(60, 20);
  screen_.SetTextColor(3);
  screen_.SetBackground(2);
  ScrollAreaUp(screen_, 5, 3, 8, 5);
  EXPECT_EQ(ScreenText(screen_, 5, 3, 4), r4);
  EXPECT_EQ(ScreenText(screen_, 5, 4, 4), r5);
  EXPECT_EQ(ScreenText(screen_, 5, 5, 4), "    ");
  // The row that comes free takes the current colours, here 3 on 2.
  EXPECT_EQ(AttrAt(screen_, 5, 5), Attr(3, 2));
  EXPECT_EQ(ScreenText(screen_, 1, 4, 4) + ScreenText(screen_, 9, 4, 4), outside);
  EXPECT_EQ(screen_.WhereX(), 60);
  EXPECT_EQ(screen_.WhereY(), 20);
  ScrollAreaDown(screen_, 5, 3, 8, 5);
  EXPECT_EQ(ScreenText(screen_, 5, 3, 4), "    ");
  EXPECT_EQ(ScreenText(screen_, 5, 4, 4), r4);
  EXPECT_EQ(ScreenText(screen_, 5, 5, 4), r5);
  // The whole screen is the console's window again.
  screen_.GotoXY(80, 25);
  EXPECT_EQ(screen_.WhereX(), 80);
  EXPECT_EQ(screen_.WhereY(), 25);
  (void)r3;
}

// The status text fills columns 2 to 41 of row 25. ShowStatus is given only a text colour; the
// background is the one currently set on the screen.
TEST_F(WindowTest, ShowStatusWritesFortyColumnsInMenuTextColor) {
  FillPattern(screen_);
  screen_.SetBackground(0);
  ShowStatus(screen_, "Set up colors", 14);
  // The text has 13 characters, so 27 spaces complete the forty columns and wipe out what a longer
  // message left there.
  EXPECT_EQ(ScreenText(screen_, 2, 25, 40), "Set up colors" + std::string(27, ' '));
  EXPECT_EQ(AttrAt(screen_, 2, 25), Attr(14, 0));
  EXPECT_EQ(AttrAt(screen_, 41, 25), Attr(14, 0));
  // Column 42 is the first one past the status text; its cell is read before the overlong message
  // so that any spill would change it.
  const uint16_t beyond = screen_.ReadCell(42, 25);
  ShowStatus(screen_, std::string(50, 'x'), 14);
  EXPECT_EQ(ScreenText(screen_, 2, 25, 40), std::string(40, 'x'));
  EXPECT_EQ(screen_.ReadCell(42, 25), beyond);
}

// Paging over 20 lines with 5 visible rows; each case runs in menu mode so that the window
// stays drawn after Enter and the page can be checked.
TEST_F(WindowTest, ChooserMovesAndPagesKeepingThePageFull) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    int line;  // highlighted and returned
    int first_shown;
  };
  std::vector<int> to_12_on_row_3;
  for (int i = 0; i < 13; ++i) {
    to_12_on_row_3.insert(to_12_on_row_3.end(), {0, SCAN_DOWN});
  }
  to_12_on_row_3.insert(to_12_on_row_3.end(), {0, SCAN_UP, 0, SCAN_UP});
  const auto with = [&](std::vector<int> tail) {
    std::vector<int> keys = to_12_on_row_3;
    keys.insert(keys.end(), tail.begin(), tail.end());
    return keys;
  };
  const Case cases[] = {
      {"start", {}, 1, 1},
      {"up on line 1", {0, SCAN_UP}, 1, 1},
      {"down within the page", {0, SCAN_DOWN, 0, SCAN_DOWN}, 3, 1},
      {"down past the page scrolls",
       {0, SCAN_DOWN, 0, SCAN_DOWN, 0, SCAN_DOWN, 0, SCAN_DOWN, 0, SCAN_DOWN, 0, SCAN_DOWN},
       7,
       3},
      {"line 12 on row 3", with({}), 12, 10},
      {"pgup from line 12 row 3", with({0, SCAN_PGUP}), 8, 8},
      {"then pgdn stays on the page", with({0, SCAN_PGUP, 0, SCAN_PGDN}), 12, 8},
      {"second pgdn pages", with({0, SCAN_PGUP, 0, SCAN_PGDN, 0, SCAN_PGDN}), 16, 12},
      {"pgdn stops at the last line",
       with({0, SCAN_PGUP, 0, SCAN_PGDN, 0, SCAN_PGDN, 0, SCAN_PGDN, 0, SCAN_PGDN}), 20, 16},
      {"pgup near the top", {0, SCAN_DOWN, 0, SCAN_DOWN, 0, SCAN_PGUP}, 1, 1},
      {"pgup twice from 12", with({0, SCAN_PGUP, 0, SCAN_PGUP}), 4, 4},
      {"pgup from the page's top line", with({0, SCAN_PGUP, 0, SCAN_PGUP, 0, SCAN_PGUP}), 1, 1},
      {"up at the page top scrolls", with({0, SCAN_PGUP, 0, SCAN_UP}), 7, 7},
      {"other keys ignored", {'x', 0, 71, 0, 59, 8, 32}, 1, 1},
  };
  const std::vector<std::string> lines = Numbered(20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_ = Console(&console_);
    const WindowSpec window_spec = ListSpec(lines, 5);
    for (int k : c.keys) {
      console_.PushKeys({k});
    }
    // Enter ends each case on the highlighted line, so Chosen and Line must agree.
    console_.PushKeys({CHAR_ENTER});
    const ListResult result =
        ChooseFromList(screen_, window_spec, {.Mode = ListMode::DROP_DOWN, .StartLine = 1});
    EXPECT_EQ(result.Chosen, c.line);
    EXPECT_EQ(result.Line, c.line);
    for (int row = 1; row <= 5; ++row) {
      const int line = c.first_shown + row - 1;
      SCOPED_TRACE(row);
      EXPECT_EQ(ScreenText(screen_, 11, 5 + row, 12), PadTo("Line " + std::to_string(line)));
      // Checking the first and last inner column shows that the highlight covers the full width,
      // padding included.
      const uint8_t want = line == c.line ? Attr(0, 7) : Attr(14, 1);
      EXPECT_EQ(AttrAt(screen_, 11, 5 + row), want);
      EXPECT_EQ(AttrAt(screen_, 22, 5 + row), want);
    }
    EXPECT_EQ(console_.PendingKeys(), 0u);
  }
}

TEST_F(WindowTest, ChooserLeavingRestoresOrKeepsTheWindow) {
  // The three ways of leaving without a choice are told apart by the other fields: step is -1 or 1
  // for Left or Right, hot_key holds the letter, and with Esc both stay 0. Only a list ended by
  // Enter in drop-down mode stays on the screen.
  struct Case {
    const char* name;
    bool menu_mode;
    std::vector<int> keys;
    uint16_t result;
    int8_t step;
    char hot_key;  // the letter whose Alt key left the list
    bool restored;
  };
  constexpr int ALT_B = SCAN_ALT_LETTER['B' - 'A'];
  // In the cases with an ignored key, that key comes before Down and Enter. Had it ended the list,
  // the result would not be 2 and keys would be left over for the next case.
  const Case cases[] = {
      {"esc", false, {0, SCAN_DOWN, CHAR_ESC}, 0, 0, 0, true},
      {"enter outside menu mode", false, {0, SCAN_DOWN, CHAR_ENTER}, 2, 0, 0, true},
      {"left and right ignored outside menu mode",
       false,
       {0, SCAN_LEFT, 0, SCAN_RIGHT, 0, SCAN_DOWN, CHAR_ENTER},
       2,
       0,
       0,
       true},
      {"alt with a letter ignored outside menu mode",
       false,
       {0, ALT_B, 0, SCAN_DOWN, CHAR_ENTER},
       2,
       0,
       0,
       true},
      {"esc in menu mode", true, {0, SCAN_DOWN, CHAR_ESC}, 0, 0, 0, true},
      {"enter in menu mode", true, {0, SCAN_DOWN, CHAR_ENTER}, 2, 0, 0, false},
      {"left in menu mode", true, {0, SCAN_DOWN, 0, SCAN_LEFT}, 0, -1, 0, true},
      {"right in menu mode", true, {0, SCAN_RIGHT}, 0, 1, 0, true},
      {"alt with a letter in menu mode", true, {0, SCAN_DOWN, 0, ALT_B}, 0, 0, 'B', true},
      {"alt with a digit ignored in menu mode",
       true,
       {0, 120, 0, SCAN_DOWN, CHAR_ENTER},  // 120: Alt+1
       2,
       0,
       0,
       false},
  };
  const std::vector<std::string> lines = Numbered(4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    screen_ = Console(&console_);
    FillPattern(screen_);
    const std::vector<uint16_t> before = ScreenCells(screen_);
    for (int k : c.keys) {
      console_.PushKeys({k});
    }
    WindowSpec window_spec = ListSpec(lines, 4);
    const ListResult result = ChooseFromList(
        screen_, window_spec,
        {.Mode = c.menu_mode ? ListMode::DROP_DOWN : ListMode::PLAIN, .StartLine = 1});
    EXPECT_EQ(result.Chosen, c.result);
    EXPECT_EQ(result.Step, c.step);
    EXPECT_EQ(result.HotKey, c.hot_key);
    if (c.restored) {
      EXPECT_EQ(ScreenCells(screen_), before);
    } else {
      EXPECT_EQ(ScreenText(screen_, 11, 7, 12), PadTo("Line 2"));
      EXPECT_EQ(AttrAt(screen_, 11, 7), Attr(0, 7));
    }
    if (c.menu_mode) {
      EXPECT_EQ(result.Line, c.result == 0 && c.step == 1 ? 1 : 2);
    }
    // Text colour 7, the background still the window's.
    EXPECT_EQ(screen_.TextAttribute(), Attr(7, 1));
  }
}

// Help texts run parallel to the lines, one for each, and follow the highlight.
TEST_F(WindowTest, MenuModeStartsOnDropDownItemAndShowsItsHelp) {
  FillPattern(screen_);
  const std::vector<std::string> lines = Numbered(3);
  const std::vector<std::string> helps = {"help one", "help two", "help three"};
  WindowSpec window_spec = ListSpec(lines, 3);
  console_.PushKeys({0, SCAN_UP, CHAR_ENTER});
  // Up from line 3 goes to line 2, whose help the status line shows when Enter comes.
  const ListOptions options{
      .Mode = ListMode::DROP_DOWN, .StartLine = 3, .HelpTexts = &helps, .HelpColor = 13};
  EXPECT_EQ(ChooseFromList(screen_, window_spec, options).Chosen, 2);
  EXPECT_EQ(ScreenText(screen_, 2, 25, 40), PadTo("help two", 40));
  // The status line gets the help colour on the window's background 1, as that is the background
  // set while the list runs.
  EXPECT_EQ(AttrAt(screen_, 2, 25), Attr(13, 1));
  // The line left by Up is plain again, in the line colour, not the help's.
  EXPECT_EQ(AttrAt(screen_, 11, 8), Attr(14, 1));
}

// No key is queued: with no lines to choose from, the chooser has to return without waiting for
// input and without drawing its frame.
TEST_F(WindowTest, ChooserOverAnEmptyListGivesZeroAndLeavesTheScreen) {
  FillPattern(screen_);
  const std::vector<uint16_t> before = ScreenCells(screen_);
  const WindowSpec window_spec{
      .Left = 5,
      .Top = 5,
      .Width = 10,
      .Height = 5,
  };
  EXPECT_EQ(ChooseFromList(screen_, window_spec).Chosen, 0);
  EXPECT_EQ(ScreenCells(screen_), before);
  EXPECT_EQ(console_.PendingKeys(), 0u);
}

// Long random key sequences (every extended key, every character) never leave the window,
// never crash, and Esc always restores the screen.
TEST_F(WindowTest, RandomKeysStayInsideTheWindow) {
  // The fixed seed gives the same sequence on every run, so a failing round can be repeated. Plain
  // remainders are used because the standard fixes the output of mt19937 but not that of its
  // distributions.
  std::mt19937 rng(12345);
  const std::vector<std::string> lines = Numbered(37);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    screen_ = Console(&console_);
    FillPattern(screen_);
    const std::vector<uint16_t> before = ScreenCells(screen_);
    const bool menu_mode = round % 2 == 1;
    // StartLine ranges from 0 to 255 while the list has 37 lines, so many rounds begin with a line
    // that does not exist and the chooser has to bring it into range.
    const ListOptions options{.Mode = menu_mode ? ListMode::DROP_DOWN : ListMode::PLAIN,
                              .StartLine = static_cast<uint16_t>(rng() % 256)};
    const int visible = 1 + static_cast<int>(rng() % 12);
    WindowSpec window_spec = ListSpec(lines, visible);
    for (int k = 0; k < 400; ++k) {
      const int pick = static_cast<int>(rng() % 10);
      if (pick < 6) {
        // Left, Right and Alt with a letter are not among these keys, since in drop-down mode they
        // would leave the list before the final Esc.
        const int scans[] = {SCAN_UP, SCAN_DOWN, SCAN_PGUP, SCAN_PGDN, 71, 79, 82, 83};
        console_.PushKeys({0, scans[rng() % 8]});
      } else {
        int ch = static_cast<int>(rng() % 256);
        // A 0 would turn the following code into an extended key, and Enter or Esc would end the
        // list early, so all three are replaced by a harmless letter.
        if (ch == 0 || ch == CHAR_ENTER || ch == CHAR_ESC) {
          ch = 'q';
        }
        console_.PushKeys({ch});
      }
    }
    console_.PushKeys({CHAR_ESC});
    const ListResult result = ChooseFromList(screen_, window_spec, options);
    EXPECT_EQ(result.Chosen, 0);
    EXPECT_EQ(ScreenCells(screen_), before);
    if (menu_mode) {
      EXPECT_GE(result.Line, 1);
      EXPECT_LE(result.Line, 37);
    }
  }
}

}  // namespace
}  // namespace tovik::test
