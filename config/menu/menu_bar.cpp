#include "config/menu/menu_bar.h"

#include <algorithm>
#include <utility>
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
constexpr int LOWER_RULE_ROW = MENU_SPARE_ROW;
constexpr int STATUS_ROW = 25;
// Row 25 ends in column 79: the console would scroll when its last cell is written.
constexpr std::size_t STATUS_WIDTH = 79;

// The largest drop-down: 15 items and its frame, titles of 30 and its frame.
constexpr std::size_t MENU_SAVE_CELLS = (MAX_DROP_DOWN_ITEMS + 2) * (ITEM_TITLE_MAX + 2);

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
int TitleColumn(const MenuScreen& s, std::size_t i) {
  int column = 2;
  for (std::size_t k = 0; k < i; ++k) {
    column += static_cast<int>(s.Entries[k].Title.size()) + 4;
  }
  return column;
}

void WriteTitle(const MenuScreen& s, std::size_t i, uint8_t hot_key_color, uint8_t title_color) {
  const int column = TitleColumn(s, i);
  if (column > SCREEN_WIDTH) {
    return;
  }
  const MenuEntry& e = s.Entries[i];
  s.Screen->GotoXY(column, 1);
  s.Screen->SetTextColor(hot_key_color);
  WriteInRow(*s.Screen, std::string(1, e.HotKey));
  if (column + 1 > SCREEN_WIDTH) {
    return;
  }
  s.Screen->SetTextColor(title_color);
  WriteInRow(*s.Screen, e.Title);
}

void HighlightTitle(const MenuScreen& s, std::size_t i) {
  const MenuColors& c = s.Colors;
  s.Screen->SetBackground(c.HighlightBackground);
  WriteTitle(s, i, c.HighlightColor, c.HighlightColor);
  s.Screen->SetBackground(0);
}

void PlainTitle(const MenuScreen& s, std::size_t i) {
  const MenuColors& c = s.Colors;
  WriteTitle(s, i, c.HotKeyColor, c.MenuTextColor);
}

void DrawMenuScreen(const MenuScreen& s) {
  const MenuColors& c = s.Colors;
  s.Screen->SetBackground(0);
  s.Screen->ClearScreen();

  s.Screen->GotoXY(1, 1);
  s.Screen->SetTextColor(c.MenuTextColor);
  if (s.Entries.empty()) {
    const std::size_t l = s.CenterTitle.size();
    WriteInRow(
        *s.Screen,
        PadLeft(s.CenterTitle,
                static_cast<uint8_t>(std::min<std::size_t>(l + 39 - l / 2, SHORT_STRING_MAX)),
                ' '));
  } else {
    WriteInRow(*s.Screen, " ");
    // Each title at its own column, so that a bar too long for row 1 is cut there instead
    // of running on into row 2.
    for (std::size_t i = 0; i < s.Entries.size(); ++i) {
      const int column = TitleColumn(s, i);
      if (column > SCREEN_WIDTH) {
        break;
      }
      WriteTitle(s, i, c.HotKeyColor, c.MenuTextColor);
      if (column + 1 + static_cast<int>(s.Entries[i].Title.size()) <= SCREEN_WIDTH) {
        WriteInRow(*s.Screen, "   ");
      }
    }
  }

  s.Screen->GotoXY(1, 2);
  s.Screen->SetTextColor(c.FrameColor);
  WriteInRow(*s.Screen, std::string(SCREEN_WIDTH, LINE_HORIZONTAL));

  s.Screen->GotoXY(1, FIRST_PAINTED_ROW);
  s.Screen->SetTextColor(c.PainterColor);
  if (s.BackgroundPainter != nullptr) {
    s.BackgroundPainter();
  } else {
    for (int y = FIRST_PAINTED_ROW; y <= LAST_PAINTED_ROW; ++y) {
      s.Screen->GotoXY(1, y);
      WriteInRow(*s.Screen, std::string(SCREEN_WIDTH, MEDIUM_SHADE));
    }
  }

  s.Screen->GotoXY(1, LOWER_RULE_ROW);
  s.Screen->SetTextColor(c.FrameColor);
  WriteInRow(*s.Screen, std::string(SCREEN_WIDTH, LINE_HORIZONTAL));

  s.Screen->GotoXY(1, STATUS_ROW);
  s.Screen->SetTextColor(c.MenuTextColor);
  const std::string& right = s.StatusRightText;
  const std::string status =
      std::string(STATUS_WIDTH - std::min(STATUS_WIDTH, right.size()), ' ') + right;
  WriteInRow(*s.Screen, status.substr(0, STATUS_WIDTH));

  if (!s.Entries.empty()) {
    ShowStatus(*s.Screen, s.Entries.front().Help, c.MenuTextColor);
  }
}

