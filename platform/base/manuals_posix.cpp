/*
 * Joins the page name, unchanged, and its section into a man-style reference.
 */
#include "platform/base/manuals.h"

namespace tovik {

std::string ManualName(std::string_view page, int section) {
  return std::string(page) + "(" + std::to_string(section) + ")";
}

}  // namespace tovik
