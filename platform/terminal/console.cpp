#include "platform/terminal/console.h"

#include <algorithm>
#include <array>

namespace tovik {
namespace {

constexpr uint16_t BLANK_CELL = 0x0720;

using Grid = std::array<uint16_t, SCREEN_WIDTH * SCREEN_HEIGHT>;

struct ConsoleState {
  ConsoleBackend* Backend = nullptr;
  Grid Cells{};
  Grid Shown{};  // what the backend was last handed
  uint8_t Attribute = 0x07;
  ConsoleWindow Window;
  int CursorX = 1;  // absolute
  int CursorY = 1;
  CursorShape Shape = CursorShape::NORMAL;
  int VideoMode = 3;
  int PendingScan = -1;  // second half of an extended key
  int SpareRow = 0;
};

ConsoleState& State() {
  static ConsoleState state = [] {
    ConsoleState s;
    s.Cells.fill(BLANK_CELL);
    s.Shown.fill(BLANK_CELL);
    return s;
  }();
  return state;
}

int Index(int x, int y) { return (y - 1) * SCREEN_WIDTH + (x - 1); }
// The cell of a position on the screen, for subscripts.
std::size_t CellOf(int x, int y) { return static_cast<std::size_t>(Index(x, y)); }

bool OnScreen(int x, int y) { return x >= 1 && x <= SCREEN_WIDTH && y >= 1 && y <= SCREEN_HEIGHT; }

uint16_t BlankIn(uint8_t attribute) { return static_cast<uint16_t>(attribute << 8 | ' '); }

void FillRow(int y, int left, int right, uint16_t cell) {
  ConsoleState& s = State();
  std::fill(s.Cells.begin() + Index(left, y), s.Cells.begin() + Index(right, y) + 1, cell);
}

void CopyRow(int from_y, int to_y, int left, int right) {
  ConsoleState& s = State();
  std::copy(s.Cells.begin() + Index(left, from_y), s.Cells.begin() + Index(right, from_y) + 1,
            s.Cells.begin() + Index(left, to_y));
}

// Rows [first, bottom] of the window move up one; the bottom row becomes blank.
void ScrollUp(int first) {
  ConsoleState& s = State();
  const ConsoleWindow& w = s.Window;
  for (int y = first; y < w.Bottom; ++y) {
    CopyRow(y + 1, y, w.Left, w.Right);
  }
  FillRow(w.Bottom, w.Left, w.Right, BlankIn(s.Attribute));
}

}  // namespace

void ConsoleInit(ConsoleBackend* backend) {
  ConsoleState& s = State();
  s = ConsoleState{};
  s.Cells.fill(BLANK_CELL);
  s.Shown.fill(BLANK_CELL);
  s.Backend = backend;
  s.VideoMode = backend != nullptr && backend->VideoMode() == 7 ? 7 : 3;
}

void SetSpareRow(int row) { State().SpareRow = row >= 1 && row <= SCREEN_HEIGHT ? row : 0; }

int SpareRow() { return State().SpareRow; }

int MinimumRows() { return SpareRow() != 0 ? SCREEN_HEIGHT - 1 : SCREEN_HEIGHT; }

int TerminalRow(int y, int terminal_rows) {
  const int spare = SpareRow();
  if (terminal_rows >= SCREEN_HEIGHT || spare == 0 || y < spare) {
    return y;
  }
  return y == spare ? 0 : y - 1;
}

int TerminalCursorRow(int y, int terminal_rows) {
  const int row = TerminalRow(y, terminal_rows);
  return row != 0 ? row : y;
}

bool TerminalShowsScreen(int columns, int rows) {
  return columns >= SCREEN_WIDTH && rows >= MinimumRows();
}

void ClearScreen() {
  ConsoleState& s = State();
  const ConsoleWindow& w = s.Window;
  for (int y = w.Top; y <= w.Bottom; ++y) {
    FillRow(y, w.Left, w.Right, BlankIn(s.Attribute));
  }
  s.CursorX = w.Left;
  s.CursorY = w.Top;
}

void SetTextColor(int color) {
  ConsoleState& s = State();
  color = std::clamp(color, 0, 31);
  s.Attribute = static_cast<uint8_t>((s.Attribute & 0x70) | (color & 0x0F) | ((color & 16) << 3));
}

void SetBackground(int color) {
  ConsoleState& s = State();
  color = std::clamp(color, 0, 7);
  s.Attribute = static_cast<uint8_t>((s.Attribute & 0x8F) | (color << 4));
}

uint8_t TextAttribute() { return State().Attribute; }

void GotoXY(int x, int y) {
  ConsoleState& s = State();
  const ConsoleWindow& w = s.Window;
  // Widen before adding so that no argument can overflow.
  s.CursorX = static_cast<int>(
      std::clamp<long long>(static_cast<long long>(w.Left) + x - 1, w.Left, w.Right));
  s.CursorY = static_cast<int>(
      std::clamp<long long>(static_cast<long long>(w.Top) + y - 1, w.Top, w.Bottom));
}

int WhereX() { return State().CursorX - State().Window.Left + 1; }
int WhereY() { return State().CursorY - State().Window.Top + 1; }

void WriteText(std::string_view text) {
  ConsoleState& s = State();
  const ConsoleWindow& w = s.Window;
  for (char c : text) {
    s.Cells[CellOf(s.CursorX, s.CursorY)] =
        static_cast<uint16_t>(s.Attribute << 8 | static_cast<uint8_t>(c));
    if (++s.CursorX <= w.Right) {
      continue;
    }
    s.CursorX = w.Left;
    if (++s.CursorY <= w.Bottom) {
      continue;
    }
    s.CursorY = w.Bottom;
    ScrollUp(w.Top);
  }
}

void SetWindow(int left, int top, int right, int bottom) {
  ConsoleState& s = State();
  ConsoleWindow& w = s.Window;
  w.Left = std::clamp(left, 1, SCREEN_WIDTH);
  w.Top = std::clamp(top, 1, SCREEN_HEIGHT);
  w.Right = std::clamp(right, w.Left, SCREEN_WIDTH);
  w.Bottom = std::clamp(bottom, w.Top, SCREEN_HEIGHT);
  s.CursorX = w.Left;
  s.CursorY = w.Top;
}

void DeleteLine() { ScrollUp(State().CursorY); }

void InsertLine() {
  ConsoleState& s = State();
  const ConsoleWindow& w = s.Window;
  for (int y = w.Bottom; y > s.CursorY; --y) {
    CopyRow(y - 1, y, w.Left, w.Right);
  }
  FillRow(s.CursorY, w.Left, w.Right, BlankIn(s.Attribute));
}

uint16_t ReadCell(int x, int y) { return OnScreen(x, y) ? State().Cells[CellOf(x, y)] : 0; }

void WriteCell(int x, int y, uint16_t cell) {
  if (OnScreen(x, y)) {
    State().Cells[CellOf(x, y)] = cell;
  }
}

uint8_t ReadScreenChar() {
  const ConsoleState& s = State();
  return static_cast<uint8_t>(s.Cells[CellOf(s.CursorX, s.CursorY)] & 0xFF);
}

int VideoMode() { return State().VideoMode; }

void SetCursorShape(int start_line, int end_line) {
  ConsoleState& s = State();
  if (start_line & 0x20) {
    s.Shape = CursorShape::HIDDEN;
  } else {
    const int start = start_line & 0x1F;
    const int end = end_line & 0x1F;
    s.Shape = end - start >= 2 || start > end ? CursorShape::BLOCK : CursorShape::NORMAL;
  }
}

int ReadKey() {
  ConsoleState& s = State();
  if (s.PendingScan >= 0) {
    const int scan = s.PendingScan;
    s.PendingScan = -1;
    return scan;
  }
  if (s.Backend == nullptr) {
    return 27;
  }
  ConsolePresent();
  const PcKey key = s.Backend->WaitKey();
  if (key.Char != 0) {
    return key.Char;
  }
  s.PendingScan = key.Scan;
  return 0;
}

bool KeyPressed() {
  ConsoleState& s = State();
  if (s.PendingScan >= 0) {
    return true;
  }
  return s.Backend != nullptr && s.Backend->KeyWaiting();
}

void ConsolePresent() {
  ConsoleState& s = State();
  if (s.Backend == nullptr) {
    return;
  }
  for (int y = 1; y <= SCREEN_HEIGHT; ++y) {
    const int row = Index(1, y);
    int x = 0;
    while (x < SCREEN_WIDTH) {
      if (s.Cells[CellOf(x + 1, y)] == s.Shown[CellOf(x + 1, y)]) {
        ++x;
        continue;
      }
      int end = x + 1;
      while (end < SCREEN_WIDTH && s.Cells[CellOf(end + 1, y)] != s.Shown[CellOf(end + 1, y)]) {
        ++end;
      }
      s.Backend->PutRun(x + 1, y, &s.Cells[CellOf(x + 1, y)], end - x);
      std::copy(s.Cells.begin() + row + x, s.Cells.begin() + row + end, s.Shown.begin() + row + x);
      x = end;
    }
  }
  s.Backend->SetCursor(s.CursorX, s.CursorY, s.Shape);
  s.Backend->Flush();
}

ConsoleBackend* ConsoleGetBackend() { return State().Backend; }

ConsoleWindow CurrentWindow() { return State().Window; }

CursorShape CurrentCursorShape() { return State().Shape; }

}  // namespace tovik
