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
void WriteAt(Console& console, int x, int y, std::string_view text) {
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
  console.GotoXY(x, y);
  WriteInRow(console, text);
}

int InnerWidth(const WindowSpec& window_spec) { return std::max(0, window_spec.Width - 2); }
int VisibleRows(const WindowSpec& window_spec) { return std::max(0, window_spec.Height - 2); }

// Line j of the window, or an empty text for a line that does not exist.
std::string LineText(const WindowSpec& window_spec, int j) {
  if (window_spec.Lines == nullptr || j < 1 || j > window_spec.LineCount ||
      static_cast<std::size_t>(j) > window_spec.Lines->size()) {
    return {};
  }
  return (*window_spec.Lines)[static_cast<std::size_t>(j - 1)];
}

// A line is a short string: no text area is wider than 255 columns.
std::string FittedLine(const WindowSpec& window_spec, int j) {
  const auto width = static_cast<uint8_t>(std::min<int>(InnerWidth(window_spec), SHORT_STRING_MAX));
  return PadRight(LineText(window_spec, j), width, ' ');
}

// One frame row (left char, fill, right char) cut to the window's width.
std::string FrameRow(const WindowSpec& window_spec, char left, char fill, char right) {
  std::string row(1, left);
  row += std::string(static_cast<std::size_t>(InnerWidth(window_spec)), fill);
  row += right;
  row.resize(
      std::min<std::size_t>(row.size(), static_cast<std::size_t>(std::max(window_spec.Width, 0))));
  return row;
}

void WriteLineAtRow(Console& console, const WindowSpec& window_spec, int line, int row) {
  if (row < 1 || row > VisibleRows(window_spec)) {
    return;  // never over the frame
  }
  WriteAt(console, window_spec.Left + 1, window_spec.Top + row, FittedLine(window_spec, line));
}

// Which way the rows of an area move by one.
enum class Scroll : uint8_t { UP, DOWN };

void ScrollArea(Console& console, int left, int top, int right, int bottom, Scroll way) {
  if (left < 1 || top < 1 || left > right || top > bottom || left > SCREEN_WIDTH ||
      top > SCREEN_HEIGHT) {
    return;
  }
  const int x = console.WhereX();
  const int y = console.WhereY();
  console.SetWindow(left, top, right, bottom);
  if (way == Scroll::UP) {
    console.DeleteLine();
  } else {
    console.InsertLine();
  }
  console.SetWindow(1, 1, SCREEN_WIDTH, SCREEN_HEIGHT);
  console.GotoXY(x, y);
}

// The rectangle a window covers, as its save records it. A window of no width or height
// covers nothing; its save holds nothing either.
void SaveUnderWindow(const Console& console, const WindowSpec& window_spec, ScreenSave& save) {
  SaveArea(console, window_spec.Left, window_spec.Top, window_spec.Left + window_spec.Width - 1,
           window_spec.Top + window_spec.Height - 1, save);
}

// One showing of the list chooser: the highlighted line (from 1), the row of the window it
// shows on (from 1) and the result so far. The moves draw what they change on the screen; the
// highlight on the new line is drawn by the chooser before it waits for the next key.
struct ListPosition {
  Console& Screen;
  const WindowSpec& Window;
  ListMode Mode;
  int Count;    // lines in the list
  int Visible;  // rows inside the frame
  int Line;
  int Row;
  ListResult Result;

  ListPosition(Console& console, const WindowSpec& window_spec, const ListOptions& options)
      : Screen(console),
        Window(window_spec),
        Mode(options.Mode),
        Count(window_spec.LineCount),
        Visible(VisibleRows(window_spec)),
        Line(std::clamp<int>(Mode == ListMode::DROP_DOWN ? options.StartLine : 1, 1,
                             std::max(Count, 1))),
        Row(std::min(Line, std::max(Visible, 1))) {
    Result.Line = Line;
  }

  int FirstShown() const { return Line - Row + 1; }

  void Highlight() const { HighlightLine(Screen, Window, Line, Row); }
  void Unhighlight() const { PlainLine(Screen, Window, Line, Row); }
  // Redraws the window with first at its top row.
  void ShowPage(int first) const {
    DrawWindow(Screen, Window, first);
    Screen.SetTextColor(Window.LineColor);
  }
  // The rows inside the frame move by one when the highlight leaves the page.
  void ScrollInside(Scroll way) const {
    ScrollArea(Screen, Window.Left + 1, Window.Top + 1, Window.Left + Window.Width - 2,
               Window.Top + Window.Height - 2, way);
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
      Result.Chosen = Line;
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
    Result.Line = Line;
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

const FrameSet& FrameFor(int top) { return top == 2 ? JOINED_FRAME : NORMAL_FRAME; }

void WriteInRow(Console& console, std::string_view text) {
  const int x = console.WhereX();
  const int y = console.WhereY();
  const std::size_t room = static_cast<std::size_t>(std::max(0, SCREEN_WIDTH - x + 1));
  if (text.size() > room) {
    text = text.substr(0, room);
  }
  if (text.empty()) {
    return;
  }
  if (y == SCREEN_HEIGHT && text.size() == room) {
    // Writing the last cell through the console would scroll the whole screen up.
    console.WriteText(text.substr(0, room - 1));
    console.WriteCell(
        SCREEN_WIDTH, SCREEN_HEIGHT,
        static_cast<uint16_t>(console.TextAttribute() << 8 | static_cast<uint8_t>(text.back())));
    console.GotoXY(SCREEN_WIDTH, SCREEN_HEIGHT);
  } else {
    console.WriteText(text);
  }
}

void SaveArea(const Console& console, int left, int top, int right, int bottom, ScreenSave& save) {
  save.Left = left;
  save.Top = top;
  save.Right = right;
  save.Bottom = bottom;
  save.Cells.clear();
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      save.Cells.push_back(console.ReadCell(x, y));
    }
  }
}

