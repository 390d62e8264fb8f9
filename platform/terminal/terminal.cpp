#include "platform/terminal/terminal.h"

#include "platform/terminal/console.h"

namespace tovik {

std::array<std::string, 2> TooSmallNotice(int width, int height) {
  return {"This screen needs at least " + std::to_string(SCREEN_WIDTH) + " x " +
              std::to_string(MinimumRows()) + "; the terminal is " + std::to_string(width) + " x " +
              std::to_string(height) + ".",
          "Please enlarge it (Ctrl-C ends without saving)."};
}

std::string NoTerminalReason(const std::string& program, const std::string& problem) {
  return program + " needs a terminal: " + problem;
}

}  // namespace tovik
