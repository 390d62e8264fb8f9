#include "config/menu/menu_bar.h"

#include <algorithm>
#include <vector>

#include "common/screen_glyphs.h"
#include "common/text_helpers.h"
#include "config/menu/line_editor.h"
#include "config/menu/window.h"
#include "platform/base/ascii_case.h"
#include "platform/terminal/console.h"

namespace tovik {
namespace {

constexpr int FIRST_PAINTED_ROW = 3;
constexpr int LAST_PAINTED_ROW = 23;
constexpr int LOWER_RULE_ROW = 24;
constexpr int STATUS_ROW = 25;
// Row 25 ends in column 79: the console would scroll when its last cell is written.
constexpr std::size_t STATUS_WIDTH = 79;

struct MenuScreen {
  std::vector<MenuEntry> Entries;
  MenuProc BackgroundPainter = nullptr;
  std::string StatusRightText = " Bottom Right Info";
  std::string CenterTitle = "Top Center Info";
  bool QuitRequested = false;
  bool ReopenMenu = false;
  // A hot key that left a drop-down (Alt with its letter), acted on before the next key.
  char CarriedHotKey = 0;
  uint8_t PainterColor = 0;
  uint8_t FrameColor = 0;
  uint8_t MenuTextColor = 0;
  uint8_t HotKeyColor = 0;
  uint8_t HighlightBackground = 0;
  uint8_t HighlightColor = 0;
};

MenuScreen& Screen() {
  // Room for every entry up front: procedures may hold references to entries while they run.
  static MenuScreen screen = [] {
    MenuScreen fresh;
    fresh.Entries.reserve(MAX_MENU_ENTRIES);
    return fresh;
  }();
  return screen;
}

MenuEntry NewEntry(const std::string& title, const std::string& help) {
  MenuEntry e;
  if (!title.empty()) {
    e.HotKey = AsciiUpper(title[0]);
    e.Title = Cut(title.substr(1), MENU_TITLE_MAX);
  }
  e.Help = Cut(help, MENU_HELP_MAX);
  return e;
}

// Column of entry i's hot key (i from 0); its drop-down's left frame is one to the left.
int TitleColumn(std::size_t i) {
  int column = 2;
  for (std::size_t k = 0; k < i; ++k) {
    column += static_cast<int>(Screen().Entries[k].Title.size()) + 4;
  }
  return column;
}

void WriteTitle(std::size_t i, uint8_t hot_key_color, uint8_t title_color) {
  const int column = TitleColumn(i);
  if (column > SCREEN_WIDTH) {
    return;
  }
  const MenuEntry& e = Screen().Entries[i];
  GotoXY(column, 1);
  SetTextColor(hot_key_color);
  WriteInRow(std::string(1, e.HotKey));
  if (column + 1 > SCREEN_WIDTH) {
    return;
  }
  SetTextColor(title_color);
  WriteInRow(e.Title);
}

void HighlightTitle(std::size_t i) {
  const MenuScreen& s = Screen();
  SetBackground(s.HighlightBackground);
  WriteTitle(i, s.HighlightColor, s.HighlightColor);
  SetBackground(0);
}

void PlainTitle(std::size_t i) {
  const MenuScreen& s = Screen();
  WriteTitle(i, s.HotKeyColor, s.MenuTextColor);
}

void DrawMenuScreen(uint8_t painter_color) {
  const MenuScreen& s = Screen();
  SetBackground(0);
  ClearScreen();

  GotoXY(1, 1);
  SetTextColor(s.MenuTextColor);
  if (s.Entries.empty()) {
    const std::size_t l = s.CenterTitle.size();
    WriteInRow(PadLeft(
        s.CenterTitle,
        static_cast<uint8_t>(std::min<std::size_t>(l + 39 - l / 2, SHORT_STRING_MAX)), ' '));
  } else {
    WriteInRow(" ");
    // Each title at its own column, so that a bar too long for row 1 is cut there instead
    // of running on into row 2.
    for (std::size_t i = 0; i < s.Entries.size(); ++i) {
      const int column = TitleColumn(i);
      if (column > SCREEN_WIDTH) {
        break;
      }
      WriteTitle(i, s.HotKeyColor, s.MenuTextColor);
      if (column + 1 + static_cast<int>(s.Entries[i].Title.size()) <= SCREEN_WIDTH) {
        WriteInRow("   ");
      }
    }
  }

  GotoXY(1, 2);
  SetTextColor(s.FrameColor);
  WriteInRow(std::string(SCREEN_WIDTH, LINE_HORIZONTAL));

  GotoXY(1, FIRST_PAINTED_ROW);
  SetTextColor(painter_color);
  if (s.BackgroundPainter != nullptr) {
    s.BackgroundPainter();
  } else {
    for (int y = FIRST_PAINTED_ROW; y <= LAST_PAINTED_ROW; ++y) {
      GotoXY(1, y);
      WriteInRow(std::string(SCREEN_WIDTH, MEDIUM_SHADE));
    }
  }

  GotoXY(1, LOWER_RULE_ROW);
  SetTextColor(s.FrameColor);
  WriteInRow(std::string(SCREEN_WIDTH, LINE_HORIZONTAL));

  GotoXY(1, STATUS_ROW);
  SetTextColor(s.MenuTextColor);
  const std::string& right = s.StatusRightText;
  const std::string status =
      std::string(STATUS_WIDTH - std::min(STATUS_WIDTH, right.size()), ' ') + right;
  WriteInRow(status.substr(0, STATUS_WIDTH));

  if (!s.Entries.empty()) {
    ShowStatus(s.Entries.front().Help);
  }
}

void RunDropDown(std::size_t i) {
  MenuScreen& s = Screen();
  MenuModeState& m = MenuMode();
  DropDown& menu = s.Entries[i].Menu;
  const std::size_t count = std::min<std::size_t>(menu.ItemCount, MAX_DROP_DOWN_ITEMS);

  // Copies for the list chooser, made now and released at the end.
  const std::vector<std::string> lines(menu.ItemTitle.begin(), menu.ItemTitle.begin() + count);
  const std::vector<std::string> helps(menu.ItemHelp.begin(), menu.ItemHelp.begin() + count);
  std::size_t longest = 0;
  for (const std::string& line : lines) {
    longest = std::max(longest, line.size());
  }

  const WindowSpec layout{
      .Left = static_cast<uint8_t>(std::min(TitleColumn(i) - 1, 255)),
      .Top = 2,
      .Width = static_cast<uint8_t>(longest + 2),
      .Height = static_cast<uint8_t>(count + 2),
      .FrameColor = s.FrameColor,
      .LineColor = s.MenuTextColor,
      .WindowBackground = 0,
      .HighlightColor = s.HighlightColor,
      .HighlightBackground = s.HighlightBackground,
      .LineCount = static_cast<uint16_t>(count),
      .Lines = &lines,
  };

  // The menu-mode protocol of ChooseFromList: MenuModeState in window.h.
  m.DropDownItem = menu.CurrentItem;
  m.SaveUnderMenu = true;  // the screen as it is before the drop-down first shows
  uint16_t chosen = 0;
  do {
    m.InDropDown = true;
    m.ItemHelpTexts = &helps;
    chosen = ChooseFromList(layout);
    // With a painter the area under the drop-down is put back before any procedure runs.
    if (s.BackgroundPainter != nullptr) {
      CloseWindow(m.MenuSaveArea);
    }
    menu.CurrentItem = m.DropDownItem;
    m.InDropDown = false;
    if (chosen != 0) {
      m.DropDownItem = static_cast<uint8_t>(chosen);
      if (chosen <= count && menu.ItemProc[chosen - 1] != nullptr) {
        menu.ItemProc[chosen - 1]();
      }
      if (s.BackgroundPainter != nullptr) {
        m.SaveUnderMenu = true;
      }
    }
  } while (chosen != 0);
  CloseWindow(m.MenuSaveArea);
  m.ItemHelpTexts = nullptr;
}

void DiscardWaitingKeys() {
  while (KeyPressed()) {
    ReadKey();
  }
}

// Runs entry i (from 0); current is the bar's current entry and may move to a neighbour.
void Activate(std::size_t i, std::size_t& current) {
  MenuScreen& s = Screen();
  MenuEntry& e = s.Entries[i];
  if (!e.IsDropDown) {
    if (e.Proc != nullptr) {
      e.Proc();
    }
  } else {
    RunDropDown(i);
    const int step = MenuMode().NeighbourStep;
    const int n = static_cast<int>(s.Entries.size());
    current = static_cast<std::size_t>(((static_cast<int>(current) + step) % n + n) % n);
    s.ReopenMenu = step != 0;
    s.CarriedHotKey = MenuMode().HotKey;
  }
  DiscardWaitingKeys();
}

// One key on the bar.
void BarKey(std::size_t& current) {
  MenuScreen& s = Screen();
  const std::size_t n = s.Entries.size();
  char typed = s.CarriedHotKey;
  s.CarriedHotKey = 0;
  if (typed == 0) {
    const int key = ReadKey();
    if (key == 0) {
      const int scan = ReadKey();
      if (scan == SCAN_LEFT) {
        PlainTitle(current);
        current = current == 0 ? n - 1 : current - 1;
        return;
      }
      if (scan == SCAN_RIGHT) {
        PlainTitle(current);
        current = current + 1 == n ? 0 : current + 1;
        return;
      }
      // Alt with a letter is that letter's hot key; other extended keys are ignored.
      typed = AltLetter(scan);
      if (typed == 0) {
        return;
      }
    } else if (key == CHAR_ENTER) {
      PlainTitle(current);
      Activate(current, current);
      return;
    } else {
      // Esc stands for the last entry's hot key (the program's Quit).
      typed = key == CHAR_ESC ? s.Entries.back().HotKey : AsciiUpper(static_cast<char>(key));
    }
  }
  for (std::size_t k = n; k-- > 0;) {
    if (s.Entries[k].HotKey == typed) {
      PlainTitle(current);
      current = k;
      Activate(current, current);
      return;
    }
  }
}

}  // namespace

void AddMenuCommand(const std::string& title, const std::string& help, MenuProc proc) {
  MenuScreen& s = Screen();
  if (s.Entries.size() >= MAX_MENU_ENTRIES) {
    return;
  }
  MenuEntry e = NewEntry(title, help);
  e.Proc = proc;
  s.Entries.push_back(std::move(e));
}

void AddMenuItem(const std::string& menu_title, const std::string& item_title,
                 const std::string& menu_help, const std::string& item_help, MenuProc proc) {
  MenuScreen& s = Screen();
  MenuEntry* found = nullptr;
  for (MenuEntry& e : s.Entries) {
    if (std::string(1, e.HotKey) + e.Title == menu_title) {
      found = &e;
      break;
    }
  }
  if (found == nullptr) {
    if (s.Entries.size() >= MAX_MENU_ENTRIES) {
      return;
    }
    MenuEntry e = NewEntry(menu_title, menu_help);
    e.IsDropDown = true;
    s.Entries.push_back(std::move(e));
    found = &s.Entries.back();
  }
  if (!found->IsDropDown) {
    return;
  }
  DropDown& menu = found->Menu;
  if (menu.ItemCount >= MAX_DROP_DOWN_ITEMS) {
    return;
  }
  menu.ItemTitle[menu.ItemCount] = Cut(item_title, ITEM_TITLE_MAX);
  menu.ItemHelp[menu.ItemCount] = Cut(item_help, MENU_HELP_MAX);
  menu.ItemProc[menu.ItemCount] = proc;
  ++menu.ItemCount;
}

void SetBackgroundPainter(MenuProc painter) { Screen().BackgroundPainter = painter; }

void SetStatusRightText(const std::string& text) {
  Screen().StatusRightText = Cut(text, STATUS_RIGHT_MAX);
}

bool QuitRequested() { return Screen().QuitRequested; }
void SetQuitRequested(bool quit) { Screen().QuitRequested = quit; }

void MenuBarInit() {
  MenuScreen& s = Screen();
  s = MenuScreen{};
  s.Entries.reserve(MAX_MENU_ENTRIES);
}

void RunMenus(uint8_t painter_color, uint8_t frame_color, uint8_t menu_text_color,
              uint8_t hot_key_color, uint8_t highlight_background, uint8_t highlight_color) {
  MenuScreen& s = Screen();
  CursorOff();
  SetEditFillChar(MEDIUM_SHADE);
  s.PainterColor = painter_color;
  s.FrameColor = frame_color;
  s.MenuTextColor = menu_text_color;
  s.HotKeyColor = hot_key_color;
  s.HighlightBackground = highlight_background;
  s.HighlightColor = highlight_color;
  MenuMode().MenuTextColor = menu_text_color;
  DrawMenuScreen(painter_color);
  if (s.Entries.empty()) {
    return;
  }

  if (!s.Entries.front().IsDropDown && s.Entries.front().Proc != nullptr) {
    s.Entries.front().Proc();
  }
  std::size_t current = 0;
  do {
    HighlightTitle(current);
    if (s.Entries[current].IsDropDown && s.ReopenMenu) {
      PlainTitle(current);
      Activate(current, current);
    } else {
      ShowStatus(s.Entries[current].Help);
      BarKey(current);
    }
  } while (!s.QuitRequested);

  SetBackground(0);
  ClearScreen();
  CursorUnderline();
}

}  // namespace tovik
