#pragma once
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/terminal/console.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal.h"

// The console on a real terminal, through ncursesw.
//
// Nothing touches the terminal until the first present or key wait, so that what a program
// prints before (a message about a wrong-size settings file) stays readable afterwards. Then
// the terminal is taken over: alternate screen, raw mode, no echo. The 80 x 25 cells are
// drawn at its top-left corner, on a terminal of 24 rows without the console's spare row
// (RowLayout); a smaller terminal shows a short notice instead until it is enlarged. ncurses does
// the output only: keys are read from standard input and decoded by KeyDecoder (key_decoder.h),
// with its short escape delay, so no ncurses key handling is used.
//
// The terminal is always given back (Shutdown, also from the destructor). Ctrl-C (the key 3),
// SIGINT, SIGTERM and SIGHUP give it back and end the process at once with 130, 143 and 129,
// and so do the other signals that end a program from outside (SIGQUIT, SIGUSR1, SIGALRM, ...,
// with 128 + the signal's number) unless they were ignored at start: the programs hold their
// changes in memory, so nothing is saved. Ctrl-Z (the key 26) and
// SIGTSTP suspend with the terminal given back; on resume, and after a resize, the whole
// screen is repainted.
namespace tovik {

class CursesBackend : public TerminalBackend {
 public:
  // The monotonic clock that times the escape delay; tests drive their own.
  using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

  // Reads the terminal's description (colours) but sends nothing. The program's name starts
  // the lines that say why the terminal cannot be used.
  explicit CursesBackend(
      std::string program, MonotonicNow now = [] { return std::chrono::steady_clock::now(); });
  ~CursesBackend() override;
  CursesBackend(const CursesBackend&) = delete;
  CursesBackend& operator=(const CursesBackend&) = delete;

  // True when standard input and output are terminals of a known type that can place the
  // cursor and clear the screen; else *why says what is wrong, as a line for the user that
  // starts with the program's name. Nothing is sent to the terminal either way.
  static bool TerminalAvailable(const std::string& program, std::string* why);

  // Gives the terminal back: main screen, cooked mode, cursor shown, colours reset. Safe to
  // call more than once; a later present takes the terminal over again.
  void Shutdown() override;

  // Bytes written to the terminal so far, and whether that count is available on this
  // machine. ncurses writes to the descriptor itself, so the count is the kernel's count of
  // bytes this process wrote (/proc/self/io), taken around every output call.
  uint64_t BytesSent() const { return bytes_sent_; }
  bool CountsBytes() const;

  // ConsoleBackend
  int VideoMode() override { return video_mode_; }
  void SetRowLayout(const RowLayout& rows) override { rows_ = rows; }
  void PutRun(int x, int y, const uint16_t* cells, int count) override;
  void SetCursor(int x, int y, CursorShape shape) override;
  void Flush() override;
  PcKey WaitKey() override;
  bool KeyWaiting() override;

 private:
  // Takes the terminal over, at the first present or key wait.
  void Start();
  // newterm and the modes the screen is driven in; false when the terminal cannot be used.
  bool OpenScreen();
  void SetUpColors();
  // The terminal's own key strings, added to the decoder's table.
  void AddTerminalKeys();
  void DrawCell(int x, int y, uint16_t cell);
  void Repaint();
  void Update();
  // Reads what standard input holds, waiting at most timeout (negative: for ever) for it.
  void Pump(std::chrono::milliseconds timeout);
  // How long an unfinished sequence may still wait for its next byte (negative: nothing
  // waits); once the escape delay has passed since the last byte, the decoder decides.
  std::chrono::milliseconds EscapeWait();
  void HandleEvents();
  bool TakeKey(PcKey* key);
  bool FitsScreen() const;

  int video_mode_ = 3;
  bool active_ = false;
  std::string program_;
  bool colors16_ = false;
  bool colors_ = false;
  int black_pair_ = -1;     // the pair that is black on black, -1 where none is left
  void* screen_ = nullptr;  // ncurses SCREEN
  std::array<uint16_t, SCREEN_WIDTH * SCREEN_HEIGHT> mirror_{};
  int cursor_x_ = 1;
  int cursor_y_ = 1;
  CursorShape shape_ = CursorShape::NORMAL;
  int shown_shape_ = -1;
  RowLayout rows_;
  int painted_rows_ = 0;  // the terminal row of screen row 25 at the last repaint; 0: the notice
  uint64_t bytes_sent_ = 0;
  KeyDecoder decoder_;
  PcKey held_key_;  // taken by KeyWaiting, handed out by WaitKey
  bool has_held_key_ = false;
  MonotonicNow now_;
  std::chrono::steady_clock::time_point last_byte_{};
};

}  // namespace tovik
