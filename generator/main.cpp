/*
 * Prepares the process, then passes the command-line words, the starting directory, the host clock
 * and a do-nothing observer to TovikMain.
 */
#include <string>
#include <vector>

#include "generator/program.h"
#include "platform/process/process.h"

int main(int argc, char** argv) {
  tovik::PrepareBatchProcess();
  tovik::HostClock clock;
  tovik::RunObserver nobody;
  return tovik::TovikMain(
      std::vector<std::string>(argv + 1, argv + argc),
      {.Start = tovik::DosDirectory::Entered(), .Time = clock, .Observer = nobody, .Console = {}});
}
