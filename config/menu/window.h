#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Framed windows over the console, the saved rectangles under them, and the list chooser
// that also shows the drop-downs of the menu bar (menu mode). Windows close in the reverse
// order of opening; each ScreenSave belongs to the code that opened its window.
//
// Positions are absolute screen positions; the console's window is the whole screen except
// inside ScrollAreaUp/ScrollAreaDown. Nothing is drawn outside the screen: a window that
// does not fit is cut at the screen's edge, and the last cell of the screen is written
// without making the console scroll.
namespace tovik {

class Console;

// Positions and sizes are ints, as the console's (console.h); colours are colour numbers.
struct WindowSpec {
  int Left = 1;
  int Top = 1;  // 2: hangs from the rule under the menu bar, joined top corners
  int Width = 2;
  int Height = 2;
  uint8_t FrameColor = 7;
  uint8_t LineColor = 7;
  uint8_t WindowBackground = 0;
  uint8_t HighlightColor = 0;
  uint8_t HighlightBackground = 7;
  int LineCount = 0;
  const std::vector<std::string>* Lines = nullptr;  // LineCount texts; Lines[0] is line 1
};

// A saved rectangle (inclusive corners) and its cells row by row, left to right.
struct ScreenSave {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  std::vector<uint16_t> Cells;
};

// The six frame characters: vertical, horizontal, top-left, top-right, bottom-left,
// bottom-right.
struct FrameSet {
  char Vertical;
  char Horizontal;
  char TopLeft;
  char TopRight;
  char BottomLeft;
  char BottomRight;
};
// The joined set exactly when top is 2 (the drop-downs hanging from the rule on row 2).
const FrameSet& FrameFor(int top);

void SaveArea(const Console& console, int left, int top, int right, int bottom, ScreenSave& save);
void OpenWindow(Console& console, const WindowSpec& window_spec, ScreenSave& save);
// Puts the saved cells back directly; the cursor and the colours stay as they are.
void CloseWindow(Console& console, const ScreenSave& save);
void DrawWindow(Console& console, const WindowSpec& window_spec, int first_line);
void HighlightLine(Console& console, const WindowSpec& window_spec, int line, int row);
void PlainLine(Console& console, const WindowSpec& window_spec, int line, int row);
void ScrollAreaUp(Console& console, int left, int top, int right, int bottom);
void ScrollAreaDown(Console& console, int left, int top, int right, int bottom);
// How the list chooser runs: a plain list, or a drop-down of the menu bar (menu_bar.cpp), in
// which Left and Right (see ListResult::Step) and Alt with a letter (ListResult::HotKey) leave
// the list too, and a line chosen with Enter stays on the screen while the caller runs the item.
enum class ListMode : uint8_t { PLAIN, DROP_DOWN };

struct ListOptions {
  ListMode Mode = ListMode::PLAIN;
  int StartLine = 1;  // highlighted first, in menu mode; a plain list starts on line 1
  // The status-line help of each line ([0] is line 1's), shown in HelpColor as the highlight
  // moves; none when null.
  const std::vector<std::string>* HelpTexts = nullptr;
  uint8_t HelpColor = 0;
  // When set, the area under the window is saved here as well as into the chooser's own save:
  // a chosen drop-down is never closed by the chooser, so this is how the caller takes it away.
  ScreenSave* SaveUnder = nullptr;
};

struct ListResult {
  int Chosen = 0;   // the line chosen with Enter (from 1); 0 when the list was left
  int Line = 0;     // the line highlighted last (the start line when nothing could show)
  int Step = 0;     // -1 or 1 when Left or Right left a drop-down, 0 otherwise
  char HotKey = 0;  // the letter (A to Z) when Alt with it left a drop-down, 0 otherwise
};

// Lets the user move a highlight over the lines and choose one. A list without lines or a
// window without an inner row gives Chosen 0 at once.
ListResult ChooseFromList(Console& console, const WindowSpec& window_spec,
                          const ListOptions& options = {});
// The status-line help: 40 columns from column 2 of row 25 in the colour given, on the current
// background.
void ShowStatus(Console& console, const std::string& text, uint8_t color);

// Writes the text at the cursor in the current colours, cut at column 80 so that it never
// wraps; the screen's last cell is written directly so that the screen does not scroll.
void WriteInRow(Console& console, std::string_view text);

}  // namespace tovik
