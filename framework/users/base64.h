// Base64 (standard alphabet, "=" padding), for the program icon that user
// management keeps as text.
#pragma once
#include <optional>
#include <string>

namespace qorvan {

// The decoded bytes; nullopt for a text that is not Base64 (a character
// outside the alphabet, or padding in the wrong place).  Line breaks and
// blanks inside the text are skipped.
std::optional<std::string> DecodeBase64(const std::string& text);

}  // namespace qorvan
