// Windows-1252, the code page of every record, key, input line and report line.
// Text inside the system is a std::string of bytes in this code page; only XML
// input (UTF-8) and terminal output (UTF-8) cross the border here.
#pragma once
#include <string>
#include <string_view>

namespace qorvan::platform {

// Upper case of one byte by the code page's own table (à 0xE0 -> À 0xC0 ...).
unsigned char UpperChar(unsigned char c);
// Upper-cases `text` in place / returns an upper-cased copy.
void UpperInPlace(std::string& text);
std::string Upper(std::string_view text);

// UTF-8 -> Windows-1252.  A character the code page cannot hold becomes '?'.
// Malformed UTF-8 bytes are taken as Windows-1252 bytes as they are, so a file
// written in the code page by mistake still reads sensibly.
std::string Utf8ToCp1252(std::string_view utf8);
// Windows-1252 -> UTF-8 (the 5 undefined bytes map to U+FFFD).
std::string Cp1252ToUtf8(std::string_view text);
// Appends the UTF-8 bytes of Unicode code point `cp` (one to four bytes).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace qorvan::platform
