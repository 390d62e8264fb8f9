#include "config/config_app.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "config/board_wait.h"
#include "config/menu/line_editor.h"
#include "config/menu/menu_bar.h"
#include "config/menu/window.h"
#include "config/preview.h"
#include "platform/base/dos_error.h"
#include "platform/terminal/console.h"
#include "tests/support/exit_expectation.h"
#include "tests/support/screen_rows.h"
#include "tests/support/scripted_console.h"
#include "tests/support/temp_dir.h"

namespace tovik::test {
namespace {

using Screen = std::vector<uint16_t>;

// The cell of column x, row y (from 1).
std::size_t At(int x, int y) { return static_cast<std::size_t>((y - 1) * SCREEN_WIDTH + x - 1); }

// The low byte of a cell is the character and the high byte its colours, with the background in
// the upper four bits: 0x1741 is an A in gray on blue.
std::string TextOf(const Screen& s, int x, int y, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    text.push_back(static_cast<char>(s[At(x + i, y)] & 0xFF));
  }
  return text;
}
uint8_t AttrOf(const Screen& s, int x, int y) { return static_cast<uint8_t>(s[At(x, y)] >> 8); }

// Keys typed one after the other, each after the program has shown what the previous one did:
// none is ever waiting (so the toolkit's flush after a menu entry keeps them), and the screen
// at every wait for a key is kept.
class TypingConsole : public ScriptedConsole {
 public:
  bool KeyWaiting() override { return false; }
  PcKey WaitKey() override {
    Waits.push_back(ShownCells());  // presented just before the wait
    if (BeforeKey) {
      BeforeKey(Waits.size() - 1);
    }
    return ScriptedConsole::WaitKey();
  }
  std::vector<Screen> Waits;
  std::function<void(std::size_t)> BeforeKey;  // given the number of the wait, from 0
};

// A TOVIK.DAT with a history and settings that differ from the defaults.
SettingsRecord SampleRecord() {
  SettingsRecord r;
  ApplyDefaults(r);
  for (std::size_t i = 0; i < SLOT_COUNT; ++i) {
    r.CallTotals[i] = static_cast<int32_t>(1000 + 7 * i);
    r.MessageTotals[i] = static_cast<int32_t>(500 + 3 * i);
  }
  r.MessageAdjust = 12;
  r.LastRunDate = {1999, 12, 31};
  r.CallsGoal = 20;
  r.MessagesGoal = 7;
  r.BbsName = "The Board";
  r.OutputPath = "C:\\OUT\\";
  r.UsersPath = "c:\\bbs";
  r.LogPath = "TOVIK.LOG";
  r.PickIndex = 4;
  r.CallAdjust = 0x04030201;
  r.Reserved784[0] = 9;
  r.Reserved784[35] = 8;
  r.CallsFallSeen = 0xAA;
  r.Reserved959 = {0x55};
  return r;
}

class ConfigAppTest : public testing::Test {
 protected:
  void WriteSettings(const SettingsRecord& r) { dir_.Write(SETTINGS_FILE_NAME, EncodeSettings(r)); }
  std::string FileBytes() const { return dir_.Read(SETTINGS_FILE_NAME); }

  // Starts the program up to the menu screen, with the preview painted as RunMenus does.
  void StartWithPreview() {
    StartConfig(state_);
    screen_.SetTextColor(7);
    screen_.SetBackground(0);
    screen_.ClearScreen();
    DrawPreview(state_.Preview());
  }

  // The preview as a fresh full redraw gives it now, for comparing with what a handler left.
  Screen FreshPreview() {
    const Screen now = ScreenCells(screen_);
    screen_.SetTextColor(7);
    screen_.SetBackground(0);
    screen_.ClearScreen();
    DrawPreview(state_.Preview());
    Screen fresh = ScreenCells(screen_);
    for (int y = 1; y <= SCREEN_HEIGHT; ++y) {
      for (int x = 1; x <= SCREEN_WIDTH; ++x) {
        screen_.WriteCell(x, y, now[At(x, y)]);
      }
    }
    return fresh;
  }

