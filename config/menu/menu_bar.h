#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/menu/line_editor.h"
#include "config/menu/window.h"

// The pull-down menu screen: a bar of command and drop-down entries on row 1, rules on rows
// 2 and 24, a painted background on rows 3 to 23 and a status line on row 25. RunMenus
// dispatches keys to the entries' procedures until one of them sets QuitRequested.
namespace tovik {

// What an entry or item runs; it carries whatever data it works on.
using MenuProc = std::function<void()>;

inline constexpr std::size_t MAX_MENU_ENTRIES = 12;
inline constexpr std::size_t MAX_DROP_DOWN_ITEMS = 15;
inline constexpr std::size_t MENU_TITLE_MAX = 20;
inline constexpr std::size_t MENU_HELP_MAX = 40;
inline constexpr std::size_t ITEM_TITLE_MAX = 30;
inline constexpr std::size_t STATUS_RIGHT_MAX = 80;
// The row the menu screen can do without on a terminal one row short (SetSpareRow): the lower
// rule, which only separates the painted rows from the status line. Nothing else is ever drawn
// there: every window the toolkit opens ends above it, so the status line takes its place.
inline constexpr int MENU_SPARE_ROW = 24;

// The menu of a drop-down entry; items numbered from 1 (index 0 is item 1).
struct DropDown {
  uint16_t ItemCount = 0;
  std::array<std::string, MAX_DROP_DOWN_ITEMS> ItemHelp;
  std::array<std::string, MAX_DROP_DOWN_ITEMS> ItemTitle;
  int CurrentItem = 1;  // highlighted when it opens: the item last highlighted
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

// The colours of the menu screen: PainterColor is set before the background is painted,
// FrameColor draws the rules and the drop-downs' frames, MenuTextColor the titles, the status
// line and the items, HotKeyColor each title's first letter; the highlighted title or item is
// HighlightColor on HighlightBackground.
struct MenuColors {
  uint8_t PainterColor = 0;
  uint8_t FrameColor = 0;
  uint8_t MenuTextColor = 0;
  uint8_t HotKeyColor = 0;
  uint8_t HighlightBackground = 0;
  uint8_t HighlightColor = 0;
};

// One menu screen on a console: its table of entries, its settings and where it stands. A new
// one has no entries, no painter and the initial texts. The program's procedures reach the
// console and the editors' fill character through it.
struct MenuScreen {
  explicit MenuScreen(Console& console);

  // The editors as this screen hands them: on its console, filling with EditFillChar.
  EditSurface Editors() const { return {*Screen, EditFillChar}; }

  Console* Screen;                 // where it is drawn; never null
  std::vector<MenuEntry> Entries;  // at most MAX_MENU_ENTRIES, never moved once added
  MenuProc BackgroundPainter;
  std::string StatusRightText = " Bottom Right Info";
  std::string CenterTitle = "Top Center Info";
  // Set by the procedure that ends the program; the menus end after that procedure.
  bool QuitRequested = false;
  bool ReopenMenu = false;  // the current drop-down opens without waiting for a key
  // A hot key that left a drop-down (Alt with its letter), acted on before the next key.
  char CarriedHotKey = 0;
  std::size_t Current = 0;  // the bar's current entry, from 0
  MenuColors Colors;
  // Under the open drop-down; it stays on the screen after an item is chosen, and this is how
  // it is taken away.
  ScreenSave MenuSaveArea;
  // What fills the empty columns of the editors' fields: a blank before the menus start, 177
  // from then on, inside the menu screen.
  char EditFillChar = ' ';
};

void AddMenuCommand(MenuScreen& menus, const std::string& title, const std::string& help,
                    MenuProc proc);
// Adds to the drop-down whose full title equals menu_title exactly, creating it (with
// menu_help) at the first mention. An item for a command entry, or a sixteenth item, is
// dropped.
void AddMenuItem(MenuScreen& menus, const std::string& menu_title, const std::string& item_title,
                 const std::string& menu_help, const std::string& item_help, MenuProc proc);
void SetBackgroundPainter(MenuScreen& menus, MenuProc painter);
void SetStatusRightText(MenuScreen& menus, const std::string& text);

// Draws the screen and runs the menus until a procedure sets QuitRequested, then clears the
// screen. Without entries it returns at once, the screen left as drawn.
void RunMenus(MenuScreen& menus, const MenuColors& colors);
// RunMenus in its steps. StartMenus draws the screen and runs the first entry's command; false
// when there are no entries (nothing more to run). MenuPass is one pass of the loop (a key on
// the bar and what it runs, or a drop-down reopened) and says whether the menus are done.
// EndMenus clears the screen and shows the cursor again.
bool StartMenus(MenuScreen& menus, const MenuColors& colors);
bool MenuPass(MenuScreen& menus);
void EndMenus(MenuScreen& menus);

}  // namespace tovik
