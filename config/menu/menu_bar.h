#pragma once
#include <array>
#include <cstdint>
#include <string>

// The pull-down menu screen: a bar of command and drop-down entries on row 1, rules on rows
// 2 and 24, a painted background on rows 3 to 23 and a status line on row 25. RunMenus
// dispatches keys to the entries' procedures until one of them sets QuitRequested.
//
// The toolkit's start state is WindowInit, LineEditorInit and MenuBarInit together.
namespace tovik {

using MenuProc = void (*)();

inline constexpr std::size_t MAX_MENU_ENTRIES = 12;
inline constexpr std::size_t MAX_DROP_DOWN_ITEMS = 15;
inline constexpr std::size_t MENU_TITLE_MAX = 20;
inline constexpr std::size_t MENU_HELP_MAX = 40;
inline constexpr std::size_t ITEM_TITLE_MAX = 30;
inline constexpr std::size_t STATUS_RIGHT_MAX = 80;

// The menu of a drop-down entry; items numbered from 1 (index 0 is item 1).
struct DropDown {
  uint16_t ItemCount = 0;
  std::array<std::string, MAX_DROP_DOWN_ITEMS> ItemHelp;
  std::array<std::string, MAX_DROP_DOWN_ITEMS> ItemTitle;
  uint8_t CurrentItem = 1;  // highlighted when it opens: the item last highlighted
  std::array<MenuProc, MAX_DROP_DOWN_ITEMS> ItemProc{};
};

// One entry of the bar. Its full title is HotKey followed by Title.
struct MenuEntry {
  char HotKey = ' ';  // the title's first character, upper-cased (a-z only)
  std::string Title;  // the rest of the title
  std::string Help;
  bool IsDropDown = false;
  MenuProc Proc = nullptr;  // a command entry's procedure
  DropDown Menu;            // a drop-down entry's menu
};

void AddMenuCommand(const std::string& title, const std::string& help, MenuProc proc);
// Adds to the drop-down whose full title equals menu_title exactly, creating it (with
// menu_help) at the first mention. An item for a command entry, or a sixteenth item, is
// dropped.
void AddMenuItem(const std::string& menu_title, const std::string& item_title,
                 const std::string& menu_help, const std::string& item_help, MenuProc proc);
void SetBackgroundPainter(MenuProc painter);
void SetStatusRightText(const std::string& text);
void RunMenus(uint8_t painter_color, uint8_t frame_color, uint8_t menu_text_color,
              uint8_t hot_key_color, uint8_t highlight_background, uint8_t highlight_color);
bool QuitRequested();
// Set by the procedure that ends the program; RunMenus returns after the procedure.
void SetQuitRequested(bool quit);
// Back to the start state: no entries, no painter, the initial texts (also for test fixtures).
void MenuBarInit();

}  // namespace tovik
