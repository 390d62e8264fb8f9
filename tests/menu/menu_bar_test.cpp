#include "config/menu/menu_bar.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config/menu/line_editor.h"
#include "config/menu/window.h"
#include "platform/terminal/console.h"
#include "tests/support/screen_rows.h"
#include "tests/support/scripted_console.h"

namespace tovik::test {
namespace {

// The configuration program's colours: blue painting, gray rules, yellow text, white hot
// keys, black on gray for the highlight.
constexpr uint8_t PAINT = 1, FRAME = 7, TEXT = 14, HOT = 15, HI_BG = 7, HI = 0;
constexpr MenuColors COLORS = {.PainterColor = PAINT,
                               .FrameColor = FRAME,
                               .MenuTextColor = TEXT,
                               .HotKeyColor = HOT,
                               .HighlightBackground = HI_BG,
                               .HighlightColor = HI};

// Keys as a person types them, each one only after the program has shown the result of the
// last: a key is released to the console when the program waits, so keys typed ahead are not
// waiting when the menu discards what is waiting after a procedure. Keys that a procedure
// pushes with PushKeys are waiting at once.
class PacedConsole : public ScriptedConsole {
 public:
  void Type(const std::vector<int>& codes) {
    for (std::size_t i = 0; i < codes.size(); ++i) {
      if (codes[i] == 0 && i + 1 < codes.size()) {
        later_.push_back({0, codes[++i]});
      } else {
        later_.push_back({codes[i], -1});
      }
    }
  }
  std::size_t Unread() const { return later_.size() + PendingKeys(); }
  // The screen as shown at each wait for a key, in order.
  const std::vector<std::vector<uint16_t>>& Waits() const { return waits_; }

  PcKey WaitKey() override {
    std::vector<uint16_t> shown;
    for (int y = 1; y <= SCREEN_HEIGHT; ++y) {
      for (int x = 1; x <= SCREEN_WIDTH; ++x) {
        shown.push_back(ShownCell(x, y));
      }
    }
    waits_.push_back(std::move(shown));
    if (PendingKeys() == 0 && !later_.empty()) {
      const std::pair<int, int> key = later_.front();
      later_.pop_front();
      if (key.second < 0) {
        PushKeys({key.first});
      } else {
        PushKeys({key.first, key.second});
      }
    }
    return ScriptedConsole::WaitKey();
  }

 private:
  std::deque<std::pair<int, int>> later_;
  std::vector<std::vector<uint16_t>> waits_;
};

class MenuBarTest : public testing::Test {
 protected:
  // The procedures of the entries, which note in log_ what ran.
  MenuProc Log(char c) {
    return [this, c] { log_ += c; };
  }
  MenuProc Quit() {
    return [this] {
      log_ += 'Q';
      menus_.QuitRequested = true;
    };
  }
  MenuProc TypeDuringProcedure() {
    return [this] {
      log_ += 'T';
      console_.PushKeys({'q', 0, SCAN_LEFT});
    };
  }
  // Notes the cells (9..24, 3) when it runs.
  MenuProc SeeUnderDropDown() {
    return [this] {
      log_ += 'S';
      for (int x = 9; x <= 24; ++x) {
        cells_seen_.push_back(screen_.ReadCell(x, 3));
      }
    };
  }
  // Changes the background under where the Colors drop-down hangs.
  MenuProc ChangeBackground() {
    return [this] {
      log_ += 'G';
      screen_.GotoXY(10, 3);
      screen_.SetTextColor(12);
      screen_.WriteText("##");
    };
  }
  MenuProc Painter() {
    return [this] {
      for (int y = 3; y <= 23; ++y) {
        screen_.GotoXY(1, y);
        screen_.WriteText(std::string(80, static_cast<char>('a' + y % 26)));
      }
    };
  }
  MenuProc EditPrompt() {
    return [this] { PromptText(menus_.Editors(), "Name:", "xyz", 10, 8, 10, 14, 4); };
  }

  void Run() { RunMenus(menus_, COLORS); }

