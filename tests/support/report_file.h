#pragma once
#include <unistd.h>

#include <string>

// The report file of the pseudo-terminal tests' tools (console_demo, menu_demo): the lines they
// write for the test to read, as they happen. A tool given no file writes none.
namespace tovik::test {

class ReportFile {
 public:
  explicit ReportFile(int fd) : fd_(fd) {}
  // One line, written at once (the test reads it while the tool waits for its next key).
  void operator()(const std::string& line) const {
    if (fd_ < 0) {
      return;
    }
    const std::string text = line + "\n";
    [[maybe_unused]] const ssize_t n = write(fd_, text.data(), text.size());
  }

 private:
  int fd_;
};

}  // namespace tovik::test
