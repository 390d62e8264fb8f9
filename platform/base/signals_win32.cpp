#include <windows.h>

#include <atomic>

#include "platform/base/cp437.h"
#include "platform/base/signals.h"

// The console's events end a program in a thread of their own: there is nothing to hold back,
// and the table is read from that thread.
namespace tovik {

namespace {

// The temporaries the console's handler removes: a global, since the handler can be handed
// nothing and must find them itself.
constexpr int PENDING_SLOTS = 16;
constexpr std::size_t PENDING_PATH = 32768;
struct PendingTemporary {
  std::atomic<bool> Used{false};
  wchar_t Path[PENDING_PATH] = {};
};
PendingTemporary pending[PENDING_SLOTS];

int Enter(const std::string& path) {
  const std::wstring wide = Cp437ToWide(path);
  if (wide.empty() || wide.size() >= PENDING_PATH) {
    return -1;
  }
  for (int i = 0; i < PENDING_SLOTS; ++i) {
    if (pending[i].Used.load()) {
      continue;
    }
    wide.copy(pending[i].Path, wide.size());
    pending[i].Path[wide.size()] = L'\0';
    pending[i].Used.store(true);
    return i;
  }
  return -1;
}

BOOL WINAPI RemoveTemporariesAndEnd(DWORD /*event*/) {
  RemovePendingTemporaries();
  return FALSE;  // the next handler, in the end Windows' own, ends the program
}

}  // namespace

std::span<const int> EndingSignals() { return {}; }

int CreatePendingTemporary(const std::function<std::string()>& create) { return Enter(create()); }

void ReleasePendingTemporary(int* entry) {
  if (*entry >= 0) {
    pending[*entry].Used.store(false);
  }
  *entry = -1;
}

void RemovePendingTemporaries() noexcept {
  for (PendingTemporary& slot : pending) {
    if (slot.Used.load()) {
      DeleteFileW(slot.Path);
    }
  }
}

void RemoveTemporariesOnSignals() { SetConsoleCtrlHandler(RemoveTemporariesAndEnd, TRUE); }

}  // namespace tovik
