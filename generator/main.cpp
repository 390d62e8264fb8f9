#include <string>
#include <vector>

#include "generator/program.h"
#include "platform/process/process.h"
#include "platform/terminal/line_console.h"

int main(int argc, char** argv) {
  tovik::PrepareBatchProcess();
  tovik::HostClock clock;
  tovik::RunObserver nobody;
  const int code = tovik::RunTovik(std::vector<std::string>(argv + 1, argv + argc), clock, nobody);
  tovik::LineConsoleFinish();
  return code;
}
