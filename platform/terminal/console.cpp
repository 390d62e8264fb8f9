/*
 * Keeps an 80 x 25 grid of character cells in memory and tells a backend only about the cells that
 * changed. Drawing calls alter the grid, cursor and attribute but send nothing; Present compares
 * the grid with the copy last handed over and sends the differences, and ReadKey calls it before
 * it waits. Window and cursor are held as absolute positions, and the cursor stays inside the
 * window, so writing and scrolling can index the grid unchecked. Without a backend the grid works
 * the same, but nothing is sent.
 */
#include "platform/terminal/console.h"

#include <algorithm>
#include <array>

namespace tovik {
namespace {

constexpr uint16_t BLANK_CELL = 0x0720;

// No range check: (1, 1) gives 0 and (80, 25) gives 24 * 80 + 79 = 1999, the last cell.
int Index(int x, int y) { return (y - 1) * SCREEN_WIDTH + (x - 1); }
// The cell of a position on the screen, for subscripts.
std::size_t CellOf(int x, int y) { return static_cast<std::size_t>(Index(x, y)); }

bool OnScreen(int x, int y) { return x >= 1 && x <= SCREEN_WIDTH && y >= 1 && y <= SCREEN_HEIGHT; }

uint16_t BlankIn(uint8_t attribute) { return static_cast<uint16_t>(attribute << 8 | ' '); }

}  // namespace

Console::Console(ConsoleBackend* backend)
    : backend_(backend), video_mode_(backend != nullptr && backend->VideoMode() == 7 ? 7 : 3) {
  cells_.fill(BLANK_CELL);
  // Matches the blanks a backend starts out with, so the first Present sends only cells that
  // differ from them.
  shown_.fill(BLANK_CELL);
}

void Console::FillRow(int y, int left, int right, uint16_t cell) {
  // The right column is inclusive but the end of std::fill is not, hence the + 1.
  std::fill(cells_.begin() + Index(left, y), cells_.begin() + Index(right, y) + 1, cell);
}

void Console::CopyRow(int from_y, int to_y, int left, int right) {
  std::copy(cells_.begin() + Index(left, from_y), cells_.begin() + Index(right, from_y) + 1,
            cells_.begin() + Index(left, to_y));
}

void Console::ScrollUp(int first) {
  // Goes downwards so that each row is copied before it is overwritten.
  for (int y = first; y < window_.Bottom; ++y) {
    CopyRow(y + 1, y, window_.Left, window_.Right);
  }
  FillRow(window_.Bottom, window_.Left, window_.Right, BlankIn(attribute_));
}

void Console::SetSpareRow(int row) {
  rows_.SpareRow = row >= 1 && row <= SCREEN_HEIGHT ? row : 0;
  if (backend_ != nullptr) {
    backend_->SetRowLayout(rows_);
  }
}

void Console::ClearScreen() {
  for (int y = window_.Top; y <= window_.Bottom; ++y) {
    FillRow(y, window_.Left, window_.Right, BlankIn(attribute_));
  }
  cursor_x_ = window_.Left;
  cursor_y_ = window_.Top;
}

void Console::SetTextColor(int color) {
  color = std::clamp(color, 0, 31);
  // Bit 4 of the colour moves to bit 7, blinking: attribute 0x17 with colour 20 becomes 0x10 |
  // 0x04 | 0x80 = 0x94.
  attribute_ = static_cast<uint8_t>((attribute_ & 0x70) | (color & 0x0F) | ((color & 16) << 3));
}

void Console::SetBackground(int color) {
  color = std::clamp(color, 0, 7);
  attribute_ = static_cast<uint8_t>((attribute_ & 0x8F) | (color << 4));
}

void Console::GotoXY(int x, int y) {
  const ConsoleWindow& w = window_;
  // Widen before adding so that no argument can overflow.
  cursor_x_ = static_cast<int>(
      std::clamp<long long>(static_cast<long long>(w.Left) + x - 1, w.Left, w.Right));
  cursor_y_ = static_cast<int>(
      std::clamp<long long>(static_cast<long long>(w.Top) + y - 1, w.Top, w.Bottom));
}

void Console::WriteText(std::string_view text) {
  const ConsoleWindow& w = window_;
  for (char c : text) {
    // Without the cast to uint8_t, a character above 127 could be sign-extended where char is
    // signed and overwrite the attribute.
    cells_[CellOf(cursor_x_, cursor_y_)] =
        static_cast<uint16_t>(attribute_ << 8 | static_cast<uint8_t>(c));
    if (++cursor_x_ <= w.Right) {
      continue;
    }
    cursor_x_ = w.Left;
    if (++cursor_y_ <= w.Bottom) {
      continue;
    }
    cursor_y_ = w.Bottom;
    ScrollUp(w.Top);
  }
}

void Console::SetWindow(int left, int top, int right, int bottom) {
  ConsoleWindow& w = window_;
  w.Left = std::clamp(left, 1, SCREEN_WIDTH);
  w.Top = std::clamp(top, 1, SCREEN_HEIGHT);
  // Left and Top must be settled first, as they are the lower bounds here: (70, 5, 60, 3) becomes
  // the single cell (70, 5).
  w.Right = std::clamp(right, w.Left, SCREEN_WIDTH);
  w.Bottom = std::clamp(bottom, w.Top, SCREEN_HEIGHT);
  cursor_x_ = w.Left;
  cursor_y_ = w.Top;
}

// On the window's bottom row nothing moves up; the row is only blanked.
void Console::DeleteLine() { ScrollUp(cursor_y_); }

void Console::InsertLine() {
  const ConsoleWindow& w = window_;
  // Goes upwards, the reverse of ScrollUp, or the cursor's row would be repeated all the way down.
  for (int y = w.Bottom; y > cursor_y_; --y) {
    CopyRow(y - 1, y, w.Left, w.Right);
  }
  FillRow(cursor_y_, w.Left, w.Right, BlankIn(attribute_));
}

uint16_t Console::ReadCell(int x, int y) const { return OnScreen(x, y) ? cells_[CellOf(x, y)] : 0; }

void Console::WriteCell(int x, int y, uint16_t cell) {
  if (OnScreen(x, y)) {
    cells_[CellOf(x, y)] = cell;
  }
}

uint8_t Console::ReadScreenChar() const {
  return static_cast<uint8_t>(cells_[CellOf(cursor_x_, cursor_y_)] & 0xFF);
}

void Console::SetCursorShape(int start_line, int end_line) {
  if (start_line & 0x20) {
    shape_ = CursorShape::HIDDEN;
  } else {
    const int start = start_line & 0x1F;
    const int end = end_line & 0x1F;
    // 6,7 differ by 1 and stay an underline; 7,12 differ by 5 and make a block, as does a start
    // below the end.
    shape_ = end - start >= 2 || start > end ? CursorShape::BLOCK : CursorShape::NORMAL;
  }
}

int Console::ReadKey() {
  if (pending_scan_ >= 0) {
    const int scan = pending_scan_;
    pending_scan_ = -1;
    return scan;
  }
  if (backend_ == nullptr) {
    return 27;
  }
  Present();
  const PcKey key = backend_->WaitKey();
  if (key.Char != 0) {
    return key.Char;
  }
  // A scan code is 0 to 255, so -1 can mark that none is pending.
  pending_scan_ = key.Scan;
  return 0;
}

bool Console::KeyPressed() {
  if (pending_scan_ >= 0) {
    return true;
  }
  return backend_ != nullptr && backend_->KeyWaiting();
}

void Console::Present() {
  if (backend_ == nullptr) {
    return;
  }
  for (int y = 1; y <= SCREEN_HEIGHT; ++y) {
    const int row = Index(1, y);
    int x = 0;
    while (x < SCREEN_WIDTH) {
      if (cells_[CellOf(x + 1, y)] == shown_[CellOf(x + 1, y)]) {
        ++x;
        continue;
      }
      // x and end count from 0, with end exclusive: if columns 5 to 7 changed, x is 4, end stops
      // at 7, and PutRun gets column 5 and count 3.
      int end = x + 1;
      while (end < SCREEN_WIDTH && cells_[CellOf(end + 1, y)] != shown_[CellOf(end + 1, y)]) {
        ++end;
      }
      backend_->PutRun(x + 1, y, &cells_[CellOf(x + 1, y)], end - x);
      std::copy(cells_.begin() + row + x, cells_.begin() + row + end, shown_.begin() + row + x);
      x = end;
    }
  }
  // Sent even when no cell changed, since the cursor may have moved alone.
  backend_->SetCursor(cursor_x_, cursor_y_, shape_);
  backend_->Flush();
}

}  // namespace tovik
