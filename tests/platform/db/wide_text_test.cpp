// Windows-1252 <-> UTF-16 at the ODBC border.
#include "platform/db/wide_text.h"

#include <gtest/gtest.h>

namespace qorvan::platform::db {
namespace {

// Byte 0 is left out, and so are the five bytes the code page leaves undefined. Every other byte
// must come back unchanged through UTF-16.
TEST(WideTextTest, EveryDefinedCodePageByteSurvivesTheRoundTrip) {
  std::string all;
  for (int c = 1; c < 256; ++c) {
    if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) continue;  // undefined
    all += static_cast<char>(c);
  }
  EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
}

TEST(WideTextTest, KnownCharacters) {
  EXPECT_EQ(Cp1252ToUtf16("\x80"), u"\u20AC");      // euro sign
  EXPECT_EQ(Cp1252ToUtf16("caff\xE8"), u"caff\u00E8");
  EXPECT_EQ(Utf16ToCp1252(u"\u00C0 \u0153"), "\xC0 \x9C");
  EXPECT_EQ(Utf16ToCp1252(u"\u4E2D"), "?");           // not in the code page
}

// A character beyond the BMP crosses as a surrogate pair both ways. An invalid UTF-8 byte and a
// lone high surrogate each become U+FFFD.
TEST(WideTextTest, Utf8AndSurrogates) {
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");
  std::u16string lone(1, static_cast<char16_t>(0xD800));
  EXPECT_EQ(Utf16ToUtf8(lone), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qorvan::platform::db
