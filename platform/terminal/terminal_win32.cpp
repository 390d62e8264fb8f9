// tovikcfg's console on Windows: the console is a cell grid like the PC's, so the cells go to
// it as they are, through a screen buffer of our own that is 80 x 25 while the program runs.
// The user's buffer is never written, and is shown again on every way out.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "platform/base/cp437.h"
#include "platform/base/dos_error.h"
#include "platform/base/signals.h"
#include "platform/terminal/console.h"
#include "platform/terminal/console_key_event.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal.h"

namespace tovik {
namespace {

// A control character is its letter's place in the alphabet: C is the 3rd letter, Z the 26th.
constexpr int KEY_CTRL_C = 3;
constexpr int KEY_CTRL_Z = 26;
// Exit codes as on POSIX hosts, where the same ends are signals: interrupt, hangup.
constexpr int EXIT_INTERRUPTED = 130;
constexpr int EXIT_HUNG_UP = 129;

// The console key events' numbers, as console_key_event.h has them.
static_assert(VIRTUAL_ESCAPE == VK_ESCAPE && VIRTUAL_RETURN == VK_RETURN &&
              VIRTUAL_BACK == VK_BACK && VIRTUAL_TAB == VK_TAB && VIRTUAL_UP == VK_UP &&
              VIRTUAL_DOWN == VK_DOWN && VIRTUAL_LEFT == VK_LEFT && VIRTUAL_RIGHT == VK_RIGHT &&
              VIRTUAL_PRIOR == VK_PRIOR && VIRTUAL_NEXT == VK_NEXT && VIRTUAL_HOME == VK_HOME &&
              VIRTUAL_END == VK_END && VIRTUAL_INSERT == VK_INSERT && VIRTUAL_DELETE == VK_DELETE &&
              VIRTUAL_F1 == VK_F1);
// Take passes dwControlKeyState on unconverted, so these bits must equal the Windows ones.
static_assert(CONSOLE_LEFT_ALT == LEFT_ALT_PRESSED && CONSOLE_RIGHT_ALT == RIGHT_ALT_PRESSED &&
              CONSOLE_LEFT_CTRL == LEFT_CTRL_PRESSED && CONSOLE_RIGHT_CTRL == RIGHT_CTRL_PRESSED);

// The console as the user had it, for every way out. A global, as the POSIX build's signal
// state is: the control handler runs on a thread of its own and is given only the event.
struct Saved {
  std::atomic<bool> Active{false};
  HANDLE Input = INVALID_HANDLE_VALUE;
  HANDLE UserOutput = INVALID_HANDLE_VALUE;
  HANDLE Ours = INVALID_HANDLE_VALUE;
  DWORD InputMode = 0;
  DWORD OutputMode = 0;
  bool HaveOutputMode = false;
};
Saved g_saved;

void GiveBack() {
  if (!g_saved.Active.exchange(false)) {
    return;
  }
  SetConsoleActiveScreenBuffer(g_saved.UserOutput);
  SetConsoleMode(g_saved.Input, g_saved.InputMode);
  // Wine's console keeps one output mode for all of its buffers: ours, set to none, would
  // leave the lines written after us unwrapped and their line ends unprocessed.
  if (g_saved.HaveOutputMode) {
    SetConsoleMode(g_saved.UserOutput, g_saved.OutputMode);
  }
}

// Ctrl-Break, closing the window, logging off: the screen given back, nothing saved.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  // Windows calls this on a separate thread, so it works from g_saved and never touches the
  // backend object.
  GiveBack();
  RemovePendingTemporaries();
  ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? EXIT_INTERRUPTED : EXIT_HUNG_UP);
}

// GetConsoleMode succeeds only for a console handle, so a stream redirected to a file or pipe is
// turned down. The null test covers a process that has no such standard handle.
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  const HANDLE handle = GetStdHandle(which);
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

class WindowsConsoleBackend : public TerminalBackend {
 public:
  explicit WindowsConsoleBackend(std::string program) : program_(std::move(program)) {
    // Attribute 07h, light grey on black, with character 20h, a space: a blank screen until the
    // first PutRun.
    mirror_.fill(0x0720);
  }
  ~WindowsConsoleBackend() override { Shutdown(); }
  WindowsConsoleBackend(const WindowsConsoleBackend&) = delete;
  WindowsConsoleBackend& operator=(const WindowsConsoleBackend&) = delete;