  // About | BBS (1 item) | Colors (3 items) | Days (2 items) | Quit
  void BuildProgramLikeMenu() {
    AddMenuCommand(menus_, "About", "TOVIK Configuration", Log('A'));
    AddMenuItem(menus_, "BBS", "BBS Name", "Set up the BBS", "Enter the name of your BBS",
                Log('B'));
    AddMenuItem(menus_, "Colors", "Graph", "Set up colors", "Color for bars in graph", Log('C'));
    AddMenuItem(menus_, "Colors", "Goal line", "unused", "Color for the goal line", Log('D'));
    AddMenuItem(menus_, "Colors", "Numbers", "unused", "Color for numbers", Log('E'));
    AddMenuItem(menus_, "Days", "25 days", "Set number of days", "Set graph to 25 days", Log('D'));
    AddMenuItem(menus_, "Days", "37 days", "", "Set graph to 37 days", Log('E'));
    AddMenuCommand(menus_, "Quit", "Exit to DOS", Quit());
  }

  // A fresh program-like menu driven by keys: the procedures it ran, the entry highlighted at
  // the last key, and every key read.
  void RunProgramLikeMenu(const std::vector<int>& keys, const std::string& log, int highlighted) {
    screen_ = Console(&console_);
    menus_ = MenuScreen(screen_);
    log_.clear();
    BuildProgramLikeMenu();
    console_.Type(keys);
    Run();
    EXPECT_EQ(log_, log);
    EXPECT_EQ(HighlightedEntry(), highlighted);
    EXPECT_EQ(console_.Unread(), 0u);
  }

  // The entry highlighted when the last key was read (title columns of BuildProgramLikeMenu).
  int HighlightedEntry() const {
    const int columns[] = {2, 10, 16, 25, 32};
    int found = 0;
    for (int i = 0; i < 5; ++i) {
      if (console_.ShownAttr(columns[i], 1) == Attr(HI, HI_BG)) {
        EXPECT_EQ(found, 0) << "two titles highlighted";
        found = i + 1;
      }
    }
    return found;
  }