  TempDir dir_;
  DosDirectory board_ = dir_.Handle();
  TypingConsole console_;
  Console screen_{&console_};
  ConfigContext run_{.Screen = screen_, .Board = board_};
  ConfigState state_{run_};
};

TEST_F(ConfigAppTest, AboutWindowGreetsOverTheFinishedScreenAndQuitSaves) {
  const SettingsRecord original = SampleRecord();
  WriteSettings(original);
  console_.PushKeys({' ', 27, 'y'});
  EXPECT_EQ(RunConfig(run_), 0);
  ASSERT_EQ(console_.Waits.size(), 3u);

  const Screen& about = console_.Waits[0];
  EXPECT_EQ(TextOf(about, 1, 1, 46), " About   BBS   Colors   Days   Other   Quit   ");
  EXPECT_EQ(TextOf(about, 2, 25, 40), "TOVIK Configuration" + std::string(21, ' '));
  EXPECT_EQ(TextOf(about, 45, 25, 35), STATUS_RIGHT_TEXT);
  EXPECT_EQ(TextOf(about, 1, 3, 27), "Calls per day for The Board");
  // The window: columns 20 to 60, rows 8 to 16, green frame, gray lines, on blue.
  EXPECT_EQ(about[7 * SCREEN_WIDTH + 19], 0x1200 | 218);
  EXPECT_EQ(about[15 * SCREEN_WIDTH + 59], 0x1200 | 217);
  const std::vector<std::string>& lines = AboutLines();
  ASSERT_EQ(lines.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i + 1);
    const std::string& line = lines[static_cast<std::size_t>(i)];
    EXPECT_LE(line.size(), 39u);
    std::string padded = line;
    padded.resize(39, ' ');
    EXPECT_EQ(TextOf(about, 21, 9 + i, 39), padded);
    EXPECT_EQ(AttrOf(about, 21, 9 + i), 0x17);
  }
  EXPECT_EQ(lines[0], "   TOVIK Configuration Program 2.00");
  EXPECT_EQ(lines[1], "");
  EXPECT_LE(std::string(STATUS_RIGHT_TEXT).size(), 38u);

  // After the About window closed, Esc on the bar opened Really Quit over the restored screen.
  const Screen& quit = console_.Waits[2];
  EXPECT_EQ(TextOf(quit, 30, 12, 20), " Really Quit? (Y/N) ");
  EXPECT_EQ(AttrOf(quit, 30, 12), 0x17);
  EXPECT_EQ(quit[10 * SCREEN_WIDTH + 28], 0x1200 | 218);
  EXPECT_EQ(quit[12 * SCREEN_WIDTH + 49], 0x1200 | 217);
  EXPECT_EQ(TextOf(quit, 20, 8, 41), TextOf(console_.Waits[1], 20, 8, 41));
  EXPECT_EQ(TextOf(console_.Waits[1], 20, 10, 10), TextOf(FreshPreview(), 20, 10, 10));

  // Nothing was changed: the file is the one loaded, with RedrawPending 1.
  std::string expected = EncodeSettings(original);
  expected[960] = 1;
  EXPECT_EQ(FileBytes(), expected);
  // The screen is cleared when the menus end.
  EXPECT_EQ(ScreenRow(screen_, 1), std::string(80, ' '));
}

