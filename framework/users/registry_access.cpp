/*
 * Thin wrappers over the platform registry calls: a read gives a DWORD as decimal text and a
 * string without its trailing NUL, and each write passes straight through with its success flag.
 */
#include "framework/users/registry_access.h"

namespace qorvan {

std::string RegReadValue(RegRoot root, const std::string& key_path, const std::string& name,
                         const std::string&) {
  auto v = platform::RegistryRead(root, key_path, name);
  // A missing key or value gives "", since the unnamed fourth parameter is never used.
  if (!v) return "";
  if (v->kind == platform::RegValue::Kind::kDword) return std::to_string(v->number);
  // A value stored with its terminating NUL comes back without it.
  std::string s = v->text;
  if (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

bool RegWriteValue(RegRoot root, const std::string& key_path, const std::string& name, const std::string& value) {
  return platform::RegistryWriteString(root, key_path, name, value);
}

bool RegWriteValue(RegRoot root, const std::string& key_path, const std::string& name, int32_t value) {
  // A negative value is stored by its bit pattern, so -1 becomes 0xFFFFFFFF.
  return platform::RegistryWriteDword(root, key_path, name, static_cast<uint32_t>(value));
}

}  // namespace qorvan
