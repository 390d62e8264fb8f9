#include "common/scale_label.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tovik::test {
namespace {

TEST(ScaleLabelText, RightAlignedInThreeFourDigitsAsTheyAre) {
  struct Case {
    int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "  0"},     {7, "  7"},     {42, " 42"},    {999, "999"},
      {1003, "1003"}, {9996, "9996"}, {9999, "9999"}, {-5, " -5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ScaleLabelText(c.value), c.text);
  }
}

// A number of five digits or more does not fit a label: it is rounded to the thousands
// (millions, ...) with the unit's letter, in at most four characters, never cut.
TEST(ScaleLabelText, LongerNumbersRoundedToTheirUnitInFourCharacters) {
  struct Case {
    int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {10000, "10k"},
      {10013, "10k"},
      {10499, "10k"},
      {10500, "11k"},
      {88296, "88k"},  // 4 x 22074: the row under 110370, which once showed 8829 under 1103
      {110370, "110k"},
      {375258, "375k"},  // 17 x 22074: 375,245 calls in a day, once 3752
      {557039, "557k"},  // the top of the largest scale, 17 x 32767
      {999499, "999k"},
      {999500, "1.0M"},  // 1000k would take five
      {4294901760, "4.3G"},
      {-10013, "-10k"},
      {std::numeric_limits<int64_t>::max(), "9.2E"},
      {std::numeric_limits<int64_t>::min(), "-9E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ScaleLabelText(c.value), c.text);
  }
}

}  // namespace
}  // namespace tovik::test
