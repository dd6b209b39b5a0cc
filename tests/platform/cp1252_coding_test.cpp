// Windows-1252 upper case and UTF-8 conversions; little-endian number packing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/coding.h"
#include "platform/cp1252.h"

namespace qorvan {
namespace {

using namespace platform;

TEST(Cp1252Test, UpperCaseTable) {
  struct Case {
    unsigned char in, out;
  } cases[] = {{'a', 'A'},   {'z', 'Z'},   {'A', 'A'},   {'1', '1'},   {0xE0, 0xC0} /* à */, {0xE8, 0xC8} /* è */,
               {0xF9, 0xD9} /* ù */, {0xFE, 0xDE}, {0xF7, 0xF7} /* ÷ */, {0xFF, 0x9F} /* ÿ */, {0xDF, 0xDF} /* ß */,
               {0x9A, 0x8A} /* š */, {0x9C, 0x8C} /* œ */, {0x9E, 0x8E} /* ž */, {0xB5, 0xB5}, {0x80, 0x80}};
  for (const auto& k : cases) EXPECT_EQ(UpperChar(k.in), k.out) << int(k.in);
  EXPECT_EQ(Upper("citt\xE0 d'as"), "CITT\xC0 D'AS");
}

TEST(Cp1252Test, EveryDefinedByteRoundTripsThroughUtf8) {
  for (int b = 0; b < 256; ++b) {
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      EXPECT_EQ(Cp1252ToUtf8(std::string(1, char(b))), "\xEF\xBF\xBD") << b;  // U+FFFD
      continue;
    }
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(one)), one) << b;
  }
}

TEST(Cp1252Test, Utf8ConversionTable) {
  struct Case {
    std::string utf8, cp1252;
  } cases[] = {
      {"\xE2\x82\xAC", "\x80"},          // euro sign
      {"\xC3\xA0", "\xE0"},              // à
      {"\xF0\x9F\x98\x80", "?"},         // outside the code page
      {"\xE4\xB8\xAD", "?"},             // CJK
      {"\xE0\x80\x80", "\xE0\x80\x80"},  // overlong: code-page text as it is
      {"\xE8 ok", "\xE8 ok"},            // lone lead byte
      {"\xC3", "\xC3"},                  // cut sequence
      {"\xFF\x80\x80", "\xFF\x80\x80"},  // no lead byte
      {"\xED\xA0\x80", "\xED\xA0\x80"},  // a surrogate
  };
  for (const auto& k : cases) EXPECT_EQ(Utf8ToCp1252(k.utf8), k.cp1252) << k.utf8;
}

TEST(CodingTest, PackingTable) {
  EXPECT_EQ(MKI(1), std::string("\x01\x00", 2));
  EXPECT_EQ(MKI(-2), std::string("\xFE\xFF", 2));
  EXPECT_EQ(MKL(0x01020304), std::string("\x04\x03\x02\x01", 4));
  EXPECT_EQ(MKS(1.0f), std::string("\x00\x00\x80\x3F", 4));
  EXPECT_EQ(MKD(1.0), std::string("\x00\x00\x00\x00\x00\x00\xF0\x3F", 8));
  for (int16_t v : {int16_t(0), int16_t(-1), int16_t(32767), int16_t(-32768)}) EXPECT_EQ(CVI(MKI(v)), v);
  for (int32_t v : {0, -1, 123456789, std::numeric_limits<int32_t>::min()}) EXPECT_EQ(CVL(MKL(v)), v);
  for (float v : {0.0f, -1.5f, 3.25e10f}) EXPECT_EQ(CVS(MKS(v)), v);
  for (double v : {0.0, -0.125, 12345678.875, 1e300}) EXPECT_EQ(CVD(MKD(v)), v);
  // Short texts are NUL-extended; longer ones are read from their start.
  EXPECT_EQ(CVI(std::string("\x05", 1)), 5);
  EXPECT_EQ(CVL(""), 0);
  EXPECT_EQ(CVI(std::string("\x01\x00\xFF", 3)), 1);
  char buf[8] = {};
  StoreI16(buf, -3);
  EXPECT_EQ(LoadI16(buf), -3);
  StoreU32(buf, 0xDEADBEEF);
  EXPECT_EQ(LoadU32(buf), 0xDEADBEEFu);
  EXPECT_EQ(LoadI32(buf), static_cast<int32_t>(0xDEADBEEF));
  StoreF32(buf, 2.5f);
  EXPECT_EQ(LoadF32(buf), 2.5f);
  StoreF64(buf, -7.75);
  EXPECT_EQ(LoadF64(buf), -7.75);
}

}  // namespace
}  // namespace qorvan
