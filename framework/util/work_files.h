// Lib_QPP: work-file names of the run and the file and folder tests every part
// of the system shares.  Paths are Windows paths; nothing here reports errors
// itself: tests answer false, -1 or "", copies give the error number.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// Folder kinds of MakeWorkFileName.
constexpr int kFolderLog = 0, kFolderElab = 1, kFolderTmp = 2, kFolderCfg = 3;

// Archive drive + the run folder of `kind` (any other kind: the bare drive) +
// base name + (user number as three digits unless no_user) + extension (a "."
// is put in front when missing).
std::string MakeWorkFileName(int kind, const std::string& base, const std::string& extension, bool no_user);

// False for an empty path; a trailing "\" is removed from the caller's
// variable; true when a file or folder of that name exists.
bool FolderExists(std::string& path);
// True when any file or folder matches ("*" and "?" allowed in the last part).
bool PathExists(const std::string& pattern);
// Length in bytes, or -1 when nothing matches.
int64_t FileLengthIfExists(const std::string& path);
// Character code of the current directory's drive letter.
int GetCurrentDriveCode();
// Copies, replacing an existing target; `error` is 0 or the error number.
void CopyFileChecked(const std::string& source, const std::string& target, const std::string& ignored,
                     int& error);
// Creates every missing level of a folder path (Windows path, drive first).
// A level that cannot be created shows message 95205 (%1 error number and
// description, %2 the whole path) and the walk goes on with the next level.
void MakePath(const std::string& path);
// True when the text is empty or holds nothing but blanks.
bool IsBlankText(const std::string& text);

}  // namespace qorvan
