#include "platform/terminal/curses_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/base/signals.h"

namespace tovik {
namespace {

// What the signal handlers need, prepared before they can run; they only write bytes and
// set terminal modes, both safe inside a handler. Globals, since a handler is given nothing
// but the signal's number.
struct SignalState {
  volatile sig_atomic_t Active = 0;
  volatile sig_atomic_t Shape = 1;  // 0 hidden, 1 normal, 2 block
  termios SavedIn{};
  termios SavedOut{};
  termios RawOut{};
  bool HaveIn = false;
  bool HaveOut = false;
  char Leave[256] = {};  // reset colours, show the cursor, leave the alternate screen
  std::size_t LeaveLength = 0;
  char Enter[128] = {};  // back into the alternate screen after a suspension
  std::size_t EnterLength = 0;
  char Cursor[3][64] = {};
  std::size_t CursorLength[3] = {};
  int WakeRead = -1;  // self-pipe: the handlers wake the key wait
  int WakeWrite = -1;
  volatile sig_atomic_t Resized = 0;
  volatile sig_atomic_t Resumed = 0;
};
SignalState g_signal;

// Suspension, resumption and a new size, handled whatever they were before; and the ending
// signals, which give the terminal back. Those the program was started with ignored stay
// ignored, but for the three a terminal sends.
constexpr int JOB_SIGNALS[] = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr int MAX_HANDLED = 32;
int g_handled[MAX_HANDLED];
struct sigaction g_previous[MAX_HANDLED];
std::size_t g_handled_count = 0;

bool AlwaysHandled(int sig) {
  return sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGTSTP || sig == SIGCONT ||
         sig == SIGWINCH;
}

void WriteAll(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, bytes, length);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    bytes += n;
    length -= static_cast<std::size_t>(n);
  }
}

void GiveBackFromHandler() {
  if (!g_signal.Active) {
    return;
  }
  WriteAll(STDOUT_FILENO, g_signal.Leave, g_signal.LeaveLength);
  if (g_signal.HaveOut) {
    tcsetattr(STDOUT_FILENO, TCSADRAIN, &g_signal.SavedOut);
  }
  if (g_signal.HaveIn) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_signal.SavedIn);
  }
}

void Wake() {
  if (g_signal.WakeWrite >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = write(g_signal.WakeWrite, &byte, 1);
  }
}

void Suspend() {
  const int saved_errno = errno;
  GiveBackFromHandler();
  // Stop for real with the default action, then take the terminal again.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours {};
  sigaction(SIGTSTP, &dfl, &ours);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &ours, nullptr);
  if (g_signal.Active) {
    // The shell may have changed the user's modes while we were stopped.
    if (g_signal.HaveOut) {
      tcgetattr(STDOUT_FILENO, &g_signal.SavedOut);
    }
    if (g_signal.HaveIn) {
      tcgetattr(STDIN_FILENO, &g_signal.SavedIn);
    }
    tcsetattr(STDOUT_FILENO, TCSADRAIN, &g_signal.RawOut);
    WriteAll(STDOUT_FILENO, g_signal.Enter, g_signal.EnterLength);
    const int shape = g_signal.Shape;
    WriteAll(STDOUT_FILENO, g_signal.Cursor[shape], g_signal.CursorLength[shape]);
  }
  g_signal.Resumed = 1;
  Wake();
  errno = saved_errno;
}

extern "C" void OnSignal(int sig) {
  switch (sig) {
    case SIGTSTP:
      Suspend();
      return;
    case SIGCONT:
      g_signal.Resumed = 1;
      Wake();
      return;
    case SIGWINCH: {
      const int saved_errno = errno;
      g_signal.Resized = 1;
      Wake();
      errno = saved_errno;
      return;
    }
    default:
      GiveBackFromHandler();
      RemovePendingTemporaries();  // a save cut short leaves no temporary file
      _exit(128 + sig);
  }
}

// Copies text into a handler's buffer of size bytes, as much as fits.
template <std::size_t N>
std::size_t Prepared(const std::string& text, char (&buffer)[N]) {
  const std::size_t length = text.size() < N ? text.size() : N - 1;
  text.copy(buffer, length);
  return length;
}

}  // namespace

void SaveUserModes() {
  g_signal.HaveIn = tcgetattr(STDIN_FILENO, &g_signal.SavedIn) == 0;
  g_signal.HaveOut = tcgetattr(STDOUT_FILENO, &g_signal.SavedOut) == 0;
}

void RestoreUserModes() {
  if (g_signal.HaveOut) {
    tcsetattr(STDOUT_FILENO, TCSADRAIN, &g_signal.SavedOut);
  }
  if (g_signal.HaveIn) {
    tcsetattr(STDIN_FILENO, TCSADRAIN, &g_signal.SavedIn);
  }
}

bool OpenWakePipe() {
  int wake[2];
  if (pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    return false;
  }
  g_signal.WakeRead = wake[0];
  g_signal.WakeWrite = wake[1];
  return true;
}

void CloseWakePipe() {
  close(g_signal.WakeRead);
  close(g_signal.WakeWrite);
  g_signal.WakeRead = g_signal.WakeWrite = -1;
}

int WakeFd() { return g_signal.WakeRead; }

void DrainWake() {
  char drain[64];
  while (read(g_signal.WakeRead, drain, sizeof drain) > 0) {
  }
}

void InstallTerminalHandlers() {
  g_handled_count = 0;
  for (const int sig : JOB_SIGNALS) {
    g_handled[g_handled_count++] = sig;
  }
  for (const int sig : EndingSignals()) {
    if (g_handled_count < MAX_HANDLED) {
      g_handled[g_handled_count++] = sig;
    }
  }
  for (std::size_t i = 0; i < g_handled_count; ++i) {
    sigaction(g_handled[i], nullptr, &g_previous[i]);
    if (!AlwaysHandled(g_handled[i]) && g_previous[i].sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(g_handled[i], &action, nullptr);
  }
}

void RestoreSignalHandlers() {
  for (std::size_t i = 0; i < g_handled_count; ++i) {
    sigaction(g_handled[i], &g_previous[i], nullptr);
  }
}

void ArmHandlers(const HandlerOutput& output) {
  if (g_signal.HaveOut) {
    tcgetattr(STDOUT_FILENO, &g_signal.RawOut);
  }
  g_signal.LeaveLength = Prepared(output.Leave, g_signal.Leave);
  g_signal.EnterLength = Prepared(output.Enter, g_signal.Enter);
  for (std::size_t i = 0; i < output.Cursor.size(); ++i) {
    g_signal.CursorLength[i] = Prepared(output.Cursor[i], g_signal.Cursor[i]);
  }
  g_signal.Resized = 0;
  g_signal.Resumed = 0;
  g_signal.Active = 1;
}

void DisarmHandlers() { g_signal.Active = 0; }

void NoteCursorShape(int shape) { g_signal.Shape = shape; }

int NotedCursorShape() { return g_signal.Shape; }

bool TakeResized() {
  if (!g_signal.Resized) {
    return false;
  }
  g_signal.Resized = 0;
  return true;
}

bool TakeResumed() {
  if (!g_signal.Resumed) {
    return false;
  }
  g_signal.Resumed = 0;
  return true;
}

}  // namespace tovik
