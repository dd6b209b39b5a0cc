// Wide text at the ODBC border: the Unicode drivers speak UTF-16 (char16_t,
// the width of SQLWCHAR; never wchar_t, which is 32 bits here), the system
// speaks Windows-1252.  The conversion goes through UTF-8 so that the code
// page table stays in one place (cp1252.h).
#pragma once
#include <string>
#include <string_view>

namespace qorvan::platform::db {

// UTF-8 -> UTF-16.  Malformed bytes become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
// UTF-16 -> UTF-8.  Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// Windows-1252 <-> UTF-16; characters the code page lacks become '?'.
std::u16string Cp1252ToUtf16(std::string_view text);
std::string Utf16ToCp1252(std::u16string_view utf16);

}  // namespace qorvan::platform::db
