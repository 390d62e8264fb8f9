/*
 * Words the messages for a terminal that is missing or too small; the least height comes from the
 * caller's row layout, so the notice fits the layout in force.
 */
#include "platform/terminal/terminal.h"

namespace tovik {

std::array<std::string, 2> TooSmallNotice(int width, int height, const RowLayout& rows) {
  return {"This screen needs at least " + std::to_string(SCREEN_WIDTH) + " x " +
              std::to_string(rows.MinimumRows()) + "; the terminal is " + std::to_string(width) +
              " x " + std::to_string(height) + ".",
          "Please enlarge it (Ctrl-C ends without saving)."};
}

std::string NoTerminalReason(const std::string& program, const std::string& problem) {
  return program + " needs a terminal: " + problem;
}

}  // namespace tovik
