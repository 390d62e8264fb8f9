/*
 * Forwards the terminal entry points to CursesBackend, here without passing a program name.
 */
#include <memory>

#include "platform/curses_backend.h"
#include "platform/terminal.h"

namespace tovik {

bool TerminalAvailable(std::string* why) { return CursesBackend::TerminalAvailable(why); }

std::unique_ptr<TerminalBackend> MakeTerminalBackend() { return std::make_unique<CursesBackend>(); }

}  // namespace tovik
