/*
 * Ends the program when a close fails, so callers have no result to check.
 */
#include "common/file_or_exit.h"

#include "platform/base/dos_error.h"

namespace tovik {

void CloseOrExit(DosFile& file) {
  DosError err;
  if (!file.Close(&err)) {
    ExitWithReport(err);
  }
}

}  // namespace tovik
