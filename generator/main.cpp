#include <string>
#include <vector>

#include "generator/program.h"
#include "platform/line_console.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  tovik::PrepareBatchProcess();
  const int code = tovik::RunTovik(std::vector<std::string>(argv + 1, argv + argc));
  tovik::LineConsoleFinish();
  return code;
}
