// The value mask, the decimals rule, the folding of type codes and the
// digits mask.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/records/buffer_services.h"

namespace qorvan {
namespace {

// FormatValue rounds to eight decimals with halves away from zero, so -1.123456785 becomes
// -1.12345679. A zero result is never negative.
TEST(FormatValue, RoundsToEightDecimals) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {
      {1.123456789, 1.12345679}, {2, 2},           {-1.123456785, -1.12345679}, {0.000000005, 0.00000001},
      {0.000000004, 0},          {0.1 + 0.2, 0.3}, {1.005, 1.005},               {99999999.999999999, 100000000},
      {-0.0, 0},                 {123456789012.5, 123456789012.5},              {1e-20, 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(FormatValue(c.in), c.out) << c.in;
  EXPECT_FALSE(std::signbit(FormatValue(-0.000000001)));
}

TEST(RoundToDecimals, TruncatesWithATenthAllowance) {
  struct Case {
    double in;
    int dec;
    double out;
  };
  // A decimals value of d keeps d minus one places, and none for 0 or 1, adding a tenth of the
  // last kept place before cutting. For example, 0.999 at 2 gives 9.99 + 0.1 = 10.09, cut to 10,
  // so 1. Likewise 0.94 gives 9.5, cut to 9, so 0.9.
  const Case cases[] = {
      {12.348, 3, 12.34}, {12.348, 1, 12}, {12.348, 0, 12},        {-12.348, 3, -12.34},
      {0.29f, 3, 0.29},   {5, 3, 5},       {7.123456789, 5, 7.1234}, {0.999, 2, 1}, {0.94, 2, 0.9},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundToDecimals(c.in, c.dec), c.out) << c.in << " " << c.dec;
}

TEST(NormFieldType, Folds) {
  // Each expected code is the remainder of the input divided by 50: 128 gives 28 and 200 gives 0.
  const std::pair<int16_t, int16_t> cases[] = {{1, 1},   {6, 6},   {28, 28}, {56, 6},  {106, 6},
                                               {206, 6}, {128, 28}, {50, 0},  {100, 0}, {200, 0}};
  for (auto [in, out] : cases) EXPECT_EQ(NormFieldType(in), out) << in;
}

TEST(FormatDigits, ZeroMask) {
  // Numbers are zero-padded to the width. Wider numbers are kept whole, and a minus sign goes
  // before the padding.
  EXPECT_EQ(FormatDigits(7, 5), "00007");
  EXPECT_EQ(FormatDigits(123456, 5), "123456");
  EXPECT_EQ(FormatDigits(4, 3), "004");
  EXPECT_EQ(FormatDigits(-5, 3), "-005");
  EXPECT_EQ(FormatDigits(12, 0), "12");
}

TEST(NumberText, PlainForm) {
  // NumberText prints no trailing zeros. With a second argument of 7, the float 12.348f prints as
  // 12.348.
  EXPECT_EQ(NumberText(0.5), "0.5");
  EXPECT_EQ(NumberText(-0.5), "-0.5");
  EXPECT_EQ(NumberText(12), "12");
  EXPECT_EQ(NumberText(-3), "-3");
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(1.12345679), "1.12345679");
  EXPECT_EQ(NumberText(12.348f, 7), "12.348");
}

}  // namespace
}  // namespace qorvan