  PacedConsole console_;
  Console screen_{&console_};
  MenuScreen menus_{screen_};
  std::string log_;
  std::vector<uint16_t> cells_seen_;
};

TEST_F(MenuBarTest, EmptyBarShowsTheCenterTitleAndReturnsAtOnce) {
  Run();  // no keys: reading one would fail the test
  EXPECT_EQ(ScreenRow(screen_, 1), std::string(32, ' ') + "Top Center Info" + std::string(33, ' '));
  EXPECT_EQ(AttrAt(screen_, 33, 1), Attr(TEXT, 0));
  EXPECT_EQ(ScreenRow(screen_, 2), std::string(80, '\xC4'));
  EXPECT_EQ(AttrAt(screen_, 1, 2), Attr(FRAME, 0));
  for (int y = 3; y <= 23; ++y) {
    SCOPED_TRACE(y);
    EXPECT_EQ(ScreenRow(screen_, y), std::string(80, '\xB1'));
    EXPECT_EQ(AttrRow(screen_, y), std::string(80, '1'));
  }
  EXPECT_EQ(ScreenRow(screen_, 24), std::string(80, '\xC4'));
  EXPECT_EQ(ScreenText(screen_, 1, 25, 79), std::string(61, ' ') + " Bottom Right Info");
  EXPECT_EQ(AttrAt(screen_, 79, 25), Attr(TEXT, 0));
  EXPECT_EQ(ScreenRow(screen_, 1).size(), 80u);
  EXPECT_EQ(screen_.CurrentCursorShape(), CursorShape::HIDDEN);
  EXPECT_EQ(menus_.EditFillChar, '\xB1');
}

// The editors an item's procedure opens fill the empty columns of their fields with 177, the
// menu screen's fill; before the menus start it hands a blank.
TEST_F(MenuBarTest, EditorsInsideTheMenusFillTheirFieldsWithTheMediumShade) {
  EXPECT_EQ(menus_.Editors().FillChar, ' ');
  AddMenuCommand(menus_, "About", "", Log('A'));
  AddMenuItem(menus_, "Edit", "Prompt", "", "", EditPrompt());
  AddMenuCommand(menus_, "Quit", "", Quit());
  // Waits: the bar, the drop-down, the prompt, the drop-down again, the bar again.
  console_.Type({'e', CHAR_ENTER, CHAR_ESC, CHAR_ESC, CHAR_ESC});
  Run();
  EXPECT_EQ(log_, "AQ");
  ASSERT_EQ(console_.Waits().size(), 5u);
  // The prompt at (10, 8): "Name: " from column 11, the field of 10 from column 17.
  std::string field;
  for (int x = 17; x <= 26; ++x) {
    field.push_back(
        static_cast<char>(console_.Waits()[2][static_cast<std::size_t>(8 * SCREEN_WIDTH + x - 1)]));
  }
  EXPECT_EQ(field, "xyz" + std::string(7, '\xB1'));
  EXPECT_EQ(menus_.Editors().FillChar, '\xB1');
}

TEST_F(MenuBarTest, ScreenLayoutTitlesAndStatusLine) {
  BuildProgramLikeMenu();
  SetStatusRightText(menus_, std::string(34, 'r') + "R");  // 35 characters
  console_.Type({CHAR_ESC});
  Run();
  EXPECT_EQ(log_, "AQ");  // the first command once, then Esc = the last entry's hot key

  // As shown while the bar waited for its key.
  EXPECT_EQ(console_.ShownText(1, 1, 45), " About   BBS   Colors   Days   Quit          ");
  std::string attrs;
  for (int x = 1; x <= 38; ++x) {
    const uint8_t a = console_.ShownAttr(x, 1);
    attrs.push_back(a == Attr(HOT, 0)      ? 'H'
                    : a == Attr(TEXT, 0)   ? 'T'
                    : a == Attr(HI, HI_BG) ? 'h'
                                           : '?');
  }
  // The first title is highlighted (both its letters); the blank before it is in the text
  // colour.
  EXPECT_EQ(attrs, "ThhhhhTTTHTTTTTHTTTTTTTTHTTTTTTHTTTTTT");
  EXPECT_EQ(console_.ShownAttr(1, 1), Attr(TEXT, 0));
  EXPECT_EQ(console_.ShownText(1, 24, 80), std::string(80, '\xC4'));
  EXPECT_EQ(console_.ShownText(2, 25, 40), "TOVIK Configuration" + std::string(21, ' '));
  EXPECT_EQ(console_.ShownText(42, 25, 3), "   ");
  EXPECT_EQ(console_.ShownText(45, 25, 35), std::string(34, 'r') + "R");
  EXPECT_EQ(console_.ShownAttr(45, 25), Attr(TEXT, 0));

  // Afterwards the screen is cleared and the cursor an underline again.
  EXPECT_EQ(ScreenRow(screen_, 1), std::string(80, ' '));
  EXPECT_EQ(ScreenRow(screen_, 25), std::string(80, ' '));
  EXPECT_EQ(screen_.CurrentCursorShape(), CursorShape::NORMAL);
}

TEST_F(MenuBarTest, StatusRightTextEndsInColumn79AndNeverWrites80) {
  struct Case {
    std::size_t length;
    int first_column;
  };
  for (const Case& c : {Case{35, 45}, Case{38, 42}, Case{79, 1}, Case{80, 1}}) {
    SCOPED_TRACE(c.length);
    screen_ = Console(&console_);
    menus_ = MenuScreen(screen_);
    SetStatusRightText(menus_, std::string(c.length, 'x'));
    screen_.WriteCell(80, 25, 0x4E41);  // survives ClearScreen only if it is written again
    Run();
    const std::string row = ScreenRow(screen_, 25);
    EXPECT_EQ(row.find('x'), static_cast<std::size_t>(c.first_column - 1));
    EXPECT_EQ(row[78], 'x');
    EXPECT_NE(row[79], 'x');
    EXPECT_EQ(ScreenRow(screen_, 1),
              std::string(32, ' ') + "Top Center Info" + std::string(33, ' '));
  }
}

TEST_F(MenuBarTest, HotKeysLeftRightAndWrapping) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // ends with the key read while `highlighted` is the current entry
    std::string log;
    int highlighted;
  };
  const Case cases[] = {
      {"starts on the first entry", {CHAR_ESC}, "AQ", 1},
      {"right", {0, SCAN_RIGHT, CHAR_ESC}, "AQ", 2},
      {"left on the first wraps to the last", {0, SCAN_LEFT, CHAR_ESC}, "AQ", 5},
      {"right on the last wraps to the first", {0, SCAN_LEFT, 0, SCAN_RIGHT, CHAR_ESC}, "AQ", 1},
      {"other extended keys ignored", {0, SCAN_UP, 0, SCAN_DOWN, 0, 59, CHAR_ESC}, "AQ", 1},
      {"lower-case hot key of a command", {'a', CHAR_ESC}, "AAQ", 1},
      {"upper-case hot key of a command", {'A', CHAR_ESC}, "AAQ", 1},
      {"unknown letter ignored", {'z', '1', CHAR_ESC}, "AQ", 1},
      {"hot key opens a drop-down", {'c', CHAR_ENTER, CHAR_ESC, CHAR_ESC}, "ACQ", 3},
      {"enter on a command runs it", {CHAR_ENTER, CHAR_ESC}, "AAQ", 1},
      {"enter on a drop-down opens it",
       {0, SCAN_RIGHT, CHAR_ENTER, CHAR_ENTER, CHAR_ESC, CHAR_ESC},
       "ABQ",
       2},
      {"quit by its hot key", {'q'}, "AQ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunProgramLikeMenu(c.keys, c.log, c.highlighted);
  }
}

TEST_F(MenuBarTest, TwoEntriesWithOneHotKeyTheLaterWins) {
  AddMenuCommand(menus_, "About", "", Log('A'));
  AddMenuCommand(menus_, "Bravo", "", Log('B'));
  AddMenuCommand(menus_, "bingo", "", Log('C'));  // also B
  AddMenuCommand(menus_, "Quit", "", Quit());
  console_.Type({'b', 'B', CHAR_ESC});
  Run();
  EXPECT_EQ(log_, "ACCQ");
  EXPECT_EQ(ScreenRow(screen_, 1), std::string(80, ' '));
}

TEST_F(MenuBarTest, DropDownHangsFromTheRuleAndStaysOpenAfterAnItem) {
  BuildProgramLikeMenu();
  // Colors, down to Goal line, Enter runs it; the drop-down opens again on Goal line.
  console_.Type({'c', 0, SCAN_DOWN, CHAR_ENTER, CHAR_ESC, CHAR_ESC});
  Run();
  EXPECT_EQ(log_, "ADQ");
  // Waits: 'c' on the bar, Down, Enter, Esc in the reopened drop-down, Esc on the bar.
  ASSERT_EQ(console_.Waits().size(), 5u);
  const std::vector<uint16_t>& open = console_.Waits()[3];
  const auto shown = [&open](int x, int y, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      const int cell = (y - 1) * SCREEN_WIDTH + x - 1 + i;
      text.push_back(static_cast<char>(open[static_cast<std::size_t>(cell)]));
    }
    return text;
  };
  const auto attr = [&open](int x, int y) {
    return static_cast<uint8_t>(open[static_cast<std::size_t>((y - 1) * SCREEN_WIDTH + x - 1)] >>
                                8);
  };
  // Colors' title is in column 16, so its drop-down's left frame is in column 15; the top
  // edge on the rule has joined corners, the width is the longest item (9) + 2.
  EXPECT_EQ(shown(14, 2, 13), "\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4");
  EXPECT_EQ(shown(14, 3, 13), "\xB1\xB3Graph    \xB3\xB1");
  EXPECT_EQ(shown(14, 4, 13), "\xB1\xB3Goal line\xB3\xB1");
  EXPECT_EQ(shown(14, 5, 13), "\xB1\xB3Numbers  \xB3\xB1");
  EXPECT_EQ(shown(14, 6, 13), "\xB1\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9\xB1");
  EXPECT_EQ(attr(15, 2), Attr(FRAME, 0));
  EXPECT_EQ(attr(16, 3), Attr(TEXT, 0));
  EXPECT_EQ(attr(16, 4), Attr(HI, HI_BG));  // on the item just run
  EXPECT_EQ(attr(24, 4), Attr(HI, HI_BG));
  EXPECT_EQ(shown(2, 25, 40), std::string("Color for the goal line") + std::string(17, ' '));
  // The title is plain while its drop-down is open.
  EXPECT_EQ(attr(16, 1), Attr(HOT, 0));
  EXPECT_EQ(attr(17, 1), Attr(TEXT, 0));
  // At the last wait the drop-down is gone and Colors is highlighted on the bar.
  EXPECT_EQ(console_.ShownText(14, 2, 13), std::string(13, '\xC4'));
  EXPECT_EQ(console_.ShownText(14, 3, 13), std::string(13, '\xB1'));
  EXPECT_EQ(HighlightedEntry(), 3);
}

