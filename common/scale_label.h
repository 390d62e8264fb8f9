#pragma once
#include <cstdint>
#include <string>

namespace tovik {

// The number left of a graph row, as the screens and the preview both show it: right-aligned
// in 3 characters; a longer number is not cut to 3 but keeps only its first 4 characters.
std::string ScaleLabelText(int64_t value);

}  // namespace tovik
