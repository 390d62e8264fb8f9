/*
 * Takes the board's lock while telling the user what is going on, and asks what to do when a save
 * could not get it. WaitForBoard hands RunLock::Acquire a callback that runs
 * WaitShown::KeepWaiting, which draws the window, reads the keyboard and returns false to give up.
 * How the wait ended then passes through err and stopped into WhyNotSaved, whose answer picks the
 * opening text of the question in AskLeaveWithoutSaving. Both windows get their place and colours
 * from MessageWindow.
 */
#include "config/board_wait.h"

#include "common/board_lock.h"
#include "common/settings_record.h"
#include "platform/base/ascii_case.h"
#include "platform/terminal/console.h"

namespace tovik {

namespace {

constexpr int WAIT_LEFT = 22;
constexpr int WAIT_TOP = 10;
constexpr int WAIT_WIDTH = 38;

// The spec keeps a pointer to lines, so the vector must outlive every use of the spec. Height adds
// two frame rows: the three wait lines give 5.
WindowSpec MessageWindow(const std::vector<std::string>& lines) {
  return {
      .Left = WAIT_LEFT,
      .Top = WAIT_TOP,
      .Width = WAIT_WIDTH,
      .Height = static_cast<int>(lines.size()) + 2,
      .FrameColor = 2,
      .LineColor = 7,
      .WindowBackground = 1,
      .LineCount = static_cast<int>(lines.size()),
      .Lines = &lines,
  };
}

// Opened at the first pause of a wait, redrawn when the seconds change, closed with the wait.
class WaitShown {
 public:
  explicit WaitShown(Console& console) : console_(console) {}
  WaitShown(const WaitShown&) = delete;
  WaitShown& operator=(const WaitShown&) = delete;
  ~WaitShown() {
    // A lock got without a pause never opened the window, so there is nothing to restore.
    if (open_) {
      CloseWindow(console_, save_);
      console_.Present();
    }
  }

  bool KeepWaiting(unsigned waited) {
    // The open_ test lets the first call draw even when waited is 0, which equals the initial
    // shown_.
    if (!open_ || waited != shown_) {
      lines_ = BoardWaitLines(waited);
      const WindowSpec window_spec = BoardWaitWindow(lines_);
      if (!open_) {
        OpenWindow(console_, window_spec, save_);
        open_ = true;
      } else {
        DrawWindow(console_, window_spec, 1);
      }
      shown_ = waited;
      console_.Present();
    }
    // Empties the key queue, so keys typed during the wait do not pile up for the menus. Esc
    // returns at once and leaves the keys behind it unread.
    while (console_.KeyPressed()) {
      const int key = console_.ReadKey();
      if (key == 0) {
        console_.ReadKey();  // an extended key's scan code
      } else if (key == CHAR_ESC) {
        stopped_ = true;
        return false;
      }
    }
    return true;
  }
  bool Stopped() const { return stopped_; }

 private:
  Console& console_;
  bool open_ = false;
  bool stopped_ = false;
  unsigned shown_ = 0;
  std::vector<std::string> lines_;
  ScreenSave save_;
};

}  // namespace

std::vector<std::string> BoardWaitLines(unsigned waited_seconds) {
  return {" Another program has the board.",
          " Waiting for it: " + std::to_string(waited_seconds) + " s of " +
              std::to_string(SETTINGS_LOCK_WAIT_SECONDS),
          " Esc stops waiting."};
}

WindowSpec BoardWaitWindow(const std::vector<std::string>& lines) { return MessageWindow(lines); }

bool WaitForBoard(Console& console, const DosDirectory& board, RunLock& lock, DosError* err,
                  bool* stopped) {
  WaitShown shown(console);
  const bool got = lock.Acquire(board, SETTINGS_FILE_NAME, SETTINGS_LOCK_WAIT_SECONDS, err,
                                [&shown](unsigned waited) { return shown.KeepWaiting(waited); });
  *stopped = shown.Stopped();
  return got;
}

NotSaved WhyNotSaved(const DosError& err, bool stopped) {
  // stopped counts only for a lock violation; with another error it is ignored, since no wait
  // explains the failure.
  if (err.Code != DOS_LOCK_VIOLATION) {
    return NotSaved::LOCK_REFUSED;
  }
  return stopped ? NotSaved::WAIT_STOPPED : NotSaved::BOARD_BUSY;
}

std::vector<std::string> UnsavedLines(NotSaved why) {
  std::vector<std::string> lines;
  switch (why) {
    case NotSaved::WAIT_STOPPED:
      lines = {" Waiting stopped: nothing is saved."};
      break;
    case NotSaved::BOARD_BUSY:
      lines = {" The board stayed busy: not saved."};
      break;
    case NotSaved::LOCK_REFUSED:
      lines = {" The board's lock cannot be had:", " not saved (see TOVIK.LCK)."};
      break;
  }
  // Four closing lines follow one or two opening ones, so the window has 5 or 6 lines and is 7 or
  // 8 rows high.
  lines.insert(lines.end(), {" Your changes are kept; Quit again", " to save them.", "",
                             " Leave without saving? (Y/N)"});
  return lines;
}

WindowSpec UnsavedWindow(const std::vector<std::string>& lines) { return MessageWindow(lines); }

bool AskLeaveWithoutSaving(Console& console, NotSaved why) {
  const std::vector<std::string> lines = UnsavedLines(why);
  ScreenSave save;
  OpenWindow(console, UnsavedWindow(lines), save);
  char answer = 0;
  while (answer != 'Y' && answer != 'N') {
    const int key = console.ReadKey();
    if (key == 0) {
      // Drops the scan code; read as a character, a code of 89 would count as 'Y'.
      console.ReadKey();
      continue;
    }
    answer = key == CHAR_ESC ? 'N' : AsciiUpper(static_cast<char>(key));
  }
  CloseWindow(console, save);
  return answer == 'Y';
}

}  // namespace tovik
