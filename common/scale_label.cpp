/*
 * Fits a number to its label: 7 gets two blanks in front, 1234 stays whole, 12345 becomes "1234".
 */
#include "common/scale_label.h"

namespace tovik {

namespace {

constexpr std::size_t LABEL_WIDTH = 3;
constexpr std::size_t LABEL_MAX = 4;

}  // namespace

std::string ScaleLabelText(int64_t value) {
  std::string text = std::to_string(value);
  if (text.size() < LABEL_WIDTH) {
    text.insert(0, LABEL_WIDTH - text.size(), ' ');
  }
  return text.substr(0, LABEL_MAX);
}

}  // namespace tovik
