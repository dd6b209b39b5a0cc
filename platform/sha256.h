// SHA-256 (FIPS 180-4): the content fingerprint of an input file, by which
// the import journal knows a file it has already imported.  None of the
// libraries the project links offers it to a client, so it is here, small.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace qorvan::platform {

// Incremental: Update any number of times, then Finish once.
class Sha256 {
 public:
  Sha256();
  void Update(std::string_view bytes);
  // The 32-byte digest; the object is spent afterwards.
  std::array<uint8_t, 32> Finish();

 private:
  void Block(const uint8_t* p);
  std::array<uint32_t, 8> h_;
  uint8_t buffer_[64];
  size_t buffered_ = 0;
  uint64_t length_ = 0;  // bytes taken so far
};

// Digest of `bytes` as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
// Digest of the file at the Windows path `path`, read in pieces, as 64
// hexadecimal digits; with its size in bytes.  False when it cannot be read.
bool Sha256OfFile(const std::string& path, std::string& hex, int64_t& size);
// Lower-case hexadecimal of a digest.
std::string HexOf(const std::array<uint8_t, 32>& digest);

}  // namespace qorvan::platform
