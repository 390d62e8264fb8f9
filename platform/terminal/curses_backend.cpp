#include "platform/terminal/curses_backend.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <utility>

#include "platform/base/cp437.h"
#include "platform/base/dos_error.h"
#include "platform/terminal/console.h"
#include "platform/terminal/curses_signals.h"

// The curses headers come last: term.h defines macros named like terminfo capabilities.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#undef lines
#undef columns

namespace tovik {
namespace {

// PC colour number -> curses colour (PC 1 is blue, curses 1 is red).
constexpr short PC_TO_CURSES[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The string capability's value, or nullptr when the terminal has none of that name (tigetstr
// also answers (char*)-1 for a name that is no string capability).
const char* StringCapability(const char* name) {
  const char* value = tigetstr(name);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the marker is curses's own
  return value == reinterpret_cast<char*>(-1) ? nullptr : value;
}

bool HasCapability(const char* name) {
  const char* value = StringCapability(name);
  return value != nullptr && *value != '\0';
}

// The string capability's text without its "$<5>" padding marks (the terminals we meet ignore
// padding); empty when the terminal has none.
std::string CapabilityText(const char* name) {
  const char* value = StringCapability(name);
  std::string text;
  if (value == nullptr) {
    return text;
  }
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    text.push_back(*p);
  }
  return text;
}

// The kernel's count of bytes this process has written (all of them, which is what the
// terminal got while a screen update runs). 0 when the count is unavailable.
uint64_t ProcessBytesWritten() {
  const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return 0;
  }
  char buffer[512];
  const ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) {
    return 0;
  }
  buffer[n] = '\0';
  const char* field = std::strstr(buffer, "wchar:");
  return field == nullptr ? 0 : std::strtoull(field + 6, nullptr, 10);
}

bool IsUtf8Locale() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr &&
         (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

template <typename Output>
void Counted(uint64_t* total, Output output) {
  const uint64_t before = ProcessBytesWritten();
  output();
  const uint64_t after = ProcessBytesWritten();
  if (after >= before) {
    *total += after - before;
  }
}

// Reads the terminal's description (TERM) and lets use look at it, leaving any description
// in use as it was; false when the type is unknown.
template <typename Use>
bool WithTerminfo(Use use) {
  TERMINAL* previous = cur_term;
  int err = 0;
  const bool known = setupterm(nullptr, STDOUT_FILENO, &err) == OK;
  TERMINAL* mine = cur_term;
  if (known) {
    use();
  }
  set_curterm(previous);
  if (known && mine != previous) {
    del_curterm(mine);
  }
  return known;
}

// Wide characters need a UTF-8 character type; one left unset means the plain C locale.
// Only LC_CTYPE: number formats and the like stay as the program has them.
void UseUtf8CharacterType() {
  std::setlocale(LC_CTYPE, "");
  if (!IsUtf8Locale()) {
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (ctype != nullptr && (std::strcmp(ctype, "C") == 0 || std::strcmp(ctype, "POSIX") == 0)) {
      std::setlocale(LC_CTYPE, "C.UTF-8");
    }
  }
}

// What the signal handlers send, from the terminal's description once the screen is set up.
HandlerOutput TerminalHandlerOutput() {
  HandlerOutput output;
  for (const char* cap : {"sgr0", "cnorm", "rmcup"}) {
    output.Leave += CapabilityText(cap);
  }
  output.Enter = CapabilityText("smcup");
  const char* cursor_caps[3] = {"civis", "cnorm", "cvvis"};
  for (int i = 0; i < 3; ++i) {
    output.Cursor[static_cast<std::size_t>(i)] = CapabilityText(cursor_caps[i]);
  }
  return output;
}

}  // namespace

CursesBackend::CursesBackend(std::string program, MonotonicNow now)
    : program_(std::move(program)), now_(std::move(now)) {
  mirror_.fill(0x0720);
  if (!isatty(STDOUT_FILENO)) {
    return;
  }
  WithTerminfo([&] {
    const int colors = tigetnum("colors");
    const int pairs = tigetnum("pairs");
    video_mode_ = colors >= 8 && pairs >= 64 ? 3 : 7;
  });
}

CursesBackend::~CursesBackend() { Shutdown(); }