TEST_F(MenuBarTest, RightAndLeftFromAnOpenDropDown) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::string log;
    int highlighted;  // when the last key (Esc on the bar) was read
  };
  const Case cases[] = {
      // Colors -> Right -> Days opens at once -> Enter runs its first item.
      {"right onto a drop-down opens it",
       {'c', 0, SCAN_RIGHT, CHAR_ENTER, CHAR_ESC, CHAR_ESC},
       "ADQ",
       4},
      // Days -> Right -> Quit is a command: highlighted, waits; Esc then quits.
      {"right onto a command waits", {'d', 0, SCAN_RIGHT, CHAR_ESC}, "AQ", 5},
      // BBS -> Left -> About is a command; Right from there opens BBS again at once.
      {"left onto a command, then right reopens",
       {'b', 0, SCAN_LEFT, 0, SCAN_RIGHT, CHAR_ESC, CHAR_ESC},
       "AQ",
       2},
      // Colors -> Left -> BBS opens -> Left -> About waits.
      {"left across two drop-downs", {'c', 0, SCAN_LEFT, 0, SCAN_LEFT, CHAR_ESC}, "AQ", 1},
      // Enter on About while the reopen flag is on runs it; Right still opens BBS at once.
      {"command run while reopening",
       {'b', 0, SCAN_LEFT, CHAR_ENTER, 0, SCAN_RIGHT, CHAR_ESC, CHAR_ESC},
       "AAQ",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunProgramLikeMenu(c.keys, c.log, c.highlighted);
  }
}