TEST_F(ConfigAppTest, MenuTreeHasItsEntriesItemsAndHelpTexts) {
  struct Entry {
    const char* title;
    int column;  // of the hot key on row 1
    const char* help;
  };
  const Entry bar[] = {
      {"About", 2, "TOVIK Configuration"},    {"BBS", 10, "Set up your BBS"},
      {"Colors", 16, "Set up colors"},        {"Days", 25, "Set number of days to record"},
      {"Other", 32, "Miscellaneous Options"}, {"Quit", 40, "Exit to DOS"},
  };
  struct Item {
    const char* title;
    const char* help;
  };
  struct Menu {
    int hot_key;
    int left;  // the drop-down's left frame
    std::vector<Item> items;
  };
  const Menu menus[] = {
      {'B', 9, {{"BBS Name", "Enter the name of your BBS"}}},
      {'C',
       15,
       {{"Graph", "Color for bars in graph"},
        {"Goal line", "Color for the goal line"},
        {"Numbers", "Color for numbers beside graph"},
        {"Ruler", "Color for edge line around graph"},
        {"Title", "Color for the title and BBS name"},
        {"Date", "Color for the date"}}},
      {'D',
       24,
       {{"25 days", "Set graph to record 25 days"},
        {"37 days", "Set graph to record 37 days"},
        {"75 days", "Set graph to record 75 days"}}},
      {'O',
       31,
       {{"CPD Goal", "Set goal for calls/day (0 disables)"},
        {"MPD Goal", "Set goal for messages/day (0 disables)"},
        {"Output Path", "Set directory for TOVIK.A??"},
        {"USERS.BBS Path", "Set directory for USERS.BBS"},
        {"Logfile Path", "File to log activity to (null disables)"},
        {"Toggle Avatar", "Enable or disable creation of TOVIK.AVT"}}},
  };
  WriteSettings(SampleRecord());
  console_.PushKeys({' '});
  for (int i = 0; i < 6; ++i) {
    console_.PushKeys({0, 77});  // Right along the bar, round to About
  }
  for (const Menu& menu : menus) {
    console_.PushKeys({menu.hot_key});
    for (std::size_t i = 1; i < menu.items.size(); ++i) {
      console_.PushKeys({0, 80});
    }
    console_.PushKeys({27});
  }
  console_.PushKeys({'q', 'y'});
  EXPECT_EQ(RunConfig(run_), 0);

  auto status = [](const Screen& s) { return TextOf(s, 2, 25, 40); };
  auto padded = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  std::size_t wait = 1;
  for (int k = 0; k <= 6; ++k, ++wait) {
    const Entry& e = bar[k % 6];
    SCOPED_TRACE(e.title);
    ASSERT_LT(wait, console_.Waits.size());
    const Screen& s = console_.Waits[wait];
    EXPECT_EQ(status(s), padded(e.help, 40));
    EXPECT_EQ(TextOf(s, e.column, 1, static_cast<int>(std::strlen(e.title))), e.title);
    EXPECT_EQ(AttrOf(s, e.column, 1), 0x70);  // highlighted, hot key included
    for (const Entry& other : bar) {
      if (&other != &e) {
        EXPECT_EQ(AttrOf(s, other.column, 1), 0x0F) << other.title;
      }
    }
  }
  for (const Menu& menu : menus) {
    std::size_t width = 0;
    for (const Item& item : menu.items) {
      width = std::max(width, std::strlen(item.title));
    }
    for (std::size_t i = 0; i < menu.items.size(); ++i, ++wait) {
      SCOPED_TRACE(menu.items[i].title);
      ASSERT_LT(wait, console_.Waits.size());
      const Screen& s = console_.Waits[wait];
      EXPECT_EQ(status(s), padded(menu.items[i].help, 40));
      EXPECT_EQ(s[At(menu.left, 2)], 0x0700 | 194);  // hanging from the rule
      for (std::size_t j = 0; j < menu.items.size(); ++j) {
        const int row = 3 + static_cast<int>(j);
        EXPECT_EQ(TextOf(s, menu.left + 1, row, static_cast<int>(width)),
                  padded(menu.items[j].title, width));
        EXPECT_EQ(AttrOf(s, menu.left + 1, row), i == j ? 0x70 : 0x0E);
      }
      EXPECT_EQ(s[At(menu.left, 3 + static_cast<int>(menu.items.size()))], 0x0700 | 192);
    }
    ++wait;  // the bar again, after Esc
  }
  EXPECT_EQ(wait + 1, console_.Waits.size());  // then the question of Quit
}

TEST_F(ConfigAppTest, ExtendedKeyClosesTheAboutWindowWhole) {
  // End is 0 and scan 79 ('O'): the scan code must not reach the bar as the Other hot key.
  // Alt+O closes the About window as any key does, without acting as Other's hot key.
  for (const int scan : {79, static_cast<int>(SCAN_ALT_LETTER['O' - 'A'])}) {
    SCOPED_TRACE(scan);
    WriteSettings(SampleRecord());
    console_.Waits.clear();
    console_.PushKeys({0, scan, 27, 'y'});
    EXPECT_EQ(RunConfig(run_), 0);
    EXPECT_EQ(console_.PendingKeys(), 0u);
    ASSERT_EQ(console_.Waits.size(), 3u);
    EXPECT_EQ(TextOf(console_.Waits[2], 30, 12, 20), " Really Quit? (Y/N) ");
  }
}

TEST_F(ConfigAppTest, MissingFileIsCreatedAndSavedWithRedrawPending) {
  console_.PushKeys({13, 'Q', 'Y'});
  EXPECT_EQ(RunConfig(run_), 0);
  SettingsRecord defaults;
  ApplyDefaults(defaults);
  defaults.RedrawPending = 1;
  EXPECT_EQ(FileBytes(), EncodeSettings(defaults));
}

TEST_F(ConfigAppTest, WrongSizeFileEndsBeforeTheScreenIsShown) {
  const std::string bad(1535, 'x');
  dir_.Write(SETTINGS_FILE_NAME, bad);
  const ExitRequest exit = ExpectExit([this] { RunConfig(run_); });
  EXPECT_EQ(exit.Code, 0);
  EXPECT_EQ(exit.Lines, (std::vector<std::string>{"", "\a** TOVIK.DAT is the wrong size!"}));
  EXPECT_EQ(console_.PresentCount(), 0);
  EXPECT_TRUE(console_.Waits.empty());
  EXPECT_EQ(FileBytes(), bad);
}

