#include "config/menu/window.h"

#include <algorithm>

#include "common/screen_glyphs.h"
#include "common/text_helpers.h"
#include "platform/terminal/console.h"

namespace tovik {
namespace {

constexpr FrameSet NORMAL_FRAME = {.Vertical = LINE_VERTICAL,
                                   .Horizontal = LINE_HORIZONTAL,
                                   .TopLeft = CORNER_TOP_LEFT,
                                   .TopRight = CORNER_TOP_RIGHT,
                                   .BottomLeft = CORNER_BOTTOM_LEFT,
                                   .BottomRight = CORNER_BOTTOM_RIGHT};
// The top corners join the rule above.
constexpr FrameSet JOINED_FRAME = {.Vertical = LINE_VERTICAL,
                                   .Horizontal = LINE_HORIZONTAL,
                                   .TopLeft = TEE_DOWN,
                                   .TopRight = TEE_DOWN,
                                   .BottomLeft = CORNER_BOTTOM_LEFT,
                                   .BottomRight = CORNER_BOTTOM_RIGHT};

// The largest drop-down: 15 items and its frame, titles of 30 and its frame.
constexpr std::size_t MENU_SAVE_CELLS = 17 * 32;

MenuModeState& ModeState() {
  static MenuModeState state;
  return state;
}

// Writes text at an absolute position, dropping what lies off the screen.
void WriteAt(int x, int y, std::string_view text) {
  if (y < 1 || y > SCREEN_HEIGHT || x > SCREEN_WIDTH) {
    return;
  }
  if (x < 1) {
    const std::size_t drop = static_cast<std::size_t>(1 - x);
    if (drop >= text.size()) {
      return;
    }
    text.remove_prefix(drop);
    x = 1;
  }
  GotoXY(x, y);
  WriteInRow(text);
}

int InnerWidth(const WindowSpec& layout) { return std::max(0, layout.Width - 2); }
int VisibleRows(const WindowSpec& layout) { return std::max(0, layout.Height - 2); }

// Line j of the window, or an empty text for a line that does not exist.
std::string LineText(const WindowSpec& layout, uint32_t j) {
  if (layout.Lines == nullptr || j < 1 || j > layout.LineCount || j > layout.Lines->size()) {
    return {};
  }
  return (*layout.Lines)[j - 1];
}

std::string FittedLine(const WindowSpec& layout, uint32_t j) {
  return PadRight(LineText(layout, j), static_cast<uint8_t>(InnerWidth(layout)), ' ');
}

// One frame row (left char, fill, right char) cut to the window's width.
std::string FrameRow(const WindowSpec& layout, char left, char fill, char right) {
  std::string row(1, left);
  row += std::string(static_cast<std::size_t>(InnerWidth(layout)), fill);
  row += right;
  row.resize(std::min<std::size_t>(row.size(), layout.Width));
  return row;
}

void WriteLineAtRow(const WindowSpec& layout, uint16_t line, uint8_t row) {
  if (row < 1 || row > VisibleRows(layout)) {
    return;  // never over the frame
  }
  WriteAt(layout.Left + 1, layout.Top + row, FittedLine(layout, line));
}

void ScrollArea(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, bool up) {
  if (left < 1 || top < 1 || left > right || top > bottom || left > SCREEN_WIDTH ||
      top > SCREEN_HEIGHT) {
    return;
  }
  const int x = WhereX();
  const int y = WhereY();
  SetWindow(left, top, right, bottom);
  if (up) {
    DeleteLine();
  } else {
    InsertLine();
  }
  SetWindow(1, 1, SCREEN_WIDTH, SCREEN_HEIGHT);
  GotoXY(x, y);
}

void ShowHelpOf(uint16_t line) {
  const std::vector<std::string>* helps = ModeState().ItemHelpTexts;
  if (helps == nullptr) {
    return;
  }
  ShowStatus(line >= 1 && line <= helps->size() ? (*helps)[line - 1] : std::string());
}

// Where the list chooser stands: the highlighted line (from 1) and the row of the window it
// shows on (from 1). The moves draw what they change on the screen; the highlight on the new
// line is drawn by the chooser before it waits for the next key.
struct ListPosition {
  const WindowSpec& Layout;
  int Count;    // lines in the list
  int Visible;  // rows inside the frame
  int Line;
  int Row;

  ListPosition(const WindowSpec& layout, int start_line)
      : Layout(layout),
        Count(layout.LineCount),
        Visible(VisibleRows(layout)),
        Line(std::clamp(start_line, 1, std::max(Count, 1))),
        Row(std::min(Line, std::max(Visible, 1))) {}

  int FirstShown() const { return Line - Row + 1; }