bool CursesBackend::TerminalAvailable(const std::string& program, std::string* why) {
  std::string problem;
  if (!isatty(STDIN_FILENO)) {
    problem = "standard input is not a terminal";
  } else if (!isatty(STDOUT_FILENO)) {
    problem = "standard output is not a terminal";
  } else {
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
      problem = "TERM is not set";
    } else {
      // The cell screen is drawn by placing the cursor and starts from a cleared screen.
      const char* lacks = nullptr;
      const bool known = WithTerminfo([&] {
        if (!HasCapability("cup")) {
          lacks = "cannot place the cursor";
        } else if (!HasCapability("clear")) {
          lacks = "cannot clear the screen";
        }
      });
      if (!known) {
        lacks = "is unknown";
      }
      if (lacks != nullptr) {
        problem = std::string("the terminal type \"") + term + "\" " + lacks;
      }
    }
  }
  if (problem.empty()) {
    return true;
  }
  if (why != nullptr) {
    *why = NoTerminalReason(program, problem);
  }
  return false;
}

bool CursesBackend::CountsBytes() const { return ProcessBytesWritten() > 0; }

void CursesBackend::Start() {
  if (active_) {
    return;
  }
  UseUtf8CharacterType();
  SaveUserModes();
  if (!OpenWakePipe()) {
    ExitProgram(1, {program_ + ": cannot prepare the terminal (" +
                    std::string(std::strerror(errno)) + ")"});
  }
  // No signal until the handlers have all they need.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  InstallTerminalHandlers();
  bool opened = false;
  Counted(&bytes_sent_, [&] {
    opened = OpenScreen();
    if (opened) {
      SetUpColors();
    }
  });
  if (!opened) {
    RestoreSignalHandlers();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    CloseWakePipe();
    ExitProgram(1, {program_ + ": cannot use this terminal"});
  }
  AddTerminalKeys();
  ArmHandlers(TerminalHandlerOutput());
  active_ = true;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  shown_shape_ = -1;
  Repaint();
}

bool CursesBackend::OpenScreen() {
  SCREEN* screen = newterm(nullptr, stdout, stdin);
  if (screen == nullptr) {
    return false;
  }
  screen_ = screen;
  set_term(screen);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  return true;
}

void CursesBackend::AddTerminalKeys() {
  // The terminal's own key strings, for terminals that send something of their own.
  const struct {
    const char* cap;
    PcKey key;
  } terminal_keys[] = {{"kcuu1", {0, SCAN_UP}},   {"kcud1", {0, SCAN_DOWN}},
                       {"kcub1", {0, SCAN_LEFT}}, {"kcuf1", {0, SCAN_RIGHT}},
                       {"khome", {0, SCAN_HOME}}, {"kend", {0, SCAN_END}},
                       {"kpp", {0, SCAN_PGUP}},   {"knp", {0, SCAN_PGDN}},
                       {"kich1", {0, SCAN_INS}},  {"kdch1", {0, SCAN_DEL}}};
  for (const auto& k : terminal_keys) {
    const char* value = StringCapability(k.cap);
    if (value != nullptr) {
      decoder_.AddSequence(value, k.key);
    }
  }
}

void CursesBackend::SetUpColors() {
  colors_ = video_mode_ == 3 && has_colors();
  black_pair_ = -1;
  if (!colors_) {
    return;
  }
  start_color();
  colors16_ = COLORS >= 16 && COLOR_PAIRS > 128;
  if (!colors16_ && COLOR_PAIRS < 64) {
    colors_ = false;
    return;
  }
  // The pair of a cell is bg * fg_count + fg. Index 0, black on black, takes the first pair
  // past that table where there is one, else pair 0 made black on black (8 colours, 64
  // pairs): the character then stays in the terminal, for copying, tmux and screen readers.
  const int fg_count = colors16_ ? 16 : 8;
  const int first_free = 8 * fg_count;
  if (first_free < COLOR_PAIRS) {
    init_pair(static_cast<short>(first_free), COLOR_BLACK, COLOR_BLACK);
    black_pair_ = first_free;
  } else if (assume_default_colors(COLOR_BLACK, COLOR_BLACK) == OK) {
    black_pair_ = 0;
  }
  for (int bg = 0; bg < 8; ++bg) {
    for (int fg = 0; fg < fg_count; ++fg) {
      const int index = bg * fg_count + fg;
      if (index == 0) {
        continue;
      }
      const short fg_color = static_cast<short>(PC_TO_CURSES[fg & 7] + (fg >= 8 ? 8 : 0));
      init_pair(static_cast<short>(index), fg_color, PC_TO_CURSES[bg]);
    }
  }
}

