#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "config/menu/menu_bar.h"
#include "config/menu/window.h"
#include "config/preview.h"
#include "platform/files/dos_directory.h"
#include "platform/files/run_lock.h"

// The configuration program: start-up, the menu tree with a handler for every entry, the About
// and Really Quit windows, and the save after Quit. All editing happens on the ConfigState's
// record, which the handlers are given; TOVIK.DAT is written only after the sysop has confirmed
// Quit.
namespace tovik {

class Console;

// What a run of tovikcfg is handed by its entry point: the console it draws on and the board's
// directory, where TOVIK.DAT and its lock are.
struct ConfigContext {
  Console& Screen;
  const DosDirectory& Board;
};

// The whole program's state, as one run owns it. Settings is the program's one record: the
// driver loads it, the handlers edit it in place, the preview only reads it. PreviewScale is the
// count one row of the preview's scale stands for, kept from CallsGoal (PreviewScaleFor) after
// the load and after every change of CallsGoal. A state is never copied.
struct ConfigState {
  explicit ConfigState(const ConfigContext& run) : Run(run), Menus(run.Screen) {}
  ConfigState(const ConfigState&) = delete;
  ConfigState& operator=(const ConfigState&) = delete;

  // The preview of the settings as they are now.
  GraphPreview Preview() const { return {Run.Screen, Settings, PreviewScale}; }

  ConfigContext Run;
  MenuScreen Menus;
  SettingsRecord Settings;
  uint16_t PreviewScale = 1;
  ColorChooser Colors;
  // The save's lock, taken when Quit is confirmed and held until TOVIK.DAT is written; whether
  // the sysop chose to leave without saving when it could not be had; and the lines for
  // standard error, once the terminal is given back, that the program went on without it.
  RunLock SaveLock;
  bool SaveLockTaken = false;
  bool LeaveUnsaved = false;
  std::vector<std::string> Notices;
};

// The run, which TovikcfgMain (program.h) starts once the command line is read and the console
// made.
//
// The whole program on its console: start-up, RunMenus, then RedrawPending := 1 and the save.
// Returns the exit code (0). A wrong-size TOVIK.DAT or a failed file operation ends it with
// ExitRequest, which the caller catches. notices receives, also then, the lines for standard
// error once the terminal is given back (the program went on without the lock).
int RunConfig(const ConfigContext& run, std::vector<std::string>* notices = nullptr);

// The steps of RunConfig, for tests: StartConfig loads the settings and builds the preview's
// scale, the colour list, and the status text, menu tree and painter of the menus; FinishConfig
// sets RedrawPending and saves under the board's lock (the one TakeBoardForSave took, else its
// own), unless the sysop chose to leave without saving.
void StartConfig(ConfigState& state);
void FinishConfig(ConfigState& state);

// The menus' colours, the status line's right-hand text and the About window's lines.
extern const MenuColors CONFIG_MENU_COLORS;
extern const char* const STATUS_RIGHT_TEXT;
const std::vector<std::string>& AboutLines();
WindowSpec AboutWindow();
WindowSpec QuitWindow();

// The handlers of the menu entries, in the order of the menu tree.
void ShowAbout(Console& console);
void EditBbsName(ConfigState& state);
void ChooseBarColor(ConfigState& state);
void ChooseGoalColor(ConfigState& state);
void ChooseNumberColor(ConfigState& state);
void ChooseRulerColor(ConfigState& state);
void ChooseTitleColor(ConfigState& state);
void ChooseDateColor(ConfigState& state);
void SetDays25(ConfigState& state);
void SetDays37(ConfigState& state);
void SetDays75(ConfigState& state);
void EditCallsGoal(ConfigState& state);
void EditMessagesGoal(ConfigState& state);
void EditOutputPath(ConfigState& state);
void EditUsersPath(ConfigState& state);
void EditLogPath(ConfigState& state);
void ToggleAvatar(ConfigState& state);
// The Really Quit window: true for Y, false for N or Esc.
bool ConfirmQuit(Console& console);
// After a confirmed Quit: takes the board's lock for the save, waiting in the open
// (board_wait.h). True when the save may go ahead, or when the lock could not be had and the
// sysop chose to leave without saving; false keeps the sysop in the menus with every edit.
bool TakeBoardForSave(ConfigState& state);

// A directory as the settings keep it: upper case, cut to limit, and ending in a backslash
// unless empty or already at the limit.
std::string DirectorySetting(std::string typed, std::size_t limit);

}  // namespace tovik
