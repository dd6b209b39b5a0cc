// Salted password hashes (libcrypt): yescrypt ("$y$"), or SHA-512-crypt
// ("$6$") where yescrypt is not available.  Passwords and access codes are
// stored only in this form and never written anywhere in the clear.
#pragma once
#include <string>

namespace qorvan::platform {

// Hash of `secret` with a fresh random salt; "" when libcrypt fails.
std::string HashPassword(const std::string& secret);
// True when `secret` hashes to `hash` (with the salt and method inside it);
// false for a wrong secret, an empty or malformed hash.
bool CheckPassword(const std::string& secret, const std::string& hash);

}  // namespace qorvan::platform
