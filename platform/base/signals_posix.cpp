#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/base/signals.h"

namespace tovik {

namespace {

constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
    SIGVTALRM, SIGPROF, SIGIO,   SIGXCPU, SIGXFSZ, SIGPIPE,
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The temporaries a signal handler removes: a global, since a handler can be handed nothing
// and must find them itself. A slot's path is complete before its flag is set, so a handler
// never reads a half-written one.
constexpr int PENDING_SLOTS = 16;
struct PendingTemporary {
  volatile sig_atomic_t Used = 0;
  char Path[PATH_MAX] = {};
};
PendingTemporary pending[PENDING_SLOTS];

int Enter(const std::string& path) {
  // The limit leaves room for the terminating null: with a PATH_MAX of 4096, 4095 bytes is the
  // longest path that fits.
  if (path.empty() || path.size() >= PATH_MAX) {
    return -1;
  }
  for (int i = 0; i < PENDING_SLOTS; ++i) {
    if (pending[i].Used) {
      continue;
    }
    path.copy(pending[i].Path, path.size());
    pending[i].Path[path.size()] = '\0';
    pending[i].Used = 1;
    return i;
  }
  return -1;
}

class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : ENDING_SIGNALS) {
      sigaddset(&held, sig);
    }
    sigprocmask(SIG_BLOCK, &held, &old_);
  }
  // Puts back the saved mask rather than unblocking the set, so a signal the caller already held
  // back stays held.
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

extern "C" void RemoveTemporariesAndEnd(int sig) {
  RemovePendingTemporaries();
  // The handler runs with every signal blocked, so the raised one stays pending until it returns;
  // the default action restored here then ends the program.
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

std::span<const int> EndingSignals() { return ENDING_SIGNALS; }

int CreatePendingTemporary(const std::function<std::string()>& create) {
  // Declared before path, so it is destroyed last, after Enter has set the flag.
  EndingSignalsHeld held;
  const std::string path = create();
  const int failure = errno;  // of create, for its caller
  const int entry = Enter(path);
  errno = failure;
  return entry;
}

void ReleasePendingTemporary(int* entry) {
  if (*entry >= 0) {
    pending[*entry].Used = 0;
  }
  *entry = -1;
}

void RemovePendingTemporaries() noexcept {
  for (PendingTemporary& slot : pending) {
    if (slot.Used) {
      unlink(slot.Path);
    }
  }
}

void RemoveTemporariesOnSignals() {
  for (const int sig : ENDING_SIGNALS) {
    struct sigaction previous {};
    // An ignored signal stays ignored (nohup, a batch file's trap, our own SIGPIPE).
    if (sigaction(sig, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndEnd;
    sigfillset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace tovik