bool CursesBackend::FitsScreen() const { return rows_.ShowsScreen(COLS, LINES); }

void CursesBackend::DrawCell(int x, int y, uint16_t cell) {
  uint8_t ch = static_cast<uint8_t>(cell & 0xFF);
  const int attr = cell >> 8;
  int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 7;
  attr_t attrs = A_NORMAL;
  short pair = 0;
  if (attr & 0x80) {
    attrs |= A_BLINK;
  }
  if (colors_) {
    const int fg_count = colors16_ ? 16 : 8;
    if (!colors16_ && fg >= 8) {
      attrs |= A_BOLD;
    }
    int index = bg * fg_count + (fg % fg_count);
    if (index == 0) {
      if (black_pair_ >= 0) {
        index = black_pair_;
      } else {  // no pair left for black on black: a blank looks the same
        ch = ' ';
        index = 7;
      }
    }
    pair = static_cast<short>(index);
  } else {
    // The monochrome adapter: a background is reverse video, bright is bold, colour 1
    // underlined, black on black invisible.
    if (bg != 0) {
      attrs |= A_REVERSE;
    }
    if (fg & 8) {
      attrs |= A_BOLD;
    }
    if ((fg & 7) == 1 && bg == 0) {
      attrs |= A_UNDERLINE;
    }
    if ((fg & 7) == 0 && bg == 0) {
      ch = ' ';
    }
  }
  wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), L'\0'};
  if (wcwidth(text[0]) != 1) {
    text[0] = L'?';  // a locale that cannot show it
  }
  const int row = rows_.TerminalRow(y, LINES);
  if (row == 0) {
    return;  // the spare row, left out on a terminal one row short
  }
  cchar_t out;
  setcchar(&out, text, attrs, pair, nullptr);
  mvwadd_wch(stdscr, row - 1, x - 1, &out);  // the bottom-right cell reports ERR but is drawn
}

void CursesBackend::Repaint() {
  clearok(curscr, TRUE);
  werase(stdscr);
  painted_rows_ = FitsScreen() ? rows_.TerminalRow(SCREEN_HEIGHT, LINES) : 0;
  if (FitsScreen()) {
    for (int y = 1; y <= SCREEN_HEIGHT; ++y) {
      for (int x = 1; x <= SCREEN_WIDTH; ++x) {
        DrawCell(x, y, mirror_[static_cast<std::size_t>((y - 1) * SCREEN_WIDTH + x - 1)]);
      }
    }
  } else {
    // Pair 7 is grey on black; pair 0 may be black on black.
    wattrset(stdscr, colors_ ? COLOR_PAIR(7) : A_NORMAL);
    const std::array<std::string, 2> notice = TooSmallNotice(COLS, LINES, rows_);
    mvwaddstr(stdscr, 0, 0, notice[0].c_str());
    mvwaddstr(stdscr, 1, 0, notice[1].c_str());
  }
  Update();
}

void CursesBackend::Update() {
  Counted(&bytes_sent_, [&] {
    if (FitsScreen()) {
      const int wanted = shape_ == CursorShape::HIDDEN ? 0 : shape_ == CursorShape::BLOCK ? 2 : 1;
      if (wanted != shown_shape_) {
        curs_set(wanted);
        shown_shape_ = wanted;
        NoteCursorShape(wanted);
      }
      wmove(stdscr, rows_.TerminalCursorRow(cursor_y_, LINES) - 1, cursor_x_ - 1);
    } else {
      if (shown_shape_ != 0) {
        curs_set(0);
      }
      shown_shape_ = 0;
      NoteCursorShape(0);
      wmove(stdscr, 0, 0);
    }
    wnoutrefresh(stdscr);
    doupdate();
  });
}

