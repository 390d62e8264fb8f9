#pragma once
#include <array>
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
//
// A program's entry point makes one Console over its backend and hands it to whatever draws;
// tests make their own over a scripted backend.
namespace tovik {

// The current window (absolute, inclusive).
struct ConsoleWindow {
  int Left = 1;
  int Top = 1;
  int Right = SCREEN_WIDTH;
  int Bottom = SCREEN_HEIGHT;
};

class Console {
 public:
  // Over backend (none: nothing is shown, and ReadKey answers Esc): every cell a blank in
  // attribute 7, colour 7 on background 0, the window the whole screen, cursor at (1, 1),
  // underline cursor, no spare row.
  explicit Console(ConsoleBackend* backend = nullptr);
  // One console is one screen: it is handed on by reference, and replaced only as a whole (a
  // fresh start over the same backend).
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  Console(Console&&) = default;
  Console& operator=(Console&&) = default;

  // The row the screen can do without on a terminal one row short (RowLayout), 0 for none; a
  // row off the screen is none. The backend is told at once.
  void SetSpareRow(int row);
  int SpareRow() const { return rows_.SpareRow; }
  const RowLayout& Rows() const { return rows_; }

  // Clears the current window to blanks in the current colours (text colour and background);
  // cursor to its (1, 1).
  void ClearScreen();
  // Text colour 0 to 15, plus 16 for blinking (clamped to 0..31).
  void SetTextColor(int color);
  // Background 0 to 7 (clamped).
  void SetBackground(int color);
  uint8_t TextAttribute() const { return attribute_; }

  // Cursor positions are relative to the current window, as on DOS; GotoXY clamps a position
  // outside the window to its nearest edge.
  void GotoXY(int x, int y);
  int WhereX() const { return cursor_x_ - window_.Left + 1; }
  int WhereY() const { return cursor_y_ - window_.Top + 1; }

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
  ConsoleWindow CurrentWindow() const { return window_; }
  // Deletes the window row of the cursor (rows below move up) or inserts a blank row there
  // (rows below move down); the new blank row takes the current attribute.
  void DeleteLine();
  void InsertLine();

  // Direct cell access at absolute positions, bypassing cursor and window. A position off the
  // screen reads as 0 and is not written.
  uint16_t ReadCell(int x, int y) const;
  void WriteCell(int x, int y, uint16_t cell);
  // The character shown at the cursor.
  uint8_t ReadScreenChar() const;

  // 7 for a terminal without colours (the monochrome adapter), else 3.
  int VideoMode() const { return video_mode_; }
  // The cursor shape by start and end scan line; a start with bit 5 set hides the cursor.
  // A shape of one or two scan lines (6,7 / 11,12) is the normal underline; a taller one
  // (3,7 / 7,12 / 0,7) the very visible block.
  void SetCursorShape(int start_line, int end_line);
  CursorShape CurrentCursorShape() const { return shape_; }

  // Reads a key: a character, or 0 followed (on the next call) by the scan code. Presents
  // first. Without a backend it returns 27 (Esc), so no caller can wait for ever.
  int ReadKey();
  // True when a key (or the second half of an extended key) is waiting. Does not present.
  bool KeyPressed();

  // Hands the cells changed since the last present (in runs), the cursor and its shape to the
  // backend and flushes. ReadKey does this itself before it waits.
  void Present();
  // The backend (nullptr when none).
  ConsoleBackend* Backend() const { return backend_; }

 private:
  using Grid = std::array<uint16_t, SCREEN_WIDTH * SCREEN_HEIGHT>;

  void FillRow(int y, int left, int right, uint16_t cell);
  void CopyRow(int from_y, int to_y, int left, int right);
  // Rows [first, bottom] of the window move up one; the bottom row becomes blank.
  void ScrollUp(int first);

  ConsoleBackend* backend_;
  Grid cells_{};
  Grid shown_{};  // what the backend was last handed
  uint8_t attribute_ = 0x07;
  ConsoleWindow window_;
  int cursor_x_ = 1;  // absolute
  int cursor_y_ = 1;
  CursorShape shape_ = CursorShape::NORMAL;
  int video_mode_ = 3;
  int pending_scan_ = -1;  // second half of an extended key
  RowLayout rows_;
};

}  // namespace tovik
