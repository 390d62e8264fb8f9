/*
 * Runs the configuration program from loading the settings to saving them, with one ConfigState
 * shared by every step. StartConfig fills the record under a short-lived lock, then builds the
 * menus, whose entries call handlers that edit the record and redraw the part of the preview they
 * affect. Quit asks for confirmation and takes the save's lock while the menus are still up, so a
 * refusal can lead back to them. FinishConfig relies on the flags set there to save, or to leave
 * TOVIK.DAT alone. RunConfig keeps this order and passes on the notices even when a step throws.
 */
#include "config/config_app.h"

#include "common/board_lock.h"
#include "common/settings_file.h"
#include "common/settings_record.h"
#include "common/text_helpers.h"
#include "config/board_wait.h"
#include "config/menu/line_editor.h"
#include "config/menu/menu_bar.h"
#include "config/preview.h"
#include "platform/base/ascii_case.h"
#include "platform/terminal/console.h"

namespace tovik {

const char* const STATUS_RIGHT_TEXT = "TOVIK " TOVIK_VERSION_TEXT ": call and message graphs";

// Blue painting, gray rules and frames, yellow text, white hot keys, black on gray.
const MenuColors CONFIG_MENU_COLORS = {.PainterColor = 1,
                                       .FrameColor = 7,
                                       .MenuTextColor = 14,
                                       .HotKeyColor = 15,
                                       .HighlightBackground = 7,
                                       .HighlightColor = 0};

namespace {

// Every prompt opens here, yellow on red.
constexpr int PROMPT_LEFT = 10;
constexpr int PROMPT_TOP = 8;
constexpr uint8_t PROMPT_COLOR = 14;
constexpr uint8_t PROMPT_BACKGROUND = 4;
// The longest label used with this width, "New output directory:", has 21 characters; with the
// frame and a space the box is 35 + 21 + 3 = 59 columns wide, from column 10 to 68.
constexpr int TEXT_FIELD_WIDTH = 35;
constexpr int GOAL_FIELD_WIDTH = 3;

const char* const SECOND_MENU = "BBS";
const char* const SECOND_MENU_HELP = "Set up your BBS";

// Reads one key press; an extended key is the 0 and its scan code, both consumed, so the scan
// code never reaches the caller as a typed character. Returns 0 for an extended key.
int ReadKeyPress(Console& console) {
  const int key = console.ReadKey();
  if (key == 0) {
    console.ReadKey();
  }
  return key;
}

std::string PromptSetting(const ConfigState& state, const char* label, const std::string& value) {
  return PromptText(state.Menus.Editors(), label, value, PROMPT_LEFT, PROMPT_TOP, TEXT_FIELD_WIDTH,
                    PROMPT_COLOR, PROMPT_BACKGROUND);
}

// Three columns hold a goal up to 999, or a hexadecimal one such as $FF for 255. An emptied field
// or text that is no number comes back as 0. A longer value already in the record can be edited at
// its full length.
int32_t PromptGoal(const ConfigState& state, const char* label, int32_t value) {
  return PromptNumber(state.Menus.Editors(), label, value, PROMPT_LEFT, PROMPT_TOP,
                      GOAL_FIELD_WIDTH, PROMPT_COLOR, PROMPT_BACKGROUND);
}

// What a text prompt's answer becomes before it is stored: given the answer cut to the field's
// limit, and the limit.
using TextFinish = std::string (*)(std::string, std::size_t);

// The limit is unused because EditText has already cut the text; the parameter is there to fit
// TextFinish.
std::string AsTyped(std::string text, std::size_t /*limit*/) { return text; }

std::string UpperCase(std::string text, std::size_t /*limit*/) {
  UpperString(text);
  return text;
}

// A text of the record and the most characters TOVIK.DAT holds for it.
struct TextField {
  std::string SettingsRecord::*Member;
  std::size_t Limit;
};

// Being consteval, it makes the compiler work out the limit, so a member for which TextLimit gives
// no constant does not build.
consteval TextField TextFieldOf(std::string SettingsRecord::*member) {
  return {member, TextLimit(member)};
}

// Prompts for one of the record's texts and stores the answer, Esc's included, cut to the
// field's limit and then finished.
void EditText(ConfigState& state, const char* label, TextField field, TextFinish finish) {
  std::string& text = state.Settings.*field.Member;
  // The text is cut before finish runs, and finish gets the limit again because it may lengthen
  // the text, as DirectorySetting does with its backslash.
  text = finish(Cut(PromptSetting(state, label, text), field.Limit), field.Limit);
}

// A colour setting picked from the colour list; Esc keeps it.
void ChooseInto(ConfigState& state, uint8_t SettingsRecord::*color) {
  state.Settings.*color = ChooseColor(state.Run.Screen, state.Colors, state.Settings.*color);
}

void SetDays(ConfigState& state, uint8_t mode) {
  state.Settings.DaysMode = mode;
  DrawPreview(state.Preview());  // the goal line lies over the bars
}

// The entries capture state by reference, so it must stay at the same address for as long as the
// menus can call them.
void AddMenuTree(ConfigState& state) {
  MenuScreen& menus = state.Menus;
  AddMenuCommand(menus, "About", "TOVIK Configuration",
                 [&console = state.Run.Screen] { ShowAbout(console); });
  struct Item {
    const char* Menu;
    const char* Title;
    const char* MenuHelp;
    const char* ItemHelp;
    void (*Handler)(ConfigState&);
  };
  // The rows are added in this order, and rows of one menu repeat the same Menu text and help.
  static const Item ITEMS[] = {
      {SECOND_MENU, "BBS Name", SECOND_MENU_HELP, "Enter the name of your BBS", EditBbsName},
      {"Colors", "Graph", "Set up colors", "Color for bars in graph", ChooseBarColor},
      {"Colors", "Goal line", "Set up colors", "Color for the goal line", ChooseGoalColor},
      {"Colors", "Numbers", "Set up colors", "Color for numbers beside graph", ChooseNumberColor},
      {"Colors", "Ruler", "Set up colors", "Color for edge line around graph", ChooseRulerColor},
      {"Colors", "Title", "Set up colors", "Color for the title and BBS name", ChooseTitleColor},
      {"Colors", "Date", "Set up colors", "Color for the date", ChooseDateColor},
      {"Days", "25 days", "Set number of days to record", "Set graph to record 25 days", SetDays25},
      {"Days", "37 days", "Set number of days to record", "Set graph to record 37 days", SetDays37},
      {"Days", "75 days", "Set number of days to record", "Set graph to record 75 days", SetDays75},
      {"Other", "CPD Goal", "Miscellaneous Options", "Set goal for calls/day (0 disables)",
       EditCallsGoal},
      {"Other", "MPD Goal", "Miscellaneous Options", "Set goal for messages/day (0 disables)",
       EditMessagesGoal},
      {"Other", "Output Path", "Miscellaneous Options", "Set directory for TOVIK.A??",
       EditOutputPath},
      {"Other", "USERS.BBS Path", "Miscellaneous Options", "Set directory for USERS.BBS",
       EditUsersPath},
      {"Other", "Logfile Path", "Miscellaneous Options", "File to log activity to (null disables)",
       EditLogPath},
      {"Other", "Toggle Avatar", "Miscellaneous Options", "Enable or disable creation of TOVIK.AVT",
       ToggleAvatar},
  };
  for (const Item& item : ITEMS) {
    AddMenuItem(menus, item.Menu, item.Title, item.MenuHelp, item.ItemHelp,
                [&state, handler = item.Handler] { handler(state); });
  }
  AddMenuCommand(menus, "Quit", "Exit to DOS", [&state] {
    // The && keeps a declined Quit from touching the lock. QuitRequested stays false too when the
    // lock fails and the user chooses not to leave.
    state.Menus.QuitRequested = ConfirmQuit(state.Run.Screen) && TakeBoardForSave(state);
  });
}

// The text is stored, not printed, while the console is in use. Start-up and save each call this,
// so one run can collect two notices.
void NoteUnlocked(ConfigState& state, const RunLock& lock) {
  if (!lock.Problem().empty()) {
    state.Notices.push_back("tovikcfg: " + RunningUnlockedText(lock));
  }
}

}  // namespace

bool TakeBoardForSave(ConfigState& state) {
  DosError err;
  bool stopped = false;
  // On success SaveLock stays held after the return, and SaveLockTaken tells FinishConfig not to
  // take it again.
  if (WaitForBoard(state.Run.Screen, state.Run.Board, state.SaveLock, &err, &stopped)) {
    NoteUnlocked(state, state.SaveLock);
    state.SaveLockTaken = true;
    return true;
  }
  // Y sets LeaveUnsaved and lets Quit go through without a save. N or Esc leaves it false, so the
  // next Quit tries for the lock afresh.
  state.LeaveUnsaved = AskLeaveWithoutSaving(state.Run.Screen, WhyNotSaved(err, stopped));
  return state.LeaveUnsaved;
}

const std::vector<std::string>& AboutLines() {
  // Static, because AboutWindow returns a spec that points at this vector.
  static const std::vector<std::string> lines = {
      std::string("   TOVIK Configuration Program ") + TOVIK_VERSION_TEXT,
      "",
      "  Sets up the graphs of calls and",
      "  messages per day: colors, days,",
      "  goals, paths, BBS name and AVATAR.",
      "  Changes are saved when you Quit.",
      "       Press any key to continue.",
  };
  return lines;
}

// Height 9 is the seven lines of AboutLines plus two frame rows; a line added there needs a higher
// window here.
WindowSpec AboutWindow() {
  return {
      .Left = 20,
      .Top = 8,
      .Width = 41,
      .Height = 9,
      .FrameColor = 2,
      .LineColor = 7,
      .WindowBackground = 1,
      .LineCount = static_cast<int>(AboutLines().size()),
      .Lines = &AboutLines(),
  };
}

WindowSpec QuitWindow() {
  // Static, since the returned spec keeps its address. The text's 20 characters and two frame
  // columns make the width of 22.
  static const std::vector<std::string> lines = {" Really Quit? (Y/N) "};
  return {
      .Left = 29,
      .Top = 11,
      .Width = 22,
      .Height = 3,
      .FrameColor = 2,
      .LineColor = 7,
      .WindowBackground = 1,
      .LineCount = 1,
      .Lines = &lines,
  };
}

// With room to spare, c:\bbs becomes C:\BBS\. With a limit of 6 the text already fills the field,
// so the second Cut drops the added backslash again. An empty setting stays empty and does not
// turn into a lone backslash.
std::string DirectorySetting(std::string typed, std::size_t limit) {
  std::string path = Cut(std::move(typed), limit);
  UpperString(path);
  if (!path.empty() && path.back() != '\\') {
    path = Cut(path + '\\', limit);
  }
  return path;
}

void ShowAbout(Console& console) {
  const WindowSpec window_spec = AboutWindow();
  ScreenSave save;
  OpenWindow(console, window_spec, save);
  ReadKeyPress(console);
  CloseWindow(console, save);
}

void EditBbsName(ConfigState& state) {
  EditText(state, "BBS Name:", TextFieldOf(&SettingsRecord::BbsName), AsTyped);
  DrawTitleLine(state.Preview());
}

void ChooseBarColor(ConfigState& state) {
  ChooseInto(state, &SettingsRecord::BarColor);
  DrawPreview(state.Preview());  // the goal line lies over the bars
}

void ChooseGoalColor(ConfigState& state) {
  ChooseInto(state, &SettingsRecord::GoalColor);
  DrawGoalLine(state.Preview());
}

void ChooseNumberColor(ConfigState& state) {
  ChooseInto(state, &SettingsRecord::NumberColor);
  DrawScaleNumbers(state.Preview());
  DrawGoalLine(state.Preview());  // its label is in the number colour
}

void ChooseRulerColor(ConfigState& state) {
  ChooseInto(state, &SettingsRecord::RulerColor);
  DrawRuler(state.Preview());
}

void ChooseTitleColor(ConfigState& state) {
  ChooseInto(state, &SettingsRecord::TitleColor);
  DrawTitleLine(state.Preview());
}

void ChooseDateColor(ConfigState& state) {
  ChooseInto(state, &SettingsRecord::DateColor);
  DrawDateText(state.Preview());
}

void SetDays25(ConfigState& state) { SetDays(state, DAYS_25); }
void SetDays37(ConfigState& state) { SetDays(state, DAYS_37); }
void SetDays75(ConfigState& state) { SetDays(state, DAYS_75); }

void EditCallsGoal(ConfigState& state) {
  SettingsRecord& settings = state.Settings;
  settings.CallsGoal = PromptGoal(state, "Calls goal:", settings.CallsGoal);
  // The scale must follow the new goal before the redraw, because Preview() hands over the stored
  // PreviewScale.
  state.PreviewScale = PreviewScaleFor(settings.CallsGoal);
  DrawPreview(state.Preview());
}

void EditMessagesGoal(ConfigState& state) {
  SettingsRecord& settings = state.Settings;
  // PreviewScale depends on CallsGoal alone, so this goal calls for no new scale.
  settings.MessagesGoal = PromptGoal(state, "Messages goal:", settings.MessagesGoal);
}

void EditOutputPath(ConfigState& state) {
  EditText(state, "New output directory:", TextFieldOf(&SettingsRecord::OutputPath),
           DirectorySetting);
}

// The same label as the output directory's prompt.
void EditUsersPath(ConfigState& state) {
  EditText(state, "New output directory:", TextFieldOf(&SettingsRecord::UsersPath),
           DirectorySetting);
}

void EditLogPath(ConfigState& state) {
  // This names a file, not a directory, so it is upper-cased without a closing backslash.
  EditText(state, "Log activity to:", TextFieldOf(&SettingsRecord::LogPath), UpperCase);
}

void ToggleAvatar(ConfigState& state) {
  SettingsRecord& settings = state.Settings;
  // Any nonzero value counts as enabled and goes to 0, so after one toggle the field is 0 or 1.
  settings.AvatarEnabled = settings.AvatarEnabled == 0 ? 1 : 0;
  DrawAvatarLine(state.Preview());
}

bool ConfirmQuit(Console& console) {
  const WindowSpec window_spec = QuitWindow();
  ScreenSave save;
  OpenWindow(console, window_spec, save);
  char answer = 0;
  // Other keys are ignored. An extended key arrives as 0, which matches neither letter, and
  // ReadKeyPress has already consumed its scan code.
  while (answer != 'Y' && answer != 'N') {
    const int key = ReadKeyPress(console);
    answer = key == CHAR_ESC ? 'N' : AsciiUpper(static_cast<char>(key));
  }
  CloseWindow(console, save);
  return answer == 'Y';
}

void StartConfig(ConfigState& state) {
  // Before anything shows (the wait for the board included): an 80 x 24 terminal will do.
  state.Run.Screen.SetSpareRow(MENU_SPARE_ROW);
  SettingsRecord& settings = state.Settings;
  {
    // The lock is local to this block, which ends before the menus run; the save takes its own
    // lock in state.SaveLock.
    RunLock lock;  // a missing or old-layout TOVIK.DAT is written here
    DosError err;
    bool stopped = false;
    if (!WaitForBoard(state.Run.Screen, state.Run.Board, lock, &err, &stopped)) {
      ExitWithReport(err);
    }
    NoteUnlocked(state, lock);
    // Defaults go in before the load, so that values read from the file replace them; the other
    // way round they would overwrite the user's settings.
    ApplyDefaults(settings);
    LoadSettings(state.Run.Board, settings);
  }
  // Needs the loaded CallsGoal, and must be set before the painter first draws the preview.
  state.PreviewScale = PreviewScaleFor(settings.CallsGoal);
  BuildColorList(state.Colors);
  SetStatusRightText(state.Menus, STATUS_RIGHT_TEXT);
  AddMenuTree(state);
  // The painter asks for a new Preview() each time it runs, so a repaint shows the record and
  // scale as they are at that moment.
  SetBackgroundPainter(state.Menus, [&state] { DrawPreview(state.Preview()); });
}

void FinishConfig(ConfigState& state) {
  if (state.LeaveUnsaved) {
    return;  // the sysop's word
  }
  // Covers a caller that did not go through TakeBoardForSave. After a confirmed Quit the lock is
  // already held and is kept without a gap until the save is done.
  if (!state.SaveLockTaken) {
    LockSettings(state.Run.Board, state.SaveLock);
    NoteUnlocked(state, state.SaveLock);
  }
  // Set before the save so that the mark is written to TOVIK.DAT with the settings.
  state.Settings.RedrawPending = 1;
  SaveSettingsKeepingHistory(state.Run.Board, state.Settings);
  // Released after the file is written, so another program that honours the lock cannot get in
  // halfway through the save.
  state.SaveLock.Release();
  state.SaveLockTaken = false;
}

int RunConfig(const ConfigContext& run, std::vector<std::string>* notices) {
  // Declared outside the try block so that the handler can still read its Notices; rethrowing then
  // destroys the state along with any lock it holds.
  ConfigState state(run);
  try {
    StartConfig(state);
    RunMenus(state.Menus, CONFIG_MENU_COLORS);
    FinishConfig(state);
  } catch (...) {
    if (notices != nullptr) {
      *notices = state.Notices;
    }
    throw;
  }
  if (notices != nullptr) {
    *notices = state.Notices;
  }
  return 0;
}

}  // namespace tovik
