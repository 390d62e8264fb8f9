#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "generator/program.h"
#include "platform/dos_files.h"
#include "platform/line_console.h"

namespace {

// A batch file or cron may start the program with standard output closed. The files the run
// opens would then take that descriptor, and the console lines would land in the log or a
// screen; /dev/null keeps the three standard descriptors taken.
void KeepStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0 && null_fd != fd) {
        close(null_fd);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  KeepStandardDescriptors();
  // A console that went away (a closed pipe) must not end the run half way.
  std::signal(SIGPIPE, SIG_IGN);
  // Stopped by the sysop or the system mid-save: the old files stay, and so no half-written
  // temporary file may be left beside them either.
  tovik::RemoveTemporariesOnSignals();
  const int code = tovik::RunTovik(std::vector<std::string>(argv + 1, argv + argc));
  tovik::LineConsoleFinish();
  return code;
}