  void Shutdown() override {
    if (!active_) {
      return;
    }
    GiveBack();
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    CloseHandle(g_saved.Ours);
    g_saved.Ours = INVALID_HANDLE_VALUE;
    // mirror_ and the cursor are kept, so a later Flush or WaitKey starts again and repaints the
    // same screen.
    active_ = false;
  }

  int VideoMode() override { return 3; }
  void SetRowLayout(const RowLayout& rows) override { rows_ = rows; }

  // x and y count from 1. A run that starts off the screen is dropped whole, and one that passes
  // the right edge is cut instead of wrapping: at x = 78 a count of 10 becomes 80 - 78 + 1 = 3.
  void PutRun(int x, int y, const uint16_t* cells, int count) override {
    if (y < 1 || y > SCREEN_HEIGHT || x < 1 || x > SCREEN_WIDTH) {
      return;
    }
    if (count > SCREEN_WIDTH - x + 1) {
      count = SCREEN_WIDTH - x + 1;
    }
    for (int i = 0; i < count; ++i) {
      mirror_[static_cast<std::size_t>((y - 1) * SCREEN_WIDTH + x + i - 1)] = cells[i];
    }
    // The mirror is already updated, so cells that cannot be drawn now appear with the next
    // Repaint.
    if (active_ && fits_) {
      Draw(x, y, count);
    }
  }

  // Only records the cursor, pulled back onto the screen if outside it; Flush is what moves the
  // real one.
  void SetCursor(int x, int y, CursorShape shape) override {
    cursor_x_ = x < 1 ? 1 : x > SCREEN_WIDTH ? SCREEN_WIDTH : x;
    cursor_y_ = y < 1 ? 1 : y > SCREEN_HEIGHT ? SCREEN_HEIGHT : y;
    shape_ = shape;
  }

  void Flush() override {
    if (!active_) {
      Start();
      return;
    }
    if (rows_.ShowsScreen(width_, height_) != fits_) {
      Resize();  // a spare row named since: the screen fits now, or takes another layout
      Repaint();
      return;
    }
    if (fits_) {
      ShowCursor();
    }
  }

  PcKey WaitKey() override {
    if (!active_) {
      Start();
    }
    // One batch of events may queue nothing, for instance a key release or a window change, so the
    // wait repeats until a key is there.
    while (keys_.empty()) {
      WaitForSingleObject(g_saved.Input, INFINITE);
      ReadEvents();
    }
    const PcKey key = keys_.front();
    keys_.pop_front();
    return key;
  }

  bool KeyWaiting() override {
    if (!active_) {
      return false;
    }
    // A wait on the input (of no time: this never blocks), not a count of its events: Wine's
    // console reads the terminal only for a wait or a read, so a program that counts events
    // between naps, as the wait for the board does, would never see a key there.
    if (keys_.empty() && WaitForSingleObject(g_saved.Input, 0) == WAIT_OBJECT_0) {
      ReadEvents();
    }
    return !keys_.empty();
  }

