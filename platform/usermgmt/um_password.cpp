// Password hashing over libcrypt's reentrant calls (see um_password.h).
#include "platform/usermgmt/um_password.h"

#include <crypt.h>

#include <cstring>
#include <memory>

namespace qorvan::platform {

std::string HashPassword(const std::string& secret) {
  if (secret.find('\0') != std::string::npos) return std::string();
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$y$", 0, nullptr, 0, setting, sizeof setting) &&
      !crypt_gensalt_rn("$6$", 0, nullptr, 0, setting, sizeof setting))
    return std::string();
  auto data = std::make_unique<crypt_data>();  // large: keep it off the stack
  const char* h = crypt_r(secret.c_str(), setting, data.get());
  std::string out = (h && h[0] == '$') ? std::string(h) : std::string();
  std::memset(data.get(), 0, sizeof(crypt_data));
  return out;
}

bool CheckPassword(const std::string& secret, const std::string& hash) {
  if (hash.empty() || hash[0] != '$' || secret.find('\0') != std::string::npos) return false;
  auto data = std::make_unique<crypt_data>();
  const char* h = crypt_r(secret.c_str(), hash.c_str(), data.get());
  bool ok = false;
  if (h && h[0] == '$' && std::strlen(h) == hash.size()) {
    // Compare every byte, so the time taken says nothing about where they differ.
    unsigned char diff = 0;
    for (size_t i = 0; i < hash.size(); ++i)
      diff |= static_cast<unsigned char>(h[i] ^ hash[i]);
    ok = diff == 0;
  }
  std::memset(data.get(), 0, sizeof(crypt_data));
  return ok;
}

}  // namespace qorvan::platform
