#include <csignal>
#include <string>
#include <vector>

#include "generator/run_driver.h"
#include "platform/dos_error.h"
#include "platform/line_console.h"

int main(int argc, char** argv) {
  // A console that went away (a closed pipe) must not end the run half way.
  std::signal(SIGPIPE, SIG_IGN);
  tovik::LineConsoleInit();
  const std::vector<std::string> args(argv + 1, argv + argc);
  int code = 0;
  try {
    code = tovik::RunGenerator(args);
  } catch (const tovik::ExitRequest& exit) {
    for (const std::string& line : exit.Lines) {
      tovik::LineWrite(line);
      tovik::LineEnd();
    }
    code = exit.Code;
  }
  tovik::LineConsoleFinish();
  return code;
}
