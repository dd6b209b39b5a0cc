// Lib_REGISTRY: registry reads and writes as the framework uses them (install
// root per drive, component registration records).
#pragma once
#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace qorvan {

using platform::RegRoot;

// The value as text: a string as stored; a 32-bit number in plain digits; ""
// (Empty) when the key or value is missing.  The default is not applied:
// callers treat Empty as "".
std::string RegReadValue(RegRoot root, const std::string& key_path, const std::string& name,
                         const std::string& default_value = "");
// Writes a string / a 32-bit number; true when written.
bool RegWriteValue(RegRoot root, const std::string& key_path, const std::string& name, const std::string& value);
bool RegWriteValue(RegRoot root, const std::string& key_path, const std::string& name, int32_t value);

}  // namespace qorvan