TEST_F(ConfigAppTest, ReallyQuitTakesOnlyYesOrNo) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    bool quit;
  };
  const Case cases[] = {
      {"Y", {'Y'}, true},
      {"y", {'y'}, true},
      {"N", {'N'}, false},
      {"n", {'n'}, false},
      {"Esc", {27}, false},
      {"other keys ignored", {'x', 13, ' ', 'q', 'Y'}, true},
      // 0 and scan 89 or 78: extended keys, not the letters Y and N.
      {"extended keys ignored", {0, 89, 0, 78, 'n'}, false},
      {"alt with Y or N ignored",
       {0, SCAN_ALT_LETTER['Y' - 'A'], 0, SCAN_ALT_LETTER['N' - 'A'], 'n'},
       false},
  };
  StartWithPreview();
  const Screen before = ScreenCells(screen_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    console_.Waits.clear();
    for (int key : c.keys) {
      console_.PushKeys({key});
    }
    EXPECT_EQ(ConfirmQuit(screen_), c.quit);
    EXPECT_EQ(console_.PendingKeys(), 0u);
    EXPECT_EQ(ScreenCells(screen_), before);
    ASSERT_FALSE(console_.Waits.empty());
    EXPECT_EQ(TextOf(console_.Waits.back(), 29, 12, 22),
              std::string(1, '\xB3') + " Really Quit? (Y/N) " + '\xB3');
  }
}

TEST_F(ConfigAppTest, EscOnTheBarAsksAndNoReturnsToTheMenus) {
  WriteSettings(SampleRecord());
  console_.PushKeys({' ', 27, 'n', 27, 'N', 'q', 'y'});
  EXPECT_EQ(RunConfig(run_), 0);
  EXPECT_EQ(console_.PendingKeys(), 0u);
  ASSERT_EQ(console_.Waits.size(), 7u);
  EXPECT_EQ(TextOf(console_.Waits[4], 30, 12, 20), " Really Quit? (Y/N) ");
  EXPECT_EQ(TextOf(console_.Waits[6], 30, 12, 20), " Really Quit? (Y/N) ");
  // Between the questions the bar waited with the preview whole.
  EXPECT_EQ(TextOf(console_.Waits[3], 20, 12, 40), TextOf(console_.Waits[1], 20, 12, 40));
}

// Types over a prompt's text: n Backspaces, then the text, then the final key.
void Retype(TypingConsole& console, int backspaces, const std::string& text, int final_key = 13) {
  // The prompt opens with the old text and the cursor behind it, so the count says how much of the
  // end goes: 3 from "Your BBS" leaves "Your " and the typed text follows.
  for (int i = 0; i < backspaces; ++i) {
    console.PushKeys({8});
  }
  console.PushText(text);
  console.PushKeys({final_key});
}