// Alt with a letter arrives as Esc and the letter at once, in one read or split across two.
// On the bar it is the letter's hot key; in a drop-down it leaves the drop-down and the bar
// acts on the letter, as after Esc and the letter typed one by one.
TEST_F(MenuBarTest, AltWithALetterActsAsItsHotKey) {
  struct Case {
    const char* name;
    std::vector<int> before;
    std::string_view after_esc;  // the letter sent with Esc
    std::vector<int> after;
    std::string log;
    int highlighted;  // when the last key was read
  };
  const Case cases[] = {
      {"on the bar opens the drop-down", {}, "b", {CHAR_ENTER, CHAR_ESC, CHAR_ESC}, "ABQ", 2},
      {"on the bar in capitals", {}, "C", {CHAR_ESC, CHAR_ESC}, "AQ", 3},
      {"on the bar runs a command", {}, "a", {CHAR_ESC}, "AAQ", 1},
      {"Esc and Q at once quit", {}, "q", {}, "AQ", 1},
      {"a letter without an entry is ignored", {}, "z", {CHAR_ESC}, "AQ", 1},
      {"Alt with a digit is ignored", {}, "1", {CHAR_ESC}, "AQ", 1},
      {"in a drop-down opens another", {'c'}, "b", {CHAR_ENTER, CHAR_ESC, CHAR_ESC}, "ABQ", 2},
      {"in a drop-down runs a command", {'c'}, "q", {}, "AQ", 0},
      {"in a drop-down its own letter opens it again on the same item",
       {'c', 0, SCAN_DOWN},
       "c",
       {CHAR_ENTER, CHAR_ESC, CHAR_ESC},
       "ADQ",
       3},
      {"in a drop-down a letter without an entry leaves it", {'c'}, "z", {CHAR_ESC}, "AQ", 3},
      // Right opened Days at once; after Alt+B and Esc the bar moves without opening.
      {"leaving by Alt ends the reopening",
       {'c', 0, SCAN_RIGHT},
       "b",
       {CHAR_ESC, 0, SCAN_RIGHT, CHAR_ESC},
       "AQ",
       3},
  };
  for (const Case& c : cases) {
    std::string together(1, '\x1b');  // Esc and the letter in one read
    together += c.after_esc;
    const std::vector<int> reads[] = {KeysFromReads({together}),
                                      KeysFromReads({"\x1b", c.after_esc})};
    for (const std::vector<int>& alt : reads) {
      SCOPED_TRACE(std::string(c.name) + (&alt == &reads[0] ? ", one read" : ", two reads"));
      std::vector<int> keys = c.before;
      keys.insert(keys.end(), alt.begin(), alt.end());
      keys.insert(keys.end(), c.after.begin(), c.after.end());
      RunProgramLikeMenu(keys, c.log, c.highlighted);
    }
  }
}