  void Highlight() const {
    HighlightLine(Layout, static_cast<uint16_t>(Line), static_cast<uint8_t>(Row));
  }
  void Unhighlight() const {
    PlainLine(Layout, static_cast<uint16_t>(Line), static_cast<uint8_t>(Row));
  }
  // Redraws the window with first at its top row.
  void ShowPage(int first) const {
    DrawWindow(Layout, static_cast<uint16_t>(first));
    SetTextColor(Layout.LineColor);
  }
  // The rows inside the frame move by one when the highlight leaves the page.
  void ScrollInside(bool up) const {
    const auto left = static_cast<uint8_t>(Layout.Left + 1);
    const auto top = static_cast<uint8_t>(Layout.Top + 1);
    const auto right = static_cast<uint8_t>(std::clamp(Layout.Left + Layout.Width - 2, 0, 255));
    const auto bottom = static_cast<uint8_t>(std::clamp(Layout.Top + Layout.Height - 2, 0, 255));
    if (up) {
      ScrollAreaUp(left, top, right, bottom);
    } else {
      ScrollAreaDown(left, top, right, bottom);
    }
  }

  void LineUp() {
    if (Line == 1) {
      return;
    }
    Unhighlight();
    --Line;
    if (Row == 1) {
      ScrollInside(false);
    } else {
      --Row;
    }
  }

  void LineDown() {
    if (Line == Count) {
      return;
    }
    Unhighlight();
    ++Line;
    if (Row == Visible) {
      ScrollInside(true);
    } else {
      ++Row;
    }
  }

  // A page up puts the highlight on the top row, one page (less one line) higher.
  void PageUp() {
    Line = Line <= Visible ? 1 : Line - (Visible - 1);
    Row = 1;
    ShowPage(Line);
  }

  // A page down puts the highlight on the bottom row: from there a page (less one line)
  // further, else on the line shown at the bottom now.
  void PageDown() {
    if (Row == Visible) {
      Line = std::min(Line + (Visible - 1), Count);
      ShowPage(Line - Visible + 1);
    } else if (Count > Visible) {
      ShowPage(FirstShown());
      Line = std::min(Line + (Visible - Row), Count);
      Row = Visible;
    } else {
      Line = Row = Count;
      ShowPage(1);
    }
  }

  // An extended key; the others are not moves.
  void Move(int scan) {
    switch (scan) {
      case SCAN_UP:
        LineUp();
        break;
      case SCAN_DOWN:
        LineDown();
        break;
      case SCAN_PGUP:
        PageUp();
        break;
      case SCAN_PGDN:
        PageDown();
        break;
      default:
        break;
    }
  }
};

}  // namespace

const FrameSet& FrameFor(uint8_t top) { return top == 2 ? JOINED_FRAME : NORMAL_FRAME; }

MenuModeState& MenuMode() { return ModeState(); }

void WindowInit() {
  MenuModeState& m = ModeState();
  m = MenuModeState{};
  m.MenuSaveArea.Cells.reserve(MENU_SAVE_CELLS);
}

void WriteInRow(std::string_view text) {
  const int x = WhereX();
  const int y = WhereY();
  const std::size_t room = static_cast<std::size_t>(std::max(0, SCREEN_WIDTH - x + 1));
  if (text.size() > room) {
    text = text.substr(0, room);
  }
  if (text.empty()) {
    return;
  }
  if (y == SCREEN_HEIGHT && text.size() == room) {
    // Writing the last cell through the console would scroll the whole screen up.
    WriteText(text.substr(0, room - 1));
    WriteCell(SCREEN_WIDTH, SCREEN_HEIGHT,
              static_cast<uint16_t>(TextAttribute() << 8 | static_cast<uint8_t>(text.back())));
    GotoXY(SCREEN_WIDTH, SCREEN_HEIGHT);
  } else {
    WriteText(text);
  }
}

void SaveArea(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, ScreenSave& save) {
  save.Left = left;
  save.Top = top;
  save.Right = right;
  save.Bottom = bottom;
  save.Cells.clear();
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      save.Cells.push_back(ReadCell(x, y));
    }
  }
}

void CloseWindow(const ScreenSave& save) {
  std::size_t k = 0;
  for (int y = save.Top; y <= save.Bottom; ++y) {
    for (int x = save.Left; x <= save.Right; ++x) {
      if (k >= save.Cells.size()) {
        return;
      }
      WriteCell(x, y, save.Cells[k++]);
    }
  }
}