 private:
  void Start() {
    g_saved.Input = GetStdHandle(STD_INPUT_HANDLE);
    g_saved.UserOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    GetConsoleMode(g_saved.Input, &g_saved.InputMode);
    g_saved.HaveOutputMode = GetConsoleMode(g_saved.UserOutput, &g_saved.OutputMode) != 0;
    const HANDLE ours =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (ours == INVALID_HANDLE_VALUE) {
      ExitProgram(1, {program_ + ": cannot prepare the console"});
    }
    g_saved.Ours = ours;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    // Ctrl-C arrives as the key, as on a raw terminal; the window's size changes as events.
    SetConsoleMode(g_saved.Input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    // Output goes by cells, never through the stream's wrapping and scrolling.
    SetConsoleMode(ours, 0);
    Resize();
    SetConsoleActiveScreenBuffer(ours);
    g_saved.Active = true;
    active_ = true;
    shown_shape_ = -1;
    Repaint();
  }

  // An 80 x 25 window and buffer, where the screen allows one.
  void Resize() {
    const HANDLE ours = g_saved.Ours;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(ours, &info)) {
      // The window shrinks first, so that the buffer may become as small as the screen.
      SMALL_RECT shrink{0, 0,
                        static_cast<SHORT>(std::min<int>(info.srWindow.Right - info.srWindow.Left,
                                                         SCREEN_WIDTH - 1)),
                        static_cast<SHORT>(std::min<int>(info.srWindow.Bottom - info.srWindow.Top,
                                                         SCREEN_HEIGHT - 1))};
      SetConsoleWindowInfo(ours, TRUE, &shrink);
    }
    // No taller than the console can show: a taller window fails on Windows, and under Wine
    // grows past the terminal's rows. A window one row short shows the screen without its
    // spare row, and a buffer of the window's height leaves no row to scroll to.
    const COORD largest = GetLargestConsoleWindowSize(ours);
    const SHORT rows =
        largest.Y >= 1 && largest.Y < SCREEN_HEIGHT ? largest.Y : SHORT{SCREEN_HEIGHT};
    SetConsoleScreenBufferSize(ours, COORD{SCREEN_WIDTH, rows});
    SMALL_RECT full{0, 0, SCREEN_WIDTH - 1, static_cast<SHORT>(rows - 1)};
    SetConsoleWindowInfo(ours, TRUE, &full);
    Measure();
  }

