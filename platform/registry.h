// The registry of the emulated workstation: <system root>/registry.ini, one
// section per key path with its root ("[HKEY_LOCAL_MACHINE\SOFTWARE\...]"),
// one name=value line per value; 32-bit numbers are written "dword:42"; a
// string that would read back as something else is written in quotes; the
// default (unnamed) value is stored under "@".  Key paths and value names
// ignore case.  Every write replaces the file
// atomically.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace qorvan::platform {

enum class RegRoot { kCurrentUser, kLocalMachine };

struct RegValue {
  enum class Kind { kString, kDword } kind = Kind::kString;
  std::string text;     // kString
  uint32_t number = 0;  // kDword
};

// The value, or nothing when the key or the value is missing (or the store
// cannot be read).
std::optional<RegValue> RegistryRead(RegRoot root, const std::string& key_path, const std::string& name);
bool RegistryKeyExists(RegRoot root, const std::string& key_path);
bool RegistryWriteString(RegRoot root, const std::string& key_path, const std::string& name,
                         const std::string& value);
bool RegistryWriteDword(RegRoot root, const std::string& key_path, const std::string& name, uint32_t value);

}  // namespace qorvan::platform
