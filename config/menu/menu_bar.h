#pragma once
#include <cstdint>
#include <string>

// The pull-down menu screen: a bar of command and drop-down entries on row 1, rules on rows
// 2 and 24, a painted background on rows 3 to 23 and a status line on row 25. RunMenus
// dispatches keys to the entries' procedures until one of them sets QuitRequested.
namespace tovik {

using MenuProc = void (*)();

void AddMenuCommand(const std::string& title, const std::string& help, MenuProc proc);
void AddMenuItem(const std::string& menu_title, const std::string& item_title,
                 const std::string& menu_help, const std::string& item_help, MenuProc proc);
void SetBackgroundPainter(MenuProc painter);
void SetStatusRightText(const std::string& text);
void RunMenus(uint8_t painter_color, uint8_t frame_color, uint8_t menu_text_color,
              uint8_t hot_key_color, uint8_t highlight_background, uint8_t highlight_color);
bool& QuitRequested();
// Back to the start state: no entries, no painter, the initial texts (also for test fixtures).
void MenuBarInit();

}  // namespace tovik
