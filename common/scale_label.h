#pragma once
#include <cstdint>
#include <string>

namespace tovik {

// The number left of a graph row, as the screens and the preview both show it: right-aligned
// in 3 characters, a number of 4 digits in 4. A longer number does not fit, and is never cut:
// it is rounded to thousands, millions, ... with the unit's letter (k, M, G, T, P, E), in at
// most 4 characters and with one decimal where that fits (10013 "10k", 375258 "375k",
// 999500 "1.0M"), so that every label still reads as the number it stands for.
std::string ScaleLabelText(int64_t value);

}  // namespace tovik
