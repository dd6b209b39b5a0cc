/*
 * Converts between Windows-1252 bytes and UTF-8, and upper-cases bytes with a table built at
 * compile time. Cp1252ToUtf8 maps each byte to a code point through CodePoint and encodes it with
 * AppendUtf8. Utf8ToCp1252 decodes well-formed sequences and maps them back through ByteOf; any
 * byte that does not start a valid sequence passes through unchanged. Upper and UpperInPlace share
 * the kUpper table.
 */
#include "platform/cp1252.h"

#include <array>
#include <cstdint>

namespace qorvan::platform {
namespace {

// Unicode code points of bytes 0x80..0x9F; 0 marks the five undefined bytes.
constexpr std::array<uint16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The table starts as the identity, so digits, punctuation and control bytes keep their value.
// Only the letter ranges set below change.
constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(i);
  for (int i = 'a'; i <= 'z'; ++i) t[i] = static_cast<unsigned char>(i - 32);
  // Latin-1 letters: à..þ -> À..Þ except ÷ (0xF7); ÿ -> Ÿ (0x9F).
  for (int i = 0xE0; i <= 0xFE; ++i)
    if (i != 0xF7) t[i] = static_cast<unsigned char>(i - 32);
  t[0xFF] = 0x9F;
  t[0x9A] = 0x8A;  // š -> Š
  t[0x9C] = 0x8C;  // œ -> Œ
  t[0x9E] = 0x8E;  // ž -> Ž
  return t;
}
constexpr auto kUpper = MakeUpperTable();

// Bytes outside 0x80..0x9F equal their Unicode code point; the five undefined bytes become U+FFFD.
uint32_t CodePoint(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F) return kHigh[c - 0x80] ? kHigh[c - 0x80] : 0xFFFD;
  return c;
}

// This is the inverse of CodePoint, found by a linear search over the 32 high entries. It gives -1
// for any code point the page lacks, and the caller turns that into '?'.
int ByteOf(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp && cp != 0) return 0x80 + i;
  return -1;
}


}  // namespace

// For example, U+20AC takes the three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

unsigned char UpperChar(unsigned char c) { return kUpper[c]; }

void UpperInPlace(std::string& text) {
  for (auto& ch : text) ch = static_cast<char>(kUpper[static_cast<unsigned char>(ch)]);
}

std::string Upper(std::string_view text) {
  std::string s(text);
  UpperInPlace(s);
  return s;
}

std::string Utf8ToCp1252(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    // Lead bytes: C2..DF (2-byte), E0..EF (3), F0..F4 (4); anything else is
    // taken as a code-page byte.
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
    // Because i + extra must stay inside the text, a sequence cut short at the end is copied byte
    // by byte.
    if (c < 0x80 || extra == 0 || i + extra >= in.size()) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The mask 0x3F >> extra keeps 5, 4 or 3 payload bits of the lead byte. For C3 A9 this gives
    // (0x03 << 6) | 0x29 = 0xE9, which ByteOf maps to the single byte E9.
    uint32_t cp = c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      unsigned char cc = static_cast<unsigned char>(in[i + k]);
      if ((cc & 0xC0) != 0x80) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms and surrogates are no UTF-8: such bytes are code-page
    // text that happens to look like a sequence ("à€€" is E0 80 80).
    static constexpr uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[extra] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) ok = false;
    if (!ok) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A code point outside the page still consumes its whole sequence and yields one '?'.
    int b = ByteOf(cp);
    out += b < 0 ? '?' : static_cast<char>(b);
    i += extra + 1;
  }
  return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char ch : text) AppendUtf8(out, CodePoint(static_cast<unsigned char>(ch)));
  return out;
}

}  // namespace qorvan::platform