TEST_F(MenuBarTest, RightFromTheLastEntryGoesToTheFirst) {
  AddMenuItem(menus_, "First", "one", "", "", Log('A'));
  AddMenuCommand(menus_, "Mid", "", Log('B'));
  AddMenuItem(menus_, "Last", "x", "", "", Log('C'));
  // Esc on the bar is the last entry's hot key: it opens Last; Right wraps to First, which
  // opens at once; Enter runs its item; Esc closes; then Mid by hot key sets nothing, so
  // leave through an item that quits.
  AddMenuItem(menus_, "First", "quit", "", "", Quit());
  console_.Type({CHAR_ESC, 0, SCAN_RIGHT, CHAR_ENTER, 0, SCAN_DOWN, CHAR_ENTER, CHAR_ESC});
  Run();
  EXPECT_EQ(log_, "AQ");
}

TEST_F(MenuBarTest, ReopeningStartsOnTheItemLastHighlighted) {
  BuildProgramLikeMenu();
  console_.Type({'c', 0, SCAN_DOWN, 0, SCAN_DOWN, CHAR_ESC, 'c', CHAR_ENTER, CHAR_ESC, CHAR_ESC});
  Run();
  EXPECT_EQ(log_, "AEQ");  // Numbers, the third item
}

TEST_F(MenuBarTest, KeysTypedDuringAProcedureAreDiscarded) {
  AddMenuCommand(menus_, "About", "", Log('A'));
  AddMenuCommand(menus_, "Type", "", TypeDuringProcedure());
  AddMenuCommand(menus_, "Quit", "", Quit());
  console_.Type({'t'});
  ASSERT_TRUE(StartMenus(menus_, COLORS));
  // The procedure types 'q' and Left; both are dropped as it returns, so nothing quits and no
  // key is left for the next pass.
  EXPECT_FALSE(MenuPass(menus_));
  EXPECT_EQ(console_.Unread(), 0u);
  EXPECT_EQ(log_, "AT");
}

TEST_F(MenuBarTest, WithAPainterTheDropDownIsGoneWhileTheItemRuns) {
  AddMenuCommand(menus_, "About", "", Log('A'));
  AddMenuItem(menus_, "Colors", "See", "", "", SeeUnderDropDown());
  AddMenuItem(menus_, "Colors", "Change", "", "", ChangeBackground());
  AddMenuCommand(menus_, "Quit", "", Quit());
  SetBackgroundPainter(menus_, Painter());
  console_.Type({'c', CHAR_ENTER, 0, SCAN_DOWN, CHAR_ENTER, CHAR_ESC, CHAR_ESC});
  Run();
  EXPECT_EQ(log_, "ASGQ");
  // Row 3 under the drop-down showed the painted background when See ran.
  EXPECT_EQ(cells_seen_,
            std::vector<uint16_t>(16, static_cast<uint16_t>(Attr(PAINT, 0) << 8 | 'd')));
  // Change altered the background under the drop-down (columns 9 to 16); the drop-down
  // saved it afresh before it was drawn again, so closing it keeps "##".
  EXPECT_EQ(console_.ShownText(10, 3, 2), "##");
  EXPECT_EQ(console_.ShownAttr(10, 3), Attr(12, 0));
  EXPECT_EQ(console_.ShownText(12, 3, 5), "ddddd");
}