void CloseWindow(Console& console, const ScreenSave& save) {
  std::size_t k = 0;
  for (int y = save.Top; y <= save.Bottom; ++y) {
    for (int x = save.Left; x <= save.Right; ++x) {
      if (k >= save.Cells.size()) {
        return;
      }
      console.WriteCell(x, y, save.Cells[k++]);
    }
  }
}

void OpenWindow(Console& console, const WindowSpec& window_spec, ScreenSave& save) {
  SaveUnderWindow(console, window_spec, save);
  DrawWindow(console, window_spec, 1);
}

void DrawWindow(Console& console, const WindowSpec& window_spec, int first_line) {
  const FrameSet& f = FrameFor(window_spec.Top);
  console.SetBackground(window_spec.WindowBackground);
  if (window_spec.Width > 0 && window_spec.Height > 0) {
    console.SetTextColor(window_spec.FrameColor);
    WriteAt(console, window_spec.Left, window_spec.Top,
            FrameRow(window_spec, f.TopLeft, f.Horizontal, f.TopRight));
    for (int r = 2; r <= window_spec.Height - 1; ++r) {
      const int y = window_spec.Top + r - 1;
      const int j = r + first_line - 2;
      console.SetTextColor(window_spec.FrameColor);
      WriteAt(console, window_spec.Left, y, std::string(1, f.Vertical));
      if (window_spec.Width >= 2) {
        console.SetTextColor(window_spec.LineColor);
        WriteAt(console, window_spec.Left + 1, y, FittedLine(window_spec, j));
        console.SetTextColor(window_spec.FrameColor);
        WriteAt(console, window_spec.Left + window_spec.Width - 1, y, std::string(1, f.Vertical));
      }
    }
    if (window_spec.Height >= 2) {
      console.SetTextColor(window_spec.FrameColor);
      WriteAt(console, window_spec.Left, window_spec.Top + window_spec.Height - 1,
              FrameRow(window_spec, f.BottomLeft, f.Horizontal, f.BottomRight));
    }
  }
  console.SetBackground(0);
  console.SetTextColor(7);
}

void HighlightLine(Console& console, const WindowSpec& window_spec, int line, int row) {
  console.SetTextColor(window_spec.HighlightColor);
  console.SetBackground(window_spec.HighlightBackground);
  WriteLineAtRow(console, window_spec, line, row);
  console.SetBackground(window_spec.WindowBackground);
  console.SetTextColor(window_spec.LineColor);
}

void PlainLine(Console& console, const WindowSpec& window_spec, int line, int row) {
  WriteLineAtRow(console, window_spec, line, row);
}

void ScrollAreaUp(Console& console, int left, int top, int right, int bottom) {
  ScrollArea(console, left, top, right, bottom, Scroll::UP);
}

void ScrollAreaDown(Console& console, int left, int top, int right, int bottom) {
  ScrollArea(console, left, top, right, bottom, Scroll::DOWN);
}

void ShowStatus(Console& console, const std::string& text, uint8_t color) {
  console.SetTextColor(color);
  console.GotoXY(2, SCREEN_HEIGHT);
  console.WriteText(PadRight(text, 40, ' '));
}

ListResult ChooseFromList(Console& console, const WindowSpec& window_spec,
                          const ListOptions& options) {
  ListPosition list(console, window_spec, options);
  if (options.SaveUnder != nullptr) {
    SaveUnderWindow(console, window_spec, *options.SaveUnder);
  }
  ScreenSave own;
  OpenWindow(console, window_spec, own);
  if (list.Count == 0 || list.Visible == 0) {
    // Nothing to choose from: leave as with Esc.
    CloseWindow(console, own);
    console.SetTextColor(7);
    return list.Result;
  }
  // OpenWindow shows the list from line 1; a start further down shows its own page.
  if (list.FirstShown() != 1) {
    list.ShowPage(list.FirstShown());
  } else {
    console.SetTextColor(window_spec.LineColor);
  }

  for (bool done = false; !done;) {
    list.Highlight();
    const std::vector<std::string>* helps = options.HelpTexts;
    if (helps != nullptr) {
      const std::size_t line = static_cast<std::size_t>(list.Line);
      ShowStatus(console, line <= helps->size() ? (*helps)[line - 1] : std::string(),
                 options.HelpColor);
      console.SetTextColor(window_spec.LineColor);  // the help writer leaves its own colour
    }
    const int key = console.ReadKey();
    done = list.HandleKey(key, key == 0 ? console.ReadKey() : 0);
  }
  // In menu mode a chosen drop-down stays on the screen while its item runs.
  if (list.Mode == ListMode::PLAIN || list.Result.Chosen == 0) {
    CloseWindow(console, own);
  }
  console.SetTextColor(7);
  return list.Result;
}

}  // namespace tovik
