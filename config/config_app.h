#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/menu/menu_bar.h"
#include "config/menu/window.h"

// The configuration program: start-up, the menu tree with a handler for every entry, the About
// and Really Quit windows, and the save after Quit. All editing happens on ConfigSettings()
// (config/preview.h); TOVIK.DAT is written only after the sysop has confirmed Quit.
namespace tovik {

// The whole program on an installed console: start-up, RunMenus, then RedrawPending := 1 and
// the save. Returns the exit code (0). A wrong-size TOVIK.DAT or a failed file operation ends
// it with ExitRequest, which the caller catches.
int RunConfig();

// The steps of RunConfig, for tests: StartConfig initialises the toolkit, loads the settings
// and builds the preview's scale, the colour list, and the status text, menu tree and painter
// of the menus; FinishConfig sets RedrawPending and saves.
void StartConfig(MenuScreen& menus);
void FinishConfig();

// The menus' colours, the status line's right-hand text and the About window's lines.
extern const MenuColors CONFIG_MENU_COLORS;
extern const char* const STATUS_RIGHT_TEXT;
const std::vector<std::string>& AboutLines();
WindowSpec AboutWindow();
WindowSpec QuitWindow();

// The handlers of the menu entries, in the order of the menu tree.
void ShowAbout();
void EditBbsName();
void ChooseBarColor();
void ChooseGoalColor();
void ChooseNumberColor();
void ChooseRulerColor();
void ChooseTitleColor();
void ChooseDateColor();
void SetDays25();
void SetDays37();
void SetDays75();
void EditCallsGoal();
void EditMessagesGoal();
void EditOutputPath();
void EditUsersPath();
void EditLogPath();
void ToggleAvatar();
// The Really Quit window: true for Y, false for N or Esc.
bool ConfirmQuit();

// A directory as the settings keep it: upper case, cut to limit, and ending in a backslash
// unless empty or already at the limit.
std::string DirectorySetting(std::string typed, std::size_t limit);

}  // namespace tovik
