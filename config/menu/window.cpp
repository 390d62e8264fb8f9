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

// Which way the rows of an area move by one.
enum class Scroll : uint8_t { UP, DOWN };

void ScrollArea(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, Scroll way) {
  if (left < 1 || top < 1 || left > right || top > bottom || left > SCREEN_WIDTH ||
      top > SCREEN_HEIGHT) {
    return;
  }
  const int x = WhereX();
  const int y = WhereY();
  SetWindow(left, top, right, bottom);
  if (way == Scroll::UP) {
    DeleteLine();
  } else {
    InsertLine();
  }
  SetWindow(1, 1, SCREEN_WIDTH, SCREEN_HEIGHT);
  GotoXY(x, y);
}

// The rectangle a window covers, as its save records it.
void SaveUnderWindow(const WindowSpec& layout, ScreenSave& save) {
  // A window of no width or height covers nothing; its save holds nothing either.
  const int right = layout.Left + layout.Width - 1;
  const int bottom = layout.Top + layout.Height - 1;
  SaveArea(layout.Left, layout.Top, static_cast<uint8_t>(std::clamp(right, 0, 255)),
           static_cast<uint8_t>(std::clamp(bottom, 0, 255)), save);
}

// One showing of the list chooser: the highlighted line (from 1), the row of the window it
// shows on (from 1) and the result so far. The moves draw what they change on the screen; the
// highlight on the new line is drawn by the chooser before it waits for the next key.
struct ListPosition {
  const WindowSpec& Layout;
  ListMode Mode;
  int Count;    // lines in the list
  int Visible;  // rows inside the frame
  int Line;
  int Row;
  ListResult Result;

  ListPosition(const WindowSpec& layout, const ListOptions& options)
      : Layout(layout),
        Mode(options.Mode),
        Count(layout.LineCount),
        Visible(VisibleRows(layout)),
        Line(std::clamp<int>(Mode == ListMode::DROP_DOWN ? options.StartLine : 1, 1,
                             std::max(Count, 1))),
        Row(std::min(Line, std::max(Visible, 1))) {
    Result.Line = static_cast<uint16_t>(Line);
  }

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
  void ScrollInside(Scroll way) const {
    const auto left = static_cast<uint8_t>(Layout.Left + 1);
    const auto top = static_cast<uint8_t>(Layout.Top + 1);
    const auto right = static_cast<uint8_t>(std::clamp(Layout.Left + Layout.Width - 2, 0, 255));
    const auto bottom = static_cast<uint8_t>(std::clamp(Layout.Top + Layout.Height - 2, 0, 255));
    ScrollArea(left, top, right, bottom, way);
  }

  void LineUp() {
    if (Line == 1) {
      return;
    }
    Unhighlight();
    --Line;
    if (Row == 1) {
      ScrollInside(Scroll::DOWN);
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
      ScrollInside(Scroll::UP);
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

  // One key press: a character, or 0 and the scan code of an extended key. True when it
  // ends the choice; Result then holds how.
  bool HandleKey(int key, int scan) {
    const bool drop_down = Mode == ListMode::DROP_DOWN;
    bool done = true;
    if (key == CHAR_ENTER) {
      Result.Chosen = static_cast<uint16_t>(Line);
    } else if (key == 0 && drop_down && (scan == SCAN_LEFT || scan == SCAN_RIGHT)) {
      Result.Step = scan == SCAN_LEFT ? -1 : 1;
    } else if (key == 0 && drop_down && AltLetter(scan) != 0) {
      Result.HotKey = AltLetter(scan);
    } else if (key == 0) {
      Move(scan);
      done = false;
    } else {
      done = key == CHAR_ESC;  // other characters are ignored
    }
    Result.Line = static_cast<uint16_t>(Line);
    return done;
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
  SaveUnderWindow(layout, save);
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
  ScrollArea(left, top, right, bottom, Scroll::UP);
}

void ScrollAreaDown(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  ScrollArea(left, top, right, bottom, Scroll::DOWN);
}

void ShowStatus(const std::string& text, uint8_t color) {
  SetTextColor(color);
  GotoXY(2, SCREEN_HEIGHT);
  WriteText(PadRight(text, 40, ' '));
}

ListResult ChooseFromList(const WindowSpec& layout, const ListOptions& options) {
  ListPosition list(layout, options);
  if (options.SaveUnder != nullptr) {
    SaveUnderWindow(layout, *options.SaveUnder);
  }
  ScreenSave own;
  OpenWindow(layout, own);
  if (list.Count == 0 || list.Visible == 0) {
    // Nothing to choose from: leave as with Esc.
    CloseWindow(own);
    SetTextColor(7);
    return list.Result;
  }
  // OpenWindow shows the list from line 1; a start further down shows its own page.
  if (list.FirstShown() != 1) {
    list.ShowPage(list.FirstShown());
  } else {
    SetTextColor(layout.LineColor);
  }

  for (bool done = false; !done;) {
    list.Highlight();
    const std::vector<std::string>* helps = options.HelpTexts;
    if (helps != nullptr) {
      const std::size_t line = static_cast<std::size_t>(list.Line);
      ShowStatus(line <= helps->size() ? (*helps)[line - 1] : std::string(), options.HelpColor);
      SetTextColor(layout.LineColor);  // the help writer leaves its own colour
    }
    const int key = ReadKey();
    done = list.HandleKey(key, key == 0 ? ReadKey() : 0);
  }
  // In menu mode a chosen drop-down stays on the screen while its item runs.
  if (list.Mode == ListMode::PLAIN || list.Result.Chosen == 0) {
    CloseWindow(own);
  }
  SetTextColor(7);
  return list.Result;
}

}  // namespace tovik