void OpenWindow(const WindowSpec& layout, ScreenSave& save) {
  // A window of no width or height covers nothing; its save holds nothing either.
  const int right = layout.Left + layout.Width - 1;
  const int bottom = layout.Top + layout.Height - 1;
  const uint8_t r = static_cast<uint8_t>(std::clamp(right, 0, 255));
  const uint8_t b = static_cast<uint8_t>(std::clamp(bottom, 0, 255));
  MenuModeState& m = ModeState();
  if (m.SaveUnderMenu) {
    SaveArea(layout.Left, layout.Top, r, b, m.MenuSaveArea);
  }
  m.SaveUnderMenu = false;
  SaveArea(layout.Left, layout.Top, r, b, save);
  DrawWindow(layout, 1);
}

void DrawWindow(const WindowSpec& layout, uint16_t first_line) {
  const FrameSet& f = FrameFor(layout.Top);
  SetBackground(layout.WindowBackground);
  if (layout.Width > 0 && layout.Height > 0) {
    SetTextColor(layout.FrameColor);
    WriteAt(layout.Left, layout.Top, FrameRow(layout, f.TopLeft, f.Horizontal, f.TopRight));
    for (int r = 2; r <= layout.Height - 1; ++r) {
      const int y = layout.Top + r - 1;
      const uint32_t j = static_cast<uint32_t>(r) + first_line - 2;
      SetTextColor(layout.FrameColor);
      WriteAt(layout.Left, y, std::string(1, f.Vertical));
      if (layout.Width >= 2) {
        SetTextColor(layout.LineColor);
        WriteAt(layout.Left + 1, y, FittedLine(layout, j));
        SetTextColor(layout.FrameColor);
        WriteAt(layout.Left + layout.Width - 1, y, std::string(1, f.Vertical));
      }
    }
    if (layout.Height >= 2) {
      SetTextColor(layout.FrameColor);
      WriteAt(layout.Left, layout.Top + layout.Height - 1,
              FrameRow(layout, f.BottomLeft, f.Horizontal, f.BottomRight));
    }
  }
  SetBackground(0);
  SetTextColor(7);
}

void HighlightLine(const WindowSpec& layout, uint16_t line, uint8_t row) {
  SetTextColor(layout.HighlightColor);
  SetBackground(layout.HighlightBackground);
  WriteLineAtRow(layout, line, row);
  SetBackground(layout.WindowBackground);
  SetTextColor(layout.LineColor);
}

void PlainLine(const WindowSpec& layout, uint16_t line, uint8_t row) {
  WriteLineAtRow(layout, line, row);
}

void ScrollAreaUp(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  ScrollArea(left, top, right, bottom, true);
}

void ScrollAreaDown(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  ScrollArea(left, top, right, bottom, false);
}

void ShowStatus(const std::string& text) {
  SetTextColor(ModeState().MenuTextColor);
  GotoXY(2, SCREEN_HEIGHT);
  WriteText(PadRight(text, 40, ' '));
}

uint16_t ChooseFromList(const WindowSpec& layout) {
  MenuModeState& m = ModeState();
  m.NeighbourStep = 0;
  m.HotKey = 0;
  const bool menu_mode = m.InDropDown;
  ListPosition list(layout, menu_mode ? m.DropDownItem : 1);
  ScreenSave own;
  OpenWindow(layout, own);
  if (list.Count == 0 || list.Visible == 0) {
    // Nothing to choose from: leave as with Esc.
    CloseWindow(own);
    SetTextColor(7);
    m.ItemHelpTexts = nullptr;
    return 0;
  }
  // OpenWindow shows the list from line 1; a start further down shows its own page.
  if (list.FirstShown() != 1) {
    list.ShowPage(list.FirstShown());
  } else {
    SetTextColor(layout.LineColor);
  }

  uint16_t result = 0;
  for (bool done = false; !done;) {
    list.Highlight();
    if (m.ItemHelpTexts != nullptr) {
      ShowHelpOf(static_cast<uint16_t>(list.Line));
      SetTextColor(layout.LineColor);  // the help writer leaves its own colour
    }
    const int key = ReadKey();
    if (key == CHAR_ENTER) {
      result = static_cast<uint16_t>(list.Line);
      done = true;
    } else if (key == CHAR_ESC) {
      done = true;
    } else if (key == 0) {
      const int scan = ReadKey();
      if (menu_mode && (scan == SCAN_LEFT || scan == SCAN_RIGHT)) {
        m.NeighbourStep = scan == SCAN_LEFT ? -1 : 1;
        done = true;
      } else if (menu_mode && AltLetter(scan) != 0) {
        m.HotKey = AltLetter(scan);
        done = true;
      } else {
        list.Move(scan);
      }
    }
  }
  if (menu_mode) {
    m.DropDownItem = static_cast<uint8_t>(list.Line);
  }
  // In menu mode a chosen drop-down stays on the screen while its item runs.
  if (!menu_mode || result == 0) {
    CloseWindow(own);
  }
  SetTextColor(7);
  m.ItemHelpTexts = nullptr;
  return result;
}

}  // namespace tovik
