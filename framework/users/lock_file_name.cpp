// Names of the operation lock files (see lock_file_name.h).
#include "framework/users/lock_file_name.h"

#include <cstdio>

namespace qorvan {
namespace {

// Only these bytes are copied as they are; "%" is not among them, so every literal "%" is escaped
// and the result decodes back uniquely, while "/", "\" and ":" are always escaped.
bool SafeChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '_' || c == '.' || c == '-';
}

}  // namespace

std::string EncodeFileNamePart(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A leading "." would make "." or ".." or a hidden file of a bare part.
    if (SafeChar(c) && !(i == 0 && c == '.')) {
      out += static_cast<char>(c);
      continue;
    }
    out += '%';
    // The high nibble comes first, then the low one: byte 0xE8 gives "%E8", and a leading "."
    // gives "%2E".
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
  }
  return out;
}

std::string BuildLockFileName(const std::string& program_key, const std::string& archive,
                              const std::string& key_text, int16_t table,
                              const std::string& path_kind) {
  const std::string key = EncodeFileNamePart(key_text);
  const std::string head = EncodeFileNamePart(program_key);
  if (table == 1 && path_kind == "ARC")
    return head + "-" + EncodeFileNamePart(archive) + "-" + key + ".ope";
  char number[8];
  // The number is three digits with leading zeros, so table 7 gives "T007"; every int16_t value,
  // down to "-32768", fits the 8-byte buffer.
  std::snprintf(number, sizeof number, "%03d", static_cast<int>(table));
  // The raw archive text is used only when the kind is "ARC"; in either case it is encoded below.
  const std::string middle = path_kind == "ARC" ? archive : path_kind;
  return head + "-T" + number + "-" + EncodeFileNamePart(middle) + "-" + key + ".ope";
}

}  // namespace qorvan