TEST_F(ConfigAppTest, TextPromptsStoreTheirSettings) {
  struct Case {
    const char* name;
    void (*handler)(ConfigState&);
    std::string SettingsRecord::*field;
    std::string initial;
    int backspaces;
    std::string typed;
    int final_key;
    std::string stored;
    const char* label;
  };
  const std::string long79(79, 'p');
  const Case cases[] = {
      {"output path gets upper case and a backslash", EditOutputPath, &SettingsRecord::OutputPath,
       "", 0, "c:\\bbs\\out", 13, "C:\\BBS\\OUT\\", "New output directory:"},
      {"output path with its backslash gets no second", EditOutputPath, &SettingsRecord::OutputPath,
       "", 0, "d:\\x\\", 13, "D:\\X\\", "New output directory:"},
      {"empty output path stays empty", EditOutputPath, &SettingsRecord::OutputPath, "OUT\\", 4, "",
       13, "", "New output directory:"},
      {"Esc still post-processes", EditOutputPath, &SettingsRecord::OutputPath, "c:\\old", 0, "zz",
       27, "C:\\OLD\\", "New output directory:"},
      {"a path at its limit stays without backslash", EditOutputPath, &SettingsRecord::OutputPath,
       long79, 0, "", 27, std::string(79, 'P'), "New output directory:"},
      {"users path has the output label", EditUsersPath, &SettingsRecord::UsersPath, "", 0,
       "c:\\bbs", 13, "C:\\BBS\\", "New output directory:"},
      {"users path at 65", EditUsersPath, &SettingsRecord::UsersPath, std::string(64, 'u'), 0, "",
       13, std::string(64, 'U') + "\\", "New output directory:"},
      {"log path upper case without backslash", EditLogPath, &SettingsRecord::LogPath, "TOVIK.LOG",
       9, "c:\\logs\\t.log", 13, "C:\\LOGS\\T.LOG", "Log activity to:"},
      {"empty log path disables the log", EditLogPath, &SettingsRecord::LogPath, "TOVIK.LOG", 9, "",
       13, "", "Log activity to:"},
      {"BBS name keeps its case", EditBbsName, &SettingsRecord::BbsName, "Your BBS", 3,
       "Board of Mixed Case", 13, "Your Board of Mixed Case", "BBS Name:"},
      {"BBS name Esc keeps the old name", EditBbsName, &SettingsRecord::BbsName, "old name", 2,
       "xx", 27, "old name", "BBS Name:"},
  };
  StartWithPreview();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state_.Settings.*c.field = c.initial;
    DrawPreview(state_.Preview());
    console_.Waits.clear();
    Retype(console_, c.backspaces, c.typed, c.final_key);
    c.handler(state_);
    EXPECT_EQ(state_.Settings.*c.field, c.stored);
    EXPECT_EQ(console_.PendingKeys(), 0u);
    // The prompt stood at (10, 8), yellow on red, its label from column 11 of row 9.
    ASSERT_FALSE(console_.Waits.empty());
    const Screen& open = console_.Waits.front();
    const std::string label = c.label;
    EXPECT_EQ(TextOf(open, 11, 9, static_cast<int>(label.size()) + 1), label + " ");
    EXPECT_EQ(AttrOf(open, 11, 9), 0x4E);
    EXPECT_EQ(open[7 * SCREEN_WIDTH + 9], 0x4E00 | 218);
    EXPECT_EQ(open[At(10 + static_cast<int>(label.size()) + 1 + 35 + 1, 8)], 0x4E00 | 191);
    // The preview is whole again, with the title showing the name.
    EXPECT_EQ(ScreenCells(screen_), FreshPreview());
  }
}

TEST_F(ConfigAppTest, TitleRowShowsTheNewNameAtOnce) {
  StartWithPreview();
  state_.Settings.BbsName = std::string(35, 'L');
  DrawPreview(state_.Preview());
  Retype(console_, 35, "Tiny");
  EditBbsName(state_);
  EXPECT_EQ(ScreenText(screen_, 1, 3, 54), "Calls per day for Tiny" + std::string(32, ' '));
  EXPECT_EQ(AttrAt(screen_, 19, 3), 9);
}

TEST_F(ConfigAppTest, CallsGoalSetsTheScaleAndRedrawsThePreview) {
  struct Case {
    const char* typed;
    int32_t goal;
    uint16_t scale;
    const char* top;  // the number on row 5
    int goal_row;     // 0: no goal line
  };
  const Case cases[] = {
      {"0", 0, 1, " 17", 0},      {"35", 35, 3, " 51", 10},  {"16", 16, 1, " 17", 6},
      {"999", 999, 59, "100", 5}, {"-20", -20, 1, " 17", 0}, {"-99", -99, 1, " 17", 0},
      {"abc", 0, 1, " 17", 0},    {"$1F", 31, 2, " 34", 6},
  };
  StartWithPreview();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string old = std::to_string(state_.Settings.CallsGoal);
    Retype(console_, static_cast<int>(old.size()), c.typed);
    EditCallsGoal(state_);
    EXPECT_EQ(state_.Settings.CallsGoal, c.goal);
    EXPECT_EQ(state_.PreviewScale, c.scale);
    EXPECT_EQ(ScreenText(screen_, 1, 5, 3), c.top);
    for (int row = 5; row <= 21; ++row) {
      EXPECT_EQ(ScreenText(screen_, 8, row, 7) == " Goal: ", row == c.goal_row) << "row " << row;
    }
    EXPECT_EQ(ScreenCells(screen_), FreshPreview());
  }
}

TEST_F(ConfigAppTest, MessagesGoalAndPathsLeaveTheScreenAlone) {
  StartWithPreview();
  const Screen before = ScreenCells(screen_);
  Retype(console_, 2, "42");
  EditMessagesGoal(state_);
  EXPECT_EQ(state_.Settings.MessagesGoal, 42);
  Retype(console_, 0, "x");
  EditOutputPath(state_);
  Retype(console_, 0, "y");
  EditUsersPath(state_);
  Retype(console_, 0, "z");
  EditLogPath(state_);
  EXPECT_EQ(state_.Settings.LogPath, "TOVIK.LOGZ");
  EXPECT_EQ(ScreenCells(screen_), before);
}

