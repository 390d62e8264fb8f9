#pragma once
#include <cstdint>

// The seam between the console's cell array (console.h) and what shows it: the real terminal
// (curses_backend.h) or the scripted screen of the tests.
//
// The console calls PutRun for each run of cells that changed since the last present, then
// SetCursor and Flush; it calls WaitKey only after presenting. A backend starts out showing
// blanks in attribute 7 (cell 0x0720) with the cursor at (1, 1), and every row where it is.
namespace tovik {

// The screen: 80 x 25 cells, positions counted from 1 (x the column, y the row).
inline constexpr int SCREEN_WIDTH = 80;
inline constexpr int SCREEN_HEIGHT = 25;

// A terminal one row short (80 x 24, the size most terminal programs open with) still shows
// the screen when the program names a row it can do without, its spare row: that row is left
// out, and the rows below it move up one, so that row 25 stands on the terminal's last row. The
// cells stay 80 x 25 either way; only the backends' view changes. SpareRow 0 names none: then
// 25 rows are needed.
struct RowLayout {
  int SpareRow = 0;

  // The fewest rows a terminal needs to show the screen: 24 with a spare row, else 25.
  int MinimumRows() const { return SpareRow != 0 ? SCREEN_HEIGHT - 1 : SCREEN_HEIGHT; }
  // The terminal row (from 1) that shows row y of the screen on a terminal of the given rows,
  // or 0 where row y is the spare row left out. Every row is shown where it is on 25 rows or
  // more.
  int TerminalRow(int y, int terminal_rows) const {
    if (terminal_rows >= SCREEN_HEIGHT || SpareRow == 0 || y < SpareRow) {
      return y;
    }
    return y == SpareRow ? 0 : y - 1;
  }
  // Where the cursor of row y stands: its row's terminal row, or for the spare row left out
  // the row that took its place.
  int TerminalCursorRow(int y, int terminal_rows) const {
    const int row = TerminalRow(y, terminal_rows);
    return row != 0 ? row : y;
  }
  // Whether a terminal of that size shows the screen.
  bool ShowsScreen(int columns, int rows) const {
    return columns >= SCREEN_WIDTH && rows >= MinimumRows();
  }
};

// Cursor shapes a terminal can show: none, the normal underline, a very visible block.
enum class CursorShape { HIDDEN, NORMAL, BLOCK };

// A key as the PC keyboard delivers it: a character, or Char 0 with the scan code.
struct PcKey {
  uint8_t Char = 0;
  uint8_t Scan = 0;
};

// The PC scan codes of the extended keys (Char 0).
inline constexpr uint8_t SCAN_CTRL_AT = 3;  // Ctrl-@, also Ctrl-Space
inline constexpr uint8_t SCAN_F1 = 59;      // F1..F10 are 59..68
inline constexpr uint8_t SCAN_HOME = 71;
inline constexpr uint8_t SCAN_UP = 72;
inline constexpr uint8_t SCAN_PGUP = 73;
inline constexpr uint8_t SCAN_LEFT = 75;
inline constexpr uint8_t SCAN_RIGHT = 77;
inline constexpr uint8_t SCAN_END = 79;
inline constexpr uint8_t SCAN_DOWN = 80;
inline constexpr uint8_t SCAN_PGDN = 81;
inline constexpr uint8_t SCAN_INS = 82;
inline constexpr uint8_t SCAN_DEL = 83;
// Alt with a letter, A to Z.
inline constexpr uint8_t SCAN_ALT_LETTER[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// Alt with a digit, 0 to 9.
inline constexpr uint8_t SCAN_ALT_DIGIT[10] = {129, 120, 121, 122, 123, 124, 125, 126, 127, 128};

// The letter (A to Z) whose Alt combination has this scan code; 0 for any other scan code.
constexpr char AltLetter(int scan) {
  for (int i = 0; i < 26; ++i) {
    if (SCAN_ALT_LETTER[i] == scan) {
      return static_cast<char>('A' + i);
    }
  }
  return 0;
}

// The character codes of the keys that type a control character.
inline constexpr uint8_t CHAR_CTRL_C = 3;
inline constexpr uint8_t CHAR_BACKSPACE = 8;
inline constexpr uint8_t CHAR_TAB = 9;
inline constexpr uint8_t CHAR_ENTER = 13;
inline constexpr uint8_t CHAR_CTRL_Z = 26;
inline constexpr uint8_t CHAR_ESC = 27;

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;

  // 7 for a terminal without colours, else 3. Asked once, when the console is made.
  virtual int VideoMode() = 0;
  // The rows the screen is shown in from the next present on.
  virtual void SetRowLayout(const RowLayout& rows) = 0;
  // Cells [x, x + count) of row y, positions from 1 (absolute screen positions).
  virtual void PutRun(int x, int y, const uint16_t* cells, int count) = 0;
  virtual void SetCursor(int x, int y, CursorShape shape) = 0;
  // Makes everything handed over since the last Flush visible.
  virtual void Flush() = 0;
  // Blocks until a key arrives.
  virtual PcKey WaitKey() = 0;
  // True when a key is waiting; never blocks.
  virtual bool KeyWaiting() = 0;
};

}  // namespace tovik