// Shows entry i's drop-down until it is left; how it was left is the result (Step and HotKey).
ListResult RunDropDown(MenuScreen& s, std::size_t i) {
  const MenuColors& c = s.Colors;
  DropDown& menu = s.Entries[i].Menu;
  const std::size_t count = std::min<std::size_t>(menu.ItemCount, MAX_DROP_DOWN_ITEMS);

  // Copies for the list chooser, made now and released at the end.
  const std::vector<std::string> lines(menu.ItemTitle.begin(), menu.ItemTitle.begin() + count);
  const std::vector<std::string> helps(menu.ItemHelp.begin(), menu.ItemHelp.begin() + count);
  std::size_t longest = 0;
  for (const std::string& line : lines) {
    longest = std::max(longest, line.size());
  }

  const WindowSpec window_spec{
      .Left = TitleColumn(s, i) - 1,
      .Top = 2,
      .Width = static_cast<int>(longest) + 2,
      .Height = static_cast<int>(count) + 2,
      .FrameColor = c.FrameColor,
      .LineColor = c.MenuTextColor,
      .WindowBackground = 0,
      .HighlightColor = c.HighlightColor,
      .HighlightBackground = c.HighlightBackground,
      .LineCount = static_cast<int>(count),
      .Lines = &lines,
  };

  ListOptions options{
      .Mode = ListMode::DROP_DOWN,
      .StartLine = menu.CurrentItem,
      .HelpTexts = &helps,
      .HelpColor = c.MenuTextColor,
      .SaveUnder = &s.MenuSaveArea,  // the screen as it is before the drop-down first shows
  };
  ListResult left;
  do {
    left = ChooseFromList(*s.Screen, window_spec, options);
    // With a painter the area under the drop-down is put back before any procedure runs.
    if (s.BackgroundPainter != nullptr) {
      CloseWindow(*s.Screen, s.MenuSaveArea);
    }
    menu.CurrentItem = left.Line;
    options.StartLine = left.Line;
    // Without a painter the area saved at the first showing is the one to put back.
    options.SaveUnder = s.BackgroundPainter != nullptr ? &s.MenuSaveArea : nullptr;
    const auto chosen = static_cast<std::size_t>(left.Chosen);
    if (chosen != 0 && chosen <= count && menu.ItemProc[chosen - 1] != nullptr) {
      menu.ItemProc[chosen - 1]();
    }
  } while (left.Chosen != 0);
  CloseWindow(*s.Screen, s.MenuSaveArea);
  return left;
}

void DiscardWaitingKeys(MenuScreen& s) {
  while (s.Screen->KeyPressed()) {
    s.Screen->ReadKey();
  }
}

// Runs entry i (from 0); the bar's current entry may move to a neighbour.
void Activate(MenuScreen& s, std::size_t i) {
  MenuEntry& e = s.Entries[i];
  if (!e.IsDropDown) {
    if (e.Proc != nullptr) {
      e.Proc();
    }
  } else {
    const ListResult left = RunDropDown(s, i);
    const int step = left.Step;
    const int n = static_cast<int>(s.Entries.size());
    s.Current = static_cast<std::size_t>(((static_cast<int>(s.Current) + step) % n + n) % n);
    s.ReopenMenu = step != 0;
    s.CarriedHotKey = left.HotKey;
  }
  DiscardWaitingKeys(s);
}

