// Strict decoding of UTF-8 and Windows-1252 text into Windows-1252 (see
// admin_text_encoding.h).
#include "tools/admin/admin_text_encoding.h"

#include <array>
#include <cstdio>
#include <map>

#include "platform/cp1252.h"

namespace qorvan::admin {
namespace {

// Strictly converts UTF-8 or Windows-1252 bytes into Windows-1252 text. Two tables are built once
// from platform::Cp1252ToUtf8: each byte's code point, and the reverse map from code point to
// byte. FromUtf8 and FromCp1252 decode the input one character at a time. Each character goes
// through Decoder::Put, which refuses control characters and code points with no byte, and counts
// LFs so every error names its line. DecodeToCp1252 refuses UTF-16 before choosing a decoder and
// empties the output on any failure.
constexpr const char* kUtf8Bom = "\xEF\xBB\xBF";

// Lowercases ASCII letters only and does not depend on the locale, which is enough for the
// encoding names compared.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// The code point of each byte of the code page (0 for the five bytes that
// stand for no character), read from the platform's own table.
const std::array<char32_t, 256>& CodePointsOfBytes() {
  // Built on first use; the standard makes this static initialisation run once, even across
  // threads. Each byte is converted alone to UTF-8 and decoded back, so byte 0x41 gives code point
  // 0x41.
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    for (int b = 0; b < 256; ++b) {
      const std::string utf8 = platform::Cp1252ToUtf8(std::string(1, static_cast<char>(b)));
      char32_t cp = 0;
      const unsigned char lead = static_cast<unsigned char>(utf8[0]);
      // Handles sequences of one to three bytes, which is enough because every Windows-1252
      // character lies below U+10000.
      if (utf8.size() == 1) cp = lead;
      else if (utf8.size() == 2) cp = ((lead & 0x1F) << 6) | (utf8[1] & 0x3F);
      else cp = ((lead & 0x0F) << 12) | ((utf8[1] & 0x3F) << 6) | (utf8[2] & 0x3F);
      // An undefined byte comes back as U+FFFD and is stored as 0. Byte 0 is also 0, so callers
      // tell NUL apart by the byte itself.
      t[b] = cp == 0xFFFD ? 0 : cp;
    }
    return t;
  }();
  return table;
}

const std::map<char32_t, unsigned char>& BytesOfCodePoints() {
  static const std::map<char32_t, unsigned char> table = [] {
    std::map<char32_t, unsigned char> t;
    for (int b = 0; b < 256; ++b)
      if (b == 0 || CodePointsOfBytes()[b] != 0) t[CodePointsOfBytes()[b]] = static_cast<unsigned char>(b);
    return t;
  }();
  return table;
}

// Tab, CR and LF pass. Every other code point below 0x20, and 0x7F, is refused.
bool IsRefusedControl(char32_t cp) { return (cp < 0x20 && cp != '\t' && cp != '\r' && cp != '\n') || cp == 0x7F; }

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  // Pads to `digits` uppercase hex digits, so Hex(0xE9, 4) gives "00E9". A wider value is printed
  // in full.
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

// Collects the result and the line number as the input is walked.
class Decoder {
 public:
  explicit Decoder(std::string& error) : error_(error) {}
  // Called after the character is stored, so an error on a line's own LF still names that line. In
  // CR LF only the LF counts.
  void NewLineIfLf(char32_t cp) {
    if (cp == '\n') ++line_;
  }
  bool Refuse(const std::string& what) {
    error_ = "line " + std::to_string(line_) + ": " + what;
    return false;
  }
  bool Put(char32_t cp, std::string& out) {
    // NUL is caught here as a control character before the map is searched.
    if (IsRefusedControl(cp)) return Refuse("control character 0x" + Hex(cp, 2) + " (is this a text file?)");
    const auto& bytes = BytesOfCodePoints();
    const auto it = bytes.find(cp);
    if (it == bytes.end()) {
      std::string shown;
      platform::AppendUtf8(shown, cp);
      return Refuse("the character U+" + Hex(cp, 4) + " (" + shown +
                    ") has no place in Windows-1252, the code page of the archives");
    }
    out += static_cast<char>(it->second);
    NewLineIfLf(cp);
    return true;
  }

