// Trimming of texts (see the header).
#include "platform/text.h"

namespace qorvan::platform {

// Example with kBlanks: "  ab c " gives "ab c"; an empty or all-blank text gives "" because
// find_first_not_of returns npos.
std::string Trim(std::string_view text, std::string_view blanks) {
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return std::string();
  return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// Leading blanks stay: " a " gives " a".
std::string TrimRight(std::string_view text, std::string_view blanks) {
  const size_t last = text.find_last_not_of(blanks);
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

}  // namespace qorvan::platform
