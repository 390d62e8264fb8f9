// tovikcfg: the configuration program.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/command_line.h"
#include "config/config_app.h"
#include "platform/base/dos_error.h"
#include "platform/base/signals.h"
#include "platform/terminal/console.h"
#include "platform/terminal/terminal.h"

int main(int argc, char** argv) {
  const std::optional<int> ended = tovik::HandleConfigCommandLine(
      tovik::ParseConfigOptions(std::vector<std::string>(argv + 1, argv + argc)));
  if (ended) {
    return *ended;
  }
  const std::string program = "tovikcfg";
  std::string why;
  if (!tovik::TerminalAvailable(program, &why)) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  // Signals the terminal does not handle itself (SIGQUIT, SIGUSR1, ...) still end the
  // program without a half-written temporary file beside TOVIK.DAT.
  tovik::RemoveTemporariesOnSignals();
  const std::unique_ptr<tovik::TerminalBackend> backend = tovik::MakeTerminalBackend(program);
  tovik::ConsoleInit(backend.get());
  int code = 0;
  std::vector<std::string> lines;
  std::vector<std::string> notices;
  try {
    code = tovik::RunConfig(&notices);
  } catch (const tovik::ExitRequest& exit) {
    code = exit.Code;
    lines = exit.Lines;
  } catch (...) {
    backend->Shutdown();
    throw;
  }
  // The terminal first, so the lines land on the normal screen and stay readable.
  backend->Shutdown();
  tovik::ConsoleInit(nullptr);
  for (const std::string& line : lines) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  std::fflush(stdout);
  for (const std::string& line : notices) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  return code;
}