 private:
  std::string& error_;
  int line_ = 1;
};

// Length of the UTF-8 sequence at `at` and its code point; 0 when the bytes
// there are no valid UTF-8 (overlong forms and surrogates included).
size_t Utf8Sequence(const std::string& s, size_t at, char32_t& cp) {
  // Positions past the end read as 0, which fails every continuation test. A truncated sequence
  // therefore returns 0 instead of reading out of bounds.
  auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  const unsigned b0 = byte(at);
  auto continuation = [&](size_t i, unsigned low = 0x80, unsigned high = 0xBF) {
    return byte(i) >= low && byte(i) <= high;
  };
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  // The leads 0xC0 and 0xC1 are excluded because they could only encode ASCII in an overlong form.
  if (b0 >= 0xC2 && b0 <= 0xDF && continuation(at + 1)) {
    cp = ((b0 & 0x1F) << 6) | (byte(at + 1) & 0x3F);
    return 2;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // After 0xE0 the second byte must be at least 0xA0, which shuts out overlong forms. After 0xED
    // it must be at most 0x9F, which shuts out surrogates. Example: 0xE2 0x82 0xAC gives
    // (2<<12)|(2<<6)|0x2C = 0x20AC.
    const unsigned low = b0 == 0xE0 ? 0xA0 : 0x80, high = b0 == 0xED ? 0x9F : 0xBF;
    if (!continuation(at + 1, low, high) || !continuation(at + 2)) return 0;
    cp = ((b0 & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    // After 0xF0 the second byte must be at least 0x90 (no overlong form). After 0xF4 it must be
    // at most 0x8F (nothing above U+10FFFF).
    const unsigned low = b0 == 0xF0 ? 0x90 : 0x80, high = b0 == 0xF4 ? 0x8F : 0xBF;
    if (!continuation(at + 1, low, high) || !continuation(at + 2) || !continuation(at + 3)) return 0;
    cp = ((b0 & 0x07) << 18) | ((byte(at + 1) & 0x3F) << 12) | ((byte(at + 2) & 0x3F) << 6) | (byte(at + 3) & 0x3F);
    return 4;
  }
  return 0;
}

bool FromUtf8(const std::string& bytes, std::string& out, std::string& error) {
  Decoder d(error);
  // rfind(x, 0) is a starts-with test, so only a mark at offset 0 is dropped.
  const size_t start = bytes.rfind(kUtf8Bom, 0) == 0 ? 3 : 0;
  for (size_t at = start; at < bytes.size();) {
    char32_t cp = 0;
    const size_t length = Utf8Sequence(bytes, at, cp);
    // The byte shown is the lead of the bad sequence, even when a later byte is the one at fault.
    if (length == 0)
      return d.Refuse("the byte 0x" + Hex(static_cast<unsigned char>(bytes[at]), 2) +
                      " is not UTF-8 (a file in Windows-1252 is read with --encoding windows-1252)");
    if (!d.Put(cp, out)) return false;
    at += length;
  }
  return true;
}

bool FromCp1252(const std::string& bytes, std::string& out, std::string& error) {
  Decoder d(error);
  // In Windows-1252 the mark would read as three valid characters, so it is refused outright as a
  // sign of a mislabelled file.
  if (bytes.rfind(kUtf8Bom, 0) == 0)
    return d.Refuse("the file begins with a UTF-8 byte-order mark: it is UTF-8, not Windows-1252 "
                    "(leave --encoding out)");
  for (unsigned char b : bytes) {
    const char32_t cp = CodePointsOfBytes()[b];
    // A NUL byte gets past this test and is refused as a control character in Put.
    if (b != 0 && cp == 0) return d.Refuse("the byte 0x" + Hex(b, 2) + " stands for no character in Windows-1252");
    if (!d.Put(cp, out)) return false;
  }
  return true;
}

}  // namespace

bool ParseTextEncoding(const std::string& name, TextEncoding& out) {
  const std::string n = Lower(name);
  if (n == "utf-8" || n == "utf8") out = TextEncoding::kUtf8;
  else if (n == "windows-1252" || n == "cp1252") out = TextEncoding::kWindows1252;
  else return false;
  return true;
}

bool DecodeToCp1252(const std::string& bytes, TextEncoding encoding, std::string& out, std::string& error) {
  out.clear();
  // Checked whatever the encoding, so a Windows-1252 file that begins with these two bytes is
  // refused too.
  if (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0) {
    error = "line 1: the file is UTF-16; save it as UTF-8";
    return false;
  }
  const bool ok = encoding == TextEncoding::kUtf8 ? FromUtf8(bytes, out, error) : FromCp1252(bytes, out, error);
  // The output is emptied so that a partial conversion never reaches the caller.
  if (!ok) out.clear();
  return ok;
}

}  // namespace qorvan::admin
