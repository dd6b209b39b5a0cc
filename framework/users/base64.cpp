// Base64 decoding (see base64.h).
#include "framework/users/base64.h"

namespace qorvan {
namespace {

int Sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64(const std::string& text) {
  std::string out;
  unsigned bits = 0;
  int nbits = 0;
  int pad = 0;
  for (unsigned char c : text) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++pad;
      continue;
    }
    int v = Sextet(c);
    if (v < 0 || pad > 0) return std::nullopt;  // data after padding
    bits = (bits << 6) | static_cast<unsigned>(v);
    nbits += 6;
    if (nbits >= 8) {
      nbits -= 8;
      out += static_cast<char>((bits >> nbits) & 0xFF);
    }
  }
  // Left-over bits are the zero fill of the last group; more than two "="
  // or a lone sextet cannot come from an encoder.
  if (pad > 2 || nbits >= 6) return std::nullopt;
  return out;
}

}  // namespace qorvan