TEST_F(ConfigAppTest, EachColorItemStoresTheColorAndRedrawsItsElement) {
  struct Case {
    const char* name;
    void (*handler)(ConfigState&);
    uint8_t SettingsRecord::*field;
  };
  const Case cases[] = {
      {"Graph", ChooseBarColor, &SettingsRecord::BarColor},
      {"Goal line", ChooseGoalColor, &SettingsRecord::GoalColor},
      {"Numbers", ChooseNumberColor, &SettingsRecord::NumberColor},
      {"Ruler", ChooseRulerColor, &SettingsRecord::RulerColor},
      {"Title", ChooseTitleColor, &SettingsRecord::TitleColor},
      {"Date", ChooseDateColor, &SettingsRecord::DateColor},
  };
  StartWithPreview();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Screen before = ScreenCells(screen_);
    // Down five times: Magenta (5), a colour no element has yet.
    console_.PushKeys({0, 80, 0, 80, 0, 80, 0, 80, 0, 80, 13});
    c.handler(state_);
    EXPECT_EQ(state_.Settings.*c.field, 5);
    const Screen after = ScreenCells(screen_);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, FreshPreview());
    int magenta = 0;
    for (uint16_t cell : after) {
      magenta += (cell >> 8) == 5;
    }
    EXPECT_GT(magenta, 0);
    // Esc leaves the colour and the screen as they are.
    console_.PushKeys({0, 80, 27});
    c.handler(state_);
    EXPECT_EQ(state_.Settings.*c.field, 5);
    EXPECT_EQ(ScreenCells(screen_), after);
    state_.Settings.*c.field = 7;  // back to a colour of its own for the next row
    DrawPreview(state_.Preview());
  }
}

