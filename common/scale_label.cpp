#include "common/scale_label.h"

namespace tovik {

namespace {

constexpr std::size_t LABEL_WIDTH = 3;
constexpr std::size_t LABEL_MAX = 4;

struct Unit {
  uint64_t Size;
  char Letter;
};
constexpr Unit UNITS[] = {
    {1000ULL, 'k'},          {1000000ULL, 'M'},          {1000000000ULL, 'G'},
    {1000000000000ULL, 'T'}, {1000000000000000ULL, 'P'}, {1000000000000000000ULL, 'E'}};

// The magnitude rounded to the first unit that gives at most LABEL_MAX characters.
std::string Abbreviated(bool negative, uint64_t magnitude) {
  const std::string sign = negative ? "-" : "";
  for (const Unit& unit : UNITS) {
    const uint64_t tenth = unit.Size / 10;
    const uint64_t tenths = (magnitude + tenth / 2) / tenth;
    if (tenths < 100) {
      std::string text =
          sign + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + unit.Letter;
      if (text.size() <= LABEL_MAX) {
        return text;
      }
    }
    const uint64_t whole = magnitude / unit.Size + (magnitude % unit.Size >= unit.Size / 2 ? 1 : 0);
    std::string text = sign + std::to_string(whole) + unit.Letter;
    if (text.size() <= LABEL_MAX) {
      return text;
    }
  }
  return sign + "?";  // beyond every unit: no 64-bit number gets here
}

}  // namespace

std::string ScaleLabelText(int64_t value) {
  std::string text = std::to_string(value);
  if (text.size() > LABEL_MAX) {
    const bool negative = value < 0;
    // The magnitude of the smallest number too, which has no positive twin.
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    return Abbreviated(negative, magnitude);
  }
  if (text.size() < LABEL_WIDTH) {
    text.insert(0, LABEL_WIDTH - text.size(), ' ');
  }
  return text;
}

}  // namespace tovik
