#include <windows.h>

#include "platform/base/signals.h"
#include "platform/process/process.h"

namespace tovik {

// Files are opened as handles, never as low descriptors, so a missing standard handle cannot
// be taken by one; a write to a closed pipe fails without a signal.
void PrepareBatchProcess() {
  // No message box for a failing disk or a missing drive: the call fails and is reported.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  RemoveTemporariesOnSignals();
}

}  // namespace tovik