// One key on the bar.
void BarKey(MenuScreen& s) {
  std::size_t& current = s.Current;
  const std::size_t n = s.Entries.size();
  char typed = s.CarriedHotKey;
  s.CarriedHotKey = 0;
  if (typed == 0) {
    const int key = s.Screen->ReadKey();
    if (key == 0) {
      const int scan = s.Screen->ReadKey();
      if (scan == SCAN_LEFT) {
        PlainTitle(s, current);
        current = current == 0 ? n - 1 : current - 1;
        return;
      }
      if (scan == SCAN_RIGHT) {
        PlainTitle(s, current);
        current = current + 1 == n ? 0 : current + 1;
        return;
      }
      // Alt with a letter is that letter's hot key; other extended keys are ignored.
      typed = AltLetter(scan);
      if (typed == 0) {
        return;
      }
    } else if (key == CHAR_ENTER) {
      PlainTitle(s, current);
      Activate(s, current);
      return;
    } else {
      // Esc stands for the last entry's hot key (the program's Quit).
      typed = key == CHAR_ESC ? s.Entries.back().HotKey : AsciiUpper(static_cast<char>(key));
    }
  }
  for (std::size_t k = n; k-- > 0;) {
    if (s.Entries[k].HotKey == typed) {
      PlainTitle(s, current);
      current = k;
      Activate(s, current);
      return;
    }
  }
}

}  // namespace

MenuScreen::MenuScreen(Console& console) : Screen(&console) {
  Entries.reserve(MAX_MENU_ENTRIES);
  MenuSaveArea.Cells.reserve(MENU_SAVE_CELLS);
}

void AddMenuCommand(MenuScreen& s, const std::string& title, const std::string& help,
                    MenuProc proc) {
  if (s.Entries.size() >= MAX_MENU_ENTRIES) {
    return;
  }
  MenuEntry e = NewEntry(title, help);
  e.Proc = std::move(proc);
  s.Entries.push_back(std::move(e));
}

void AddMenuItem(MenuScreen& s, const std::string& menu_title, const std::string& item_title,
                 const std::string& menu_help, const std::string& item_help, MenuProc proc) {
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
  menu.ItemProc[menu.ItemCount] = std::move(proc);
  ++menu.ItemCount;
}

void SetBackgroundPainter(MenuScreen& s, MenuProc painter) {
  s.BackgroundPainter = std::move(painter);
}

void SetStatusRightText(MenuScreen& s, const std::string& text) {
  s.StatusRightText = Cut(text, STATUS_RIGHT_MAX);
}

bool StartMenus(MenuScreen& s, const MenuColors& colors) {
  CursorOff(*s.Screen);
  s.EditFillChar = MEDIUM_SHADE;
  s.Colors = colors;
  DrawMenuScreen(s);
  if (s.Entries.empty()) {
    return false;
  }
  if (!s.Entries.front().IsDropDown && s.Entries.front().Proc != nullptr) {
    s.Entries.front().Proc();
  }
  s.Current = 0;
  return true;
}

bool MenuPass(MenuScreen& s) {
  HighlightTitle(s, s.Current);
  if (s.Entries[s.Current].IsDropDown && s.ReopenMenu) {
    PlainTitle(s, s.Current);
    Activate(s, s.Current);
  } else {
    ShowStatus(*s.Screen, s.Entries[s.Current].Help, s.Colors.MenuTextColor);
    BarKey(s);
  }
  return s.QuitRequested;
}

void EndMenus(MenuScreen& s) {
  s.Screen->SetBackground(0);
  s.Screen->ClearScreen();
  CursorUnderline(*s.Screen);
}

void RunMenus(MenuScreen& s, const MenuColors& colors) {
  if (!StartMenus(s, colors)) {
    return;
  }
  while (!MenuPass(s)) {
  }
  EndMenus(s);
}

}  // namespace tovik
