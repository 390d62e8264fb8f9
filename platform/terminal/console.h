#pragma once
#include <cstdint>
#include <string_view>

#include "platform/terminal/console_backend.h"

// The PC text console: 80 x 25 cells, positions counted from 1 (x the column, y the row).
//
// The cell array here is the single truth of what the screen shows. A cell is 16 bits: the
// character (code page 437) in the low byte, the attribute in the high byte (bits 0-3 the
// text colour, bits 4-6 the background, bit 7 blinking). Output follows the DOS console:
// text goes to the cursor inside the current window, wraps from the window's right edge to
// its next row, and scrolls the window up when its last cell is written. Before every wait
// for a key the changed cells are handed to the backend (console_backend.h).
namespace tovik {

inline constexpr int SCREEN_WIDTH = 80;
inline constexpr int SCREEN_HEIGHT = 25;

// Installs the backend and resets the console: every cell a blank in attribute 7, colour 7
// on background 0, the window the whole screen, cursor at (1, 1), underline cursor, no spare
// row.
void ConsoleInit(ConsoleBackend* backend);

// A terminal one row short (80 x 24, the size most terminal programs open with) still shows
// the screen when the program names a row it can do without: that row is left out, and the
// rows below it move up one, so that row 25 stands on the terminal's last row. The cells stay
// 80 x 25 either way; only the backends' view changes. 0 names none: then 25 rows are needed.
void SetSpareRow(int row);
int SpareRow();
// The fewest rows a terminal needs to show the screen: 24 with a spare row, else 25.
int MinimumRows();
// The terminal row (from 1) that shows row y of the screen on a terminal of the given rows,
// or 0 where row y is the spare row left out. Every row is shown where it is on 25 rows or
// more.
int TerminalRow(int y, int terminal_rows);
// Where the cursor of row y stands: its row's terminal row, or for the spare row left out
// the row that took its place.
int TerminalCursorRow(int y, int terminal_rows);
// Whether a terminal of that size shows the screen.
bool TerminalShowsScreen(int columns, int rows);

// Clears the current window to blanks in the current colours (text colour and background);
// cursor to its (1, 1).
void ClearScreen();
// Text colour 0 to 15, plus 16 for blinking (clamped to 0..31).
void SetTextColor(int color);
// Background 0 to 7 (clamped).
void SetBackground(int color);
uint8_t TextAttribute();

// Cursor positions are relative to the current window, as on DOS; GotoXY clamps a position
// outside the window to its nearest edge.
void GotoXY(int x, int y);
int WhereX();
int WhereY();

// Writes the bytes as characters at the cursor in the current attribute; every byte is a
// glyph (no control characters are interpreted). After the window's right column the cursor
// goes to the left column of the next row; a character written in the window's last cell
// (right column, bottom row) scrolls the window up one row, the new bottom row blank in the
// current attribute, and leaves the cursor at the left column of the bottom row.
void WriteText(std::string_view text);

// Restricts output to the rectangle (absolute, inclusive) and moves the cursor to its
// (1, 1). SetWindow(1, 1, 80, 25) is the whole screen again. Coordinates are clamped to the
// screen; a right edge left of the left one (or a bottom above the top) becomes the left
// (top) one, so the window is never empty.
void SetWindow(int left, int top, int right, int bottom);
// Deletes the window row of the cursor (rows below move up) or inserts a blank row there
// (rows below move down); the new blank row takes the current attribute.
void DeleteLine();
void InsertLine();

// Direct cell access at absolute positions, bypassing cursor and window. A position off the
// screen reads as 0 and is not written.
uint16_t ReadCell(int x, int y);
void WriteCell(int x, int y, uint16_t cell);
// The character shown at the cursor.
uint8_t ReadScreenChar();

// 7 for a terminal without colours (the monochrome adapter), else 3.
int VideoMode();
// The cursor shape by start and end scan line; a start with bit 5 set hides the cursor.
// A shape of one or two scan lines (6,7 / 11,12) is the normal underline; a taller one
// (3,7 / 7,12 / 0,7) the very visible block.
void SetCursorShape(int start_line, int end_line);

// Reads a key: a character, or 0 followed (on the next call) by the scan code. Presents
// first. Without a backend it returns 27 (Esc), so no caller can wait for ever.
int ReadKey();
// True when a key (or the second half of an extended key) is waiting. Does not present.
bool KeyPressed();

// Hands the cells changed since the last present (in runs), the cursor and its shape to the
// backend and flushes. ReadKey does this itself before it waits.
void ConsolePresent();
// The installed backend (nullptr when none).
ConsoleBackend* ConsoleGetBackend();

// The current window (absolute, inclusive) and the cursor's shape.
struct ConsoleWindow {
  int Left = 1;
  int Top = 1;
  int Right = SCREEN_WIDTH;
  int Bottom = SCREEN_HEIGHT;
};
ConsoleWindow CurrentWindow();
CursorShape CurrentCursorShape();

}  // namespace tovik
