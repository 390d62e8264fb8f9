/*
 * Readies descriptors and signals, in one pass at startup.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/base/signals.h"
#include "platform/process/process.h"

namespace tovik {

void PrepareBatchProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // open takes the lowest free number, which is fd itself once those below are filled; it then
      // stays open.
      const int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0 && null_fd != fd) {
        close(null_fd);
      }
    }
  }
  std::signal(SIGPIPE, SIG_IGN);
  RemoveTemporariesOnSignals();
}

}  // namespace tovik