void CursesBackend::PutRun(int x, int y, const uint16_t* cells, int count) {
  if (y < 1 || y > SCREEN_HEIGHT || x < 1) {
    return;
  }
  for (int i = 0; i < count && x + i <= SCREEN_WIDTH; ++i) {
    mirror_[static_cast<std::size_t>((y - 1) * SCREEN_WIDTH + x + i - 1)] = cells[i];
    if (active_ && FitsScreen()) {
      DrawCell(x + i, y, cells[i]);
    }
  }
}

void CursesBackend::SetCursor(int x, int y, CursorShape shape) {
  cursor_x_ = x < 1 ? 1 : x > SCREEN_WIDTH ? SCREEN_WIDTH : x;
  cursor_y_ = y < 1 ? 1 : y > SCREEN_HEIGHT ? SCREEN_HEIGHT : y;
  shape_ = shape;
}

void CursesBackend::Flush() {
  if (!active_) {
    Start();  // paints the whole mirror
    return;
  }
  if (painted_rows_ != (FitsScreen() ? rows_.TerminalRow(SCREEN_HEIGHT, LINES) : 0)) {
    Repaint();  // a spare row named since: the screen fits, or takes another layout
    return;
  }
  if (!FitsScreen()) {
    return;  // the notice stays
  }
  Update();
}

void CursesBackend::HandleEvents() {
  DrainWake();
  bool repaint = false;
  if (TakeResized()) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resizeterm(size.ws_row, size.ws_col);
    }
    repaint = true;
  }
  if (TakeResumed()) {
    shown_shape_ = NotedCursorShape();
    repaint = true;
  }
  if (repaint) {
    Repaint();
  }
}

void CursesBackend::Pump(std::chrono::milliseconds timeout) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
  const int ready = poll(fds, 2, static_cast<int>(timeout.count()));
  if (ready < 0) {
    return;  // EINTR: the handlers have left their flags
  }
  if (fds[1].revents & POLLIN) {
    HandleEvents();
  }
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
    char bytes[256];
    const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n > 0) {
      decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n)));
      last_byte_ = now_();
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal went away (a dropped connection): end as a hangup does.
      Shutdown();
      _exit(128 + SIGHUP);
    }
  }
}

std::chrono::milliseconds CursesBackend::EscapeWait() {
  if (!decoder_.Incomplete()) {
    return std::chrono::milliseconds(-1);
  }
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now_() - last_byte_);
  if (waited < ESCAPE_DELAY) {
    return ESCAPE_DELAY - waited;
  }
  decoder_.Elapse(waited);
  return std::chrono::milliseconds(0);
}

bool CursesBackend::TakeKey(PcKey* key) {
  if (has_held_key_) {
    has_held_key_ = false;
    *key = held_key_;
    return true;
  }
  while (decoder_.HasKey()) {
    const PcKey next = decoder_.NextKey();
    if (next.Char == CHAR_CTRL_C) {
      Shutdown();
      _exit(128 + SIGINT);
    }
    if (next.Char == CHAR_CTRL_Z) {
      raise(SIGTSTP);
      HandleEvents();
      continue;
    }
    if (!FitsScreen()) {
      continue;  // keys typed at the notice would act unseen
    }
    *key = next;
    return true;
  }
  return false;
}

PcKey CursesBackend::WaitKey() {
  if (!active_) {
    Start();
  }
  PcKey key;
  while (!TakeKey(&key)) {
    Pump(EscapeWait());
  }
  return key;
}

bool CursesBackend::KeyWaiting() {
  if (!active_) {
    return false;
  }
  if (has_held_key_) {
    return true;
  }
  Pump(std::chrono::milliseconds(0));
  EscapeWait();
  // Take the key now (Ctrl-C and Ctrl-Z act at once) and hold it for WaitKey.
  has_held_key_ = TakeKey(&held_key_);
  return has_held_key_;
}

void CursesBackend::Shutdown() {
  if (!active_) {
    return;
  }
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  DisarmHandlers();
  Counted(&bytes_sent_, [&] {
    curs_set(1);
    endwin();
    std::fflush(stdout);
  });
  delscreen(static_cast<SCREEN*>(screen_));
  screen_ = nullptr;
  RestoreUserModes();
  RestoreSignalHandlers();
  CloseWakePipe();
  active_ = false;
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace tovik