  void Measure() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    width_ = SCREEN_WIDTH;
    height_ = SCREEN_HEIGHT;
    if (GetConsoleScreenBufferInfo(g_saved.Ours, &info)) {
      width_ = info.srWindow.Right - info.srWindow.Left + 1;
      height_ = info.srWindow.Bottom - info.srWindow.Top + 1;
    }
    fits_ = rows_.ShowsScreen(width_, height_);
  }

  void Draw(int x, int y, int count) {
    const int row = rows_.TerminalRow(y, height_);
    if (row == 0) {
      return;  // the spare row, left out on a console one row short
    }
    CHAR_INFO cells[SCREEN_WIDTH];
    for (int i = 0; i < count; ++i) {
      const uint16_t cell = mirror_[static_cast<std::size_t>((y - 1) * SCREEN_WIDTH + x + i - 1)];
      const auto attribute = static_cast<WORD>((cell >> 8) & 0x7F);  // no blinking here
      // Every character in its colours, black on black too: the console then holds what the
      // screen holds, for a copy of the window or a screen reader, as the curses build does.
      cells[i].Char.UnicodeChar =
          static_cast<WCHAR>(Cp437ToUnicode(static_cast<uint8_t>(cell & 0xFF)));
      cells[i].Attributes = attribute;
    }
    SMALL_RECT region{static_cast<SHORT>(x - 1), static_cast<SHORT>(row - 1),
                      static_cast<SHORT>(x - 2 + count), static_cast<SHORT>(row - 1)};
    WriteConsoleOutputW(g_saved.Ours, cells, COORD{static_cast<SHORT>(count), 1}, COORD{0, 0},
                        &region);
  }

  // The console row of the screen's last row; 0 while the notice shows.
  int PaintedRows() const { return fits_ ? rows_.TerminalRow(SCREEN_HEIGHT, height_) : 0; }

  void Repaint() {
    painted_rows_ = PaintedRows();
    if (fits_) {
      for (int y = 1; y <= SCREEN_HEIGHT; ++y) {
        Draw(1, y, SCREEN_WIDTH);
      }
      shown_shape_ = -1;
      ShowCursor();
      return;
    }
    DWORD done = 0;
    const DWORD cells = static_cast<DWORD>(width_ * height_);
    FillConsoleOutputCharacterW(g_saved.Ours, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(g_saved.Ours, 7, cells, COORD{0, 0}, &done);
    const std::array<std::string, 2> notice = TooSmallNotice(width_, height_, rows_);
    WriteLine(0, notice[0].c_str());
    WriteLine(1, notice[1].c_str());
    CONSOLE_CURSOR_INFO hidden{25, FALSE};
    SetConsoleCursorInfo(g_saved.Ours, &hidden);
    shown_shape_ = 0;
  }

  // Widens byte by byte, which suits ASCII text such as the notice. Rows count from 0 here.
  void WriteLine(SHORT row, const char* text) {
    const std::wstring wide(text, text + std::char_traits<char>::length(text));
    DWORD done = 0;
    WriteConsoleOutputCharacterW(g_saved.Ours, wide.data(), static_cast<DWORD>(wide.size()),
                                 COORD{0, row}, &done);
  }

  void ShowCursor() {
    const int wanted = shape_ == CursorShape::HIDDEN ? 0 : shape_ == CursorShape::BLOCK ? 2 : 1;
    if (wanted != shown_shape_) {
      CONSOLE_CURSOR_INFO cursor{wanted == 2 ? 100u : 25u, wanted != 0};
      SetConsoleCursorInfo(g_saved.Ours, &cursor);
      shown_shape_ = wanted;
    }
    SetConsoleCursorPosition(
        g_saved.Ours, COORD{static_cast<SHORT>(cursor_x_ - 1),
                            static_cast<SHORT>(rows_.TerminalCursorRow(cursor_y_, height_) - 1)});
  }

  void ReadEvents() {
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(g_saved.Input, records, 64, &count)) {
      // The console went away: end as a hangup does.
      Shutdown();
      ExitProcess(EXIT_HUNG_UP);
    }
    for (DWORD i = 0; i < count; ++i) {
      if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
        const int painted = painted_rows_;
        Resize();
        if (!fits_ || PaintedRows() != painted) {
          Repaint();
        }
        continue;
      }
      if (records[i].EventType == KEY_EVENT) {
        Take(records[i].Event.KeyEvent);
      }
    }
  }

  void Take(const KEY_EVENT_RECORD& event) {
    if (!event.bKeyDown) {
      return;
    }
    PcKey key;
    if (!PcKeyOfConsoleEvent(
            {event.wVirtualKeyCode, event.wVirtualScanCode,
             static_cast<char32_t>(event.uChar.UnicodeChar), event.dwControlKeyState},
            &key)) {
      return;
    }
    // Tested before fits_, because the notice promises that Ctrl-C works there.
    if (key.Char == KEY_CTRL_C) {
      Shutdown();
      ExitProcess(EXIT_INTERRUPTED);
    }
    if (key.Char == KEY_CTRL_Z) {
      return;  // no suspending a Windows console program
    }
    if (!fits_) {
      return;  // keys typed at the notice would act unseen
    }
    // One record can stand for several presses of a held key: a count of 3 queues three keys, and
    // 0 is taken as one.
    for (WORD n = 0; n < (event.wRepeatCount == 0 ? 1 : event.wRepeatCount); ++n) {
      keys_.push_back(key);
    }
  }

  std::string program_;
  bool active_ = false;
  bool fits_ = true;
  int width_ = SCREEN_WIDTH;
  int height_ = SCREEN_HEIGHT;
  std::array<uint16_t, SCREEN_WIDTH * SCREEN_HEIGHT> mirror_{};
  int cursor_x_ = 1;
  int cursor_y_ = 1;
  CursorShape shape_ = CursorShape::NORMAL;
  int shown_shape_ = -1;
  RowLayout rows_;
  int painted_rows_ = 0;
  std::deque<PcKey> keys_;
};

}  // namespace

bool TerminalAvailable(const std::string& program, std::string* why) {
  std::string problem;
  // Input is tested first, so with both streams redirected the reason names input.
  if (!IsConsole(STD_INPUT_HANDLE)) {
    problem = "standard input is not a terminal";
  } else if (!IsConsole(STD_OUTPUT_HANDLE)) {
    problem = "standard output is not a terminal";
  }
  if (problem.empty()) {
    return true;
  }
  if (why != nullptr) {
    *why = NoTerminalReason(program, problem);
  }
  return false;
}

std::unique_ptr<TerminalBackend> MakeTerminalBackend(const std::string& program) {
  return std::make_unique<WindowsConsoleBackend>(program);
}

}  // namespace tovik
