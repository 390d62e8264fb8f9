#include "config/program.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "config/command_line.h"
#include "config/config_app.h"
#include "platform/base/dos_error.h"
#include "platform/base/signals.h"
#include "platform/files/dos_directory.h"
#include "platform/terminal/console.h"
#include "platform/terminal/terminal.h"

namespace tovik {

namespace {

constexpr const char* PROGRAM = "tovikcfg";

void PrintLines(std::FILE* stream, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
  }
  std::fflush(stream);
}

}  // namespace

int TovikcfgMain(const std::vector<std::string>& args) {
  // The board: the directory the program started in, or the one the -C names lead to.
  DosDirectory entered;
  if (const std::optional<int> ended =
          HandleConfigCommandLine(ParseConfigOptions(args), DosDirectory::Entered(), &entered)) {
    return *ended;
  }
  const DosDirectory& board = entered.IsOpen() ? entered : DosDirectory::Entered();
  std::string why;
  if (!TerminalAvailable(PROGRAM, &why)) {
    PrintLines(stderr, {why});
    return 1;
  }
  // Signals the terminal does not handle itself (SIGQUIT, SIGUSR1, ...) still end the
  // program without a half-written temporary file beside TOVIK.DAT.
  RemoveTemporariesOnSignals();
  const std::unique_ptr<TerminalBackend> backend = MakeTerminalBackend(PROGRAM);
  Console console(backend.get());
  int code = 0;
  std::vector<std::string> lines;
  std::vector<std::string> notices;
  try {
    code = RunConfig({.Screen = console, .Board = board}, &notices);
  } catch (const ExitRequest& exit) {
    code = exit.Code;
    lines = exit.Lines;
  } catch (...) {
    backend->Shutdown();
    throw;
  }
  // The terminal first, so the lines land on the normal screen and stay readable.
  backend->Shutdown();
  PrintLines(stdout, lines);
  PrintLines(stderr, notices);
  return code;
}

}  // namespace tovik