TEST_F(MenuBarTest, WithoutAPainterTheDropDownStaysDrawnWhileTheItemRuns) {
  AddMenuCommand(menus_, "About", "", Log('A'));
  AddMenuItem(menus_, "Colors", "See", "", "", SeeUnderDropDown());
  AddMenuCommand(menus_, "Quit", "", Quit());
  console_.Type({'c', CHAR_ENTER, CHAR_ESC, CHAR_ESC});
  Run();
  EXPECT_EQ(log_, "ASQ");
  // Entry 2 starts at column 10; its drop-down spans columns 9 to 13.
  ASSERT_EQ(cells_seen_.size(), 16u);
  EXPECT_EQ(cells_seen_[0], static_cast<uint16_t>(Attr(FRAME, 0) << 8 | 0xB3));
  EXPECT_EQ(cells_seen_[1], static_cast<uint16_t>(Attr(HI, HI_BG) << 8 | 'S'));
  EXPECT_EQ(cells_seen_[5], static_cast<uint16_t>(Attr(PAINT, 0) << 8 | 0xB1));
  // And after Esc the shade is back where the drop-down was.
  EXPECT_EQ(console_.ShownText(9, 3, 5), std::string(5, '\xB1'));
  EXPECT_EQ(console_.ShownText(9, 2, 5), std::string(5, '\xC4'));
}

TEST_F(MenuBarTest, EscInADropDownRestoresTheScreenExactly) {
  for (const bool painter : {false, true}) {
    SCOPED_TRACE(painter);
    screen_ = Console(&console_);
    menus_ = MenuScreen(screen_);
    BuildProgramLikeMenu();
    if (painter) {
      SetBackgroundPainter(menus_, Painter());
    }
    const std::size_t first = console_.Waits().size();
    // Waits: Right, Right, Enter (Colors current), Down, Esc in the drop-down, Esc on the bar.
    console_.Type({0, SCAN_RIGHT, 0, SCAN_RIGHT, CHAR_ENTER, 0, SCAN_DOWN, CHAR_ESC, CHAR_ESC});
    Run();
    ASSERT_EQ(console_.Waits().size(), first + 6);
    EXPECT_NE(console_.Waits()[first + 3], console_.Waits()[first + 2]);
    EXPECT_EQ(console_.Waits()[first + 5], console_.Waits()[first + 2]);
  }
}

TEST_F(MenuBarTest, AddMenuItemMatchesTheFullTitleExactly) {
  AddMenuItem(menus_, "Colors", "one", "first help", "", Log('A'));
  AddMenuItem(menus_, "Colors", "two", "not used", "", Log('B'));
  AddMenuItem(menus_, "colors", "three", "", "", Log('C'));
  AddMenuItem(menus_, "colors", "four", "", "", Log('D'));
  const std::string long_title = "Averyveryverylongtitle";  // 22 characters
  AddMenuItem(menus_, long_title, "five", "", "", Log('E'));
  AddMenuItem(menus_, long_title, "six", "", "", Log('E'));
  AddMenuCommand(menus_, "Run", "", Log('A'));
  AddMenuItem(menus_, "Run", "dropped", "", "", Log('B'));
  // The first entry is a drop-down: the start runs nothing and the screen is as drawn.
  ASSERT_TRUE(StartMenus(menus_, COLORS));
  EXPECT_EQ(log_, "");
  screen_.Present();
  EXPECT_EQ(
      console_.ShownText(1, 1, 80),
      std::string(
          " Colors   Colors   Colors   Averyveryverylongtitl   Averyveryverylongtitl   Run   ")
          .substr(0, 80));
  EXPECT_EQ(console_.ShownText(2, 25, 10), "first help");
}

