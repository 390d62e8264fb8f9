#include <unistd.h>

#include <cerrno>

#include "platform/terminal/line_console_host.h"

namespace tovik::host {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

// Console output is best effort: a closed or full stdout must not stop the run.
void WriteOutput(int fd, std::string_view bytes, bool /*terminal*/, LineOutputState& /*state*/) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace tovik::host
