// Trimming of texts, with the blank set named at every call: the system trims
// record fields, keys and codes of blanks alone (a tab there is data), SQL
// fragments, connection strings and CSV cells of blanks and tabs, and lines of
// INI and configuration files of every kind of white space.
#pragma once
#include <string>
#include <string_view>

namespace qorvan::platform {

inline constexpr std::string_view kBlanks = " ";
inline constexpr std::string_view kBlanksAndTabs = " \t";
inline constexpr std::string_view kWhiteSpace = " \t\r\n";

// The text without the characters of `blanks` at both ends ("" when nothing else).
std::string Trim(std::string_view text, std::string_view blanks);
// The text without the characters of `blanks` at its end.
std::string TrimRight(std::string_view text, std::string_view blanks);

}  // namespace qorvan::platform
