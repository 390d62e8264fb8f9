/*
 * Checks that scale labels are padded on the left to three characters and cut after four.
 */
#include "common/scale_label.h"

#include <gtest/gtest.h>

namespace tovik::test {
namespace {

TEST(ScaleLabelText, RightAlignedInThreeLongerNumbersCutToFour) {
  struct Case {
    int64_t value;
    const char* text;
  };
  // The cut keeps the leading digits, so 557039 reads 5570. The last value is beyond 32 bits
  // signed.
  const Case cases[] = {
      {0, "  0"},       {7, "  7"},           {42, " 42"},     {999, "999"},
      {1003, "1003"},   {9996, "9996"},       {10013, "1001"},  // a fifth digit is lost
      {557039, "5570"}, {4294901760, "4294"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(ScaleLabelText(c.value), c.text);
  }
}

}  // namespace
}  // namespace tovik::test
