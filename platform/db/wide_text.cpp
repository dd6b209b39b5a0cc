// UTF-8 / UTF-16 conversion and the Windows-1252 round trip through it.
#include "platform/db/wide_text.h"

#include "platform/cp1252.h"

namespace qorvan::platform::db {
namespace {

// U+FFFD, the code point written for each malformed byte or unpaired surrogate.
constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// The lead byte gives the sequence length. On a bad lead byte, a truncated or broken continuation,
// a surrogate or a value above U+10FFFF, one U+FFFD is written and decoding resumes at the next
// byte, so the following bytes are examined again.
std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
    else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
    else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
    else { out += static_cast<char16_t>(kReplacement); ++i; continue; }
    bool ok = i + len <= s.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += static_cast<char16_t>(kReplacement);
      ++i;
      continue;
    }
    i += len;
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600, giving the pair D83D DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // A high surrogate is joined only with a directly following low one. A lone or reversed
    // surrogate becomes U+FFFD.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

// Both directions pass through UTF-8, so cp1252.h does the code page mapping.
std::u16string Cp1252ToUtf16(std::string_view text) { return Utf8ToUtf16(Cp1252ToUtf8(text)); }

std::string Utf16ToCp1252(std::u16string_view utf16) { return Utf8ToCp1252(Utf16ToUtf8(utf16)); }

}  // namespace qorvan::platform::db
