// Lib_GESTUTE (lock file names): names of the operation lock files ("*.ope" in the lock folder).  The key
// text of a name comes from input files, so every part that is not plainly
// safe in a file name is encoded: a name built here always names a file
// directly inside the lock folder, never a path elsewhere.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// `text` with every byte outside [A-Za-z0-9 _.-], and a leading ".", written
// as "%XX" (two upper-case hex digits).  "%" itself is encoded, so two
// different texts never give the same result.
std::string EncodeFileNamePart(const std::string& text);

// The lock file name of `key_text` for a table (after the ID_RACC
// replacement): the declaration lock (table 1 in an "ARC" file)
// program key + "-" + archive + "-" + key + ".ope"; any other table
// program key + "-T" + table (three digits) + "-" + (archive for an "ARC"
// file, else the file's kind) + "-" + key + ".ope".  Each part is encoded.
std::string BuildLockFileName(const std::string& program_key, const std::string& archive,
                              const std::string& key_text, int16_t table,
                              const std::string& path_kind);

}  // namespace qorvan
