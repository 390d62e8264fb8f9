/*
 * Binds the terminal entry points to the ncurses backend: both functions hand the program's name
 * on to CursesBackend and add nothing of their own.
 */
#include <memory>

#include "platform/terminal/curses_backend.h"
#include "platform/terminal/terminal.h"

namespace tovik {

bool TerminalAvailable(const std::string& program, std::string* why) {
  return CursesBackend::TerminalAvailable(program, why);
}

std::unique_ptr<TerminalBackend> MakeTerminalBackend(const std::string& program) {
  return std::make_unique<CursesBackend>(program);
}

}  // namespace tovik
