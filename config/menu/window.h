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

struct WindowSpec {
  uint8_t Left = 1;
  uint8_t Top = 1;  // 2: hangs from the rule under the menu bar, joined top corners
  uint8_t Width = 2;
  uint8_t Height = 2;
  uint8_t FrameColor = 7;
  uint8_t LineColor = 7;
  uint8_t WindowBackground = 0;
  uint8_t HighlightColor = 0;
  uint8_t HighlightBackground = 7;
  uint16_t LineCount = 0;
  const std::vector<std::string>* Lines = nullptr;  // LineCount texts; Lines[0] is line 1
};

// A saved rectangle (inclusive corners) and its cells row by row, left to right.
struct ScreenSave {
  uint8_t Left = 0;
  uint8_t Top = 0;
  uint8_t Right = 0;
  uint8_t Bottom = 0;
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
const FrameSet& FrameFor(uint8_t top);

void SaveArea(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, ScreenSave& save);
void OpenWindow(const WindowSpec& layout, ScreenSave& save);
// Puts the saved cells back directly; the cursor and the colours stay as they are.
void CloseWindow(const ScreenSave& save);
void DrawWindow(const WindowSpec& layout, uint16_t first_line);
void HighlightLine(const WindowSpec& layout, uint16_t line, uint8_t row);
void PlainLine(const WindowSpec& layout, uint16_t line, uint8_t row);
void ScrollAreaUp(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void ScrollAreaDown(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
// The chosen line (from 1), or 0 for Esc (and, in menu mode, Left, Right or Alt with a
// letter: MenuModeState below). A list without lines or a window without an inner row gives
// 0 at once.
uint16_t ChooseFromList(const WindowSpec& layout);
// The status-line help: 40 columns from column 2 of row 25 in MenuTextColor.
void ShowStatus(const std::string& text);

// Writes the text at the cursor in the current colours, cut at column 80 so that it never
// wraps; the screen's last cell is written directly so that the screen does not scroll.
void WriteInRow(std::string_view text);

// The list chooser's menu mode: how the menu bar (menu_bar.cpp) shows a drop-down through
// ChooseFromList. Toolkit-wide, because OpenWindow takes part in it.
//
// Before each ChooseFromList the caller sets
//   InDropDown     true: Left and Right leave the list (see NeighbourStep), so does Alt with
//                  a letter (see HotKey), and a line chosen with Enter stays on the screen
//                  while the caller runs the item;
//   DropDownItem   the line to start on;
//   ItemHelpTexts  the status-line help of each line, shown as the highlight moves;
//   SaveUnderMenu  true when the screen under the drop-down is to be kept in MenuSaveArea
//                  (the first showing, and again after an item's procedure has repainted).
// OpenWindow, seeing SaveUnderMenu, saves the area under the window into MenuSaveArea as well
// as into the window's own save, and clears the flag: a chosen drop-down is never closed by
// the chooser, so MenuSaveArea is how the caller takes it away later.
// After ChooseFromList the caller reads
//   DropDownItem   the line highlighted last (the drop-down reopens on it);
//   NeighbourStep  -1 or 1 when Left or Right left the list (the bar moves to that entry),
//                  0 otherwise;
//   HotKey         the letter (A to Z) when Alt with it left the list, 0 otherwise: the bar
//                  acts on it as on that letter typed, as after Esc and the letter;
// takes the drop-down away with CloseWindow(MenuSaveArea) when it is done with it, and sets
// InDropDown back to false. ChooseFromList itself clears ItemHelpTexts as it returns.
// MenuTextColor is the status line's colour (ShowStatus), set when the menus start.
struct MenuModeState {
  bool InDropDown = false;
  bool SaveUnderMenu = false;
  ScreenSave MenuSaveArea;
  uint8_t DropDownItem = 0;
  int NeighbourStep = 0;
  char HotKey = 0;
  const std::vector<std::string>* ItemHelpTexts = nullptr;  // [0] is the help of line 1
  uint8_t MenuTextColor = 0;
};
MenuModeState& MenuMode();
// Back to the start state (also for test fixtures).
void WindowInit();

}  // namespace tovik
