#pragma once
#include <array>
#include <memory>
#include <string>

#include "platform/terminal/console_backend.h"

// tovikcfg's console on the host's own screen: a terminal through ncursesw on POSIX hosts
// (curses_backend.h), the console API on Windows. The programs ask for it here, so that they
// never learn which one they got.
namespace tovik {

class TerminalBackend : public ConsoleBackend {
 public:
  // Gives the screen back as the user had it. Safe to call more than once; a later present
  // takes it over again.
  virtual void Shutdown() = 0;
};

// True when standard input and output are a screen the backend can use; else *why says
// what is wrong, as a line for the user that starts with the program's name.
bool TerminalAvailable(const std::string& program, std::string* why);

// The two lines shown instead of the screen while the terminal (width x height) is smaller
// than the rows need, from its top-left corner.
std::array<std::string, 2> TooSmallNotice(int width, int height, const RowLayout& rows);
// The line TerminalAvailable gives in *why, for the problem found.
std::string NoTerminalReason(const std::string& program, const std::string& problem);

// The backend for this host. It touches nothing until the first present or key wait.
std::unique_ptr<TerminalBackend> MakeTerminalBackend(const std::string& program);

}  // namespace tovik