TEST_F(MenuBarTest, AtMostTwelveEntriesAndFifteenItems) {
  for (int i = 0; i < 13; ++i) {
    AddMenuCommand(menus_, std::string(1, static_cast<char>('A' + i)), "", Log('A'));
  }
  AddMenuItem(menus_, "New", "x", "", "", Log('B'));  // a thirteenth entry: dropped
  menus_ = MenuScreen(screen_);
  for (int i = 0; i < 16; ++i) {
    AddMenuItem(menus_, "Menu", "item " + std::to_string(i + 1), "", "", Log('B'));
  }
  AddMenuCommand(menus_, "Quit", "", Quit());
  // Open the drop-down and go to its last line: item 15, on row 17.
  std::vector<int> keys = {'m'};
  for (int i = 0; i < 20; ++i) {
    keys.insert(keys.end(), {0, SCAN_DOWN});
  }
  keys.push_back(CHAR_ENTER);
  keys.push_back(CHAR_ESC);  // in the drop-down that opened again on item 15
  console_.Type(keys);
  ASSERT_TRUE(StartMenus(menus_, COLORS));
  EXPECT_FALSE(MenuPass(menus_));
  EXPECT_EQ(console_.Unread(), 0u);
  EXPECT_EQ(log_, "B");
  // As shown while the drop-down waited for Esc.
  EXPECT_EQ(console_.ShownText(1, 17, 9), "\xB3item 15\xB3");
  EXPECT_EQ(console_.ShownText(1, 18, 9), "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9");
}

TEST_F(MenuBarTest, TwelveEntriesAreKept) {
  for (int i = 0; i < 12; ++i) {
    AddMenuCommand(menus_, std::string(1, static_cast<char>('A' + i)), "", Log('A'));
  }
  AddMenuCommand(menus_, "Z", "", Quit());  // thirteenth: dropped, so Esc runs L
  AddMenuItem(menus_, "Y", "y", "", "", Quit());
  console_.Type({CHAR_ESC, 'z', 'y'});
  ASSERT_TRUE(StartMenus(menus_, COLORS));
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_FALSE(MenuPass(menus_)) << pass;
  }
  EXPECT_EQ(console_.Unread(), 0u);
  EXPECT_EQ(log_, "AA");
  EXPECT_EQ(console_.ShownText(1, 1, 49), " A   B   C   D   E   F   G   H   I   J   K   L   ");
}

// Long random key sequences through the bar, drop-downs and a prompt: no crash, no hang,
// and the screen's frame rows are intact at every wait.
TEST_F(MenuBarTest, RandomKeysAreHandled) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 15; ++round) {
    SCOPED_TRACE(round);
    screen_ = Console(&console_);
    menus_ = MenuScreen(screen_);
    log_.clear();
    AddMenuCommand(menus_, "About", "", Log('A'));
    AddMenuItem(menus_, "Edit", "Prompt", "", "", EditPrompt());
    AddMenuItem(menus_, "Edit", "Log", "", "", Log('B'));
    AddMenuItem(menus_, "Colors", "One", "", "", Log('C'));
    AddMenuItem(menus_, "Colors", "Two", "", "", Log('D'));
    AddMenuCommand(menus_, "Quit", "", Quit());
    if (round % 2 == 0) {
      SetBackgroundPainter(menus_, Painter());
    }
    const int scans[] = {SCAN_UP, SCAN_DOWN, SCAN_LEFT, SCAN_RIGHT, 71, 79, 73, 81, 82, 83};
    for (int k = 0; k < 600; ++k) {
      const int pick = static_cast<int>(rng() % 10);
      if (pick < 5) {
        console_.Type({0, scans[rng() % 10]});
      } else if (pick < 7) {
        const int letters[] = {'a', 'e', 'c', 'E', 'C', CHAR_ENTER, 'x', 8, ' '};
        console_.Type({letters[rng() % 9]});
      } else {
        int ch = static_cast<int>(rng() % 256);
        if (ch == 0 || ch == 'q' || ch == 'Q' || ch == CHAR_ESC) {
          ch = 'w';
        }
        console_.Type({ch});
      }
    }
    console_.Type({CHAR_ESC, CHAR_ESC, CHAR_ESC, CHAR_ESC, CHAR_ESC});
    Run();
    EXPECT_EQ(log_.back(), 'Q');
    EXPECT_EQ(screen_.CurrentCursorShape(), CursorShape::NORMAL);
  }
}

}  // namespace
}  // namespace tovik::test