TEST_F(ConfigAppTest, DaysItemsRedrawThePreview) {
  StartWithPreview();
  struct Case {
    void (*handler)(ConfigState&);
    uint8_t mode;
  };
  const Case cases[] = {{SetDays75, 2}, {SetDays37, 1}, {SetDays37, 1}, {SetDays25, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    c.handler(state_);
    EXPECT_EQ(state_.Settings.DaysMode, c.mode);
    EXPECT_EQ(ScreenCells(screen_), FreshPreview());
  }
}

TEST_F(ConfigAppTest, ToggleAvatarFlipsTheSettingAndTheNotice) {
  StartWithPreview();
  ToggleAvatar(state_);
  EXPECT_EQ(state_.Settings.AvatarEnabled, 1);
  EXPECT_EQ(ScreenText(screen_, 1, 23, 38), "Data shown is simulated.  AVATAR [ON ]");
  ToggleAvatar(state_);
  EXPECT_EQ(state_.Settings.AvatarEnabled, 0);
  EXPECT_EQ(ScreenText(screen_, 1, 23, 38), "Data shown is simulated.  AVATAR [OFF]");
  state_.Settings.AvatarEnabled = 7;  // any non-zero byte is on; toggling turns it off
  ToggleAvatar(state_);
  EXPECT_EQ(state_.Settings.AvatarEnabled, 0);
}

TEST_F(ConfigAppTest, DirectorySettingRules) {
  struct Case {
    std::string typed;
    std::size_t limit;
    std::string stored;
  };
  // The text is cut to the limit, put in upper case and given a backslash if it is not empty, does
  // not end in one and leaves room: 78 characters become 79, 79 stay without, and 90 are cut to
  // 65. A forward slash is kept as typed.
  const Case cases[] = {
      {"", 79, ""},
      {"a", 79, "A\\"},
      {"a\\", 79, "A\\"},
      {"c:/x", 79, "C:/X\\"},
      {std::string(78, 'a'), 79, std::string(78, 'A') + "\\"},
      {std::string(79, 'a'), 79, std::string(79, 'A')},
      {std::string(90, 'a'), 65, std::string(65, 'A')},
      {"\x84x", 65, "\x84X\\"},  // only a-z change case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(DirectorySetting(c.typed, c.limit), c.stored);
  }
}

// A whole session through the menus: every setting changed by its menu entry, then Quit.
TEST_F(ConfigAppTest, SessionThroughTheMenusSavesEveryChangeAndKeepsTheRest) {
  const SettingsRecord original = SampleRecord();
  WriteSettings(original);
  console_.PushKeys({' '});                                        // About
  console_.PushKeys({'b', 13});                                    // BBS > BBS Name
  Retype(console_, 9, "Night Owl");                                //   "The Board" -> "Night Owl"
  console_.PushKeys({27});                                         //   leave the drop-down
  console_.PushKeys({'C', 13, 0, 80, 13});                         // Colors > Graph: Blue
  console_.PushKeys({0, 80, 13, 0, 80, 0, 80, 13});                //   Goal line: Green
  console_.PushKeys({0, 80, 13, 13});                              //   Numbers: Black
  console_.PushKeys({0, 80, 13, 0, 81, 13});                       //   Ruler: White
  console_.PushKeys({0, 80, 13, 0, 80, 0, 80, 0, 80, 13});         //   Title: Cyan
  console_.PushKeys({0, 80, 13, 0, 80, 0, 80, 0, 80, 0, 80, 13});  // Date: Red
  console_.PushKeys({27});
  console_.PushKeys({0, 77, 13, 0, 80, 0, 80, 13, 27});  // Right to Days > 75 days
  console_.PushKeys({'o', 13});                          // Other > CPD Goal
  Retype(console_, 2, "100");
  console_.PushKeys({0, 80, 13});  //   MPD Goal
  Retype(console_, 1, "9");
  console_.PushKeys({0, 80, 13});  //   Output Path
  Retype(console_, 7, "d:\\scr");
  console_.PushKeys({0, 80, 13});  //   USERS.BBS Path
  Retype(console_, 6, "e:\\bbs\\");
  console_.PushKeys({0, 80, 13});  //   Logfile Path
  Retype(console_, 9, "t.log");
  console_.PushKeys({0, 80, 13});  //   Toggle Avatar
  console_.PushKeys({27, 27, 'y'});
  EXPECT_EQ(RunConfig(run_), 0);
  EXPECT_EQ(console_.PendingKeys(), 0u);

  SettingsRecord expected = original;
  expected.BbsName = "Night Owl";
  expected.BarColor = 1;
  expected.GoalColor = 2;
  expected.NumberColor = 0;
  expected.RulerColor = 15;
  expected.TitleColor = 3;
  expected.DateColor = 4;
  expected.DaysMode = 2;
  expected.CallsGoal = 100;
  expected.MessagesGoal = 9;
  expected.OutputPath = "D:\\SCR\\";
  expected.UsersPath = "E:\\BBS\\";
  expected.LogPath = "T.LOG";
  expected.AvatarEnabled = 1;
  expected.RedrawPending = 1;
  const std::string bytes = FileBytes();
  EXPECT_EQ(bytes, EncodeSettings(expected));
  // Offsets no handler edits, checked directly in the file.
  const std::string before = EncodeSettings(original);
  EXPECT_EQ(bytes.substr(6, 650), before.substr(6, 650));  // histories, adjust, date
  EXPECT_EQ(bytes.substr(700, 4), before.substr(700, 4));
  EXPECT_EQ(bytes.substr(784, 36), before.substr(784, 36));
  EXPECT_EQ(bytes.substr(890, 2), before.substr(890, 2));
  EXPECT_EQ(bytes.substr(958, 2), before.substr(958, 2));
  EXPECT_EQ(bytes.substr(0, 2), before.substr(0, 2));
}

// On a terminal of 24 rows the lower rule is left out and the status line takes its place:
// so nothing but the rule may ever stand on row 24. Every window of a session through every
// entry (About, the drop-downs, each prompt, the colour list, Really Quit) keeps above it, and
// the 24 rows shown are the 25 less the rule at every wait for a key.
TEST_F(ConfigAppTest, EveryWindowLeavesRowTwentyFourToTheRuleThatYieldsOnTwentyFourRows) {
  WriteSettings(SampleRecord());
  console_.PushKeys({' '});                                   // About
  console_.PushKeys({'b', 13, 27, 27});                       // BBS > BBS Name
  console_.PushKeys({'C', 13, 27, 0, 81, 13, 27, 27});        // Colors > Graph, Date: the list
  console_.PushKeys({'D', 0, 81, 13, 27});                    // Days > 75 days
  console_.PushKeys({'O', 13, 27, 0, 80, 13, 27, 0, 80});     // Other > CPD Goal, MPD Goal
  console_.PushKeys({13, 27, 0, 80, 13, 27, 0, 80, 13, 27});  //   the three paths
  console_.PushKeys({0, 80, 13, 27});                         //   Toggle Avatar
  console_.PushKeys({27, 'n', 'q', 'y'});                     // Really Quit, twice
  EXPECT_EQ(RunConfig(run_), 0);
  EXPECT_EQ(console_.PendingKeys(), 0u);
  EXPECT_EQ(screen_.SpareRow(), MENU_SPARE_ROW);
  ASSERT_GT(console_.Waits.size(), 30u);
  const std::string rule(SCREEN_WIDTH, static_cast<char>(196));
  for (std::size_t i = 0; i < console_.Waits.size(); ++i) {
    SCOPED_TRACE("wait " + std::to_string(i));
    const Screen& screen = console_.Waits[i];
    EXPECT_EQ(TextOf(screen, 1, MENU_SPARE_ROW, SCREEN_WIDTH), rule);
    for (int x = 1; x <= SCREEN_WIDTH; ++x) {
      EXPECT_EQ(AttrOf(screen, x, MENU_SPARE_ROW), 7) << x;
    }
  }
  // Each window was there at some wait.
  for (const char* shown : {"TOVIK Configuration Program 2.00", "BBS Name:", "Bright Magenta",
                            "75 days", "Calls goal:", "Messages goal:", "New output directory:",
                            "Log activity to:", "Toggle Avatar", "Really Quit? (Y/N)"}) {
    SCOPED_TRACE(shown);
    EXPECT_TRUE(std::any_of(console_.Waits.begin(), console_.Waits.end(), [&](const Screen& w) {
      for (int y = 1; y <= SCREEN_HEIGHT; ++y) {
        if (TextOf(w, 1, y, SCREEN_WIDTH).find(shown) != std::string::npos) {
          return true;
        }
      }
      return false;
    }));
  }
  // The windows of the board's wait, opened before and after the menus, end above it too.
  const std::vector<std::string> wait_lines = BoardWaitLines(30);
  EXPECT_LT(BoardWaitWindow(wait_lines).Top + BoardWaitWindow(wait_lines).Height - 1,
            MENU_SPARE_ROW);
  for (const NotSaved why :
       {NotSaved::BOARD_BUSY, NotSaved::WAIT_STOPPED, NotSaved::LOCK_REFUSED}) {
    const std::vector<std::string> lines = UnsavedLines(why);
    const WindowSpec w = UnsavedWindow(lines);
    EXPECT_LT(w.Top + w.Height - 1, MENU_SPARE_ROW);
  }
}

TEST_F(ConfigAppTest, FailedSaveEndsWithTheErrorNotWithSuccess) {
  WriteSettings(SampleRecord());
  // While Really Quit waits, TOVIK.DAT becomes a directory that cannot be replaced.
  console_.BeforeKey = [this](std::size_t wait) {
    if (wait != 2) {
      return;
    }
    std::filesystem::remove(dir_.File(SETTINGS_FILE_NAME));
    std::filesystem::create_directory(dir_.File(SETTINGS_FILE_NAME));
    dir_.Write(std::string(SETTINGS_FILE_NAME) + "/KEEP", "x");
  };
  console_.PushKeys({' ', 27, 'y'});
  const ExitRequest exit = ExpectExit([this] { RunConfig(run_); });
  EXPECT_NE(exit.Code, 0);
  ASSERT_EQ(exit.Lines.size(), 1u);
  EXPECT_EQ(exit.Lines[0].rfind("*** Error " + std::to_string(exit.Code), 0), 0u) << exit.Lines[0];
  EXPECT_NE(exit.Lines[0].find("TOVIK.DAT"), std::string::npos) << exit.Lines[0];
  EXPECT_TRUE(std::filesystem::is_directory(dir_.File(SETTINGS_FILE_NAME)));
  EXPECT_EQ(dir_.Read(std::string(SETTINGS_FILE_NAME) + "/KEEP"), "x");
}

TEST_F(ConfigAppTest, EndingWithoutQuitSavesNothing) {
  const SettingsRecord original = SampleRecord();
  WriteSettings(original);
  const std::string before = FileBytes();
  StartConfig(state_);
  console_.PushKeys({' '});                        // About
  console_.PushKeys({'d', 0, 80, 0, 80, 13, 27});  // Days > 75 days, leave the drop-down
  ASSERT_TRUE(StartMenus(state_.Menus, CONFIG_MENU_COLORS));
  EXPECT_FALSE(MenuPass(state_.Menus));
  EXPECT_EQ(console_.PendingKeys(), 0u);
  EXPECT_EQ(state_.Settings.DaysMode, DAYS_75);
  // The program ends here without Quit: the change stays in memory.
  EndMenus(state_.Menus);
  EXPECT_EQ(FileBytes(), before);
}

}  // namespace
}  // namespace tovik::test
