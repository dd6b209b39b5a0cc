/*
 * Builds work-file names from the archive drive, a run folder and the user number, and puts file
 * checks, sizes, copies and folder creation on top of the platform layer. MakeWorkFileName reads
 * the run folders and the user record, so both are set before it is called. FolderExists and
 * PathExists accept wildcard patterns and answer by whether any file matches. MakePath creates a
 * path level by level through FolderExists.
 */
#include "framework/util/work_files.h"

#include <cstdio>

#include "framework/util/numbered_messages.h"
#include "framework/util/run_context.h"
#include "framework/util/run_folders.h"
#include "platform/fs.h"
#include "platform/sysroot.h"

namespace qorvan {

std::string MakeWorkFileName(int kind, const std::string& base, const std::string& extension, bool no_user) {
  std::string folder = ArchiveDrive();
  switch (kind) {
    // An unknown kind adds no folder, so the name lands directly under the drive, as in "D:" then
    // "D:\".
    case kFolderLog: folder += LogFolder(); break;
    case kFolderElab: folder += WorkFolder(); break;
    case kFolderTmp: folder += RunTempFolder(); break;
    case kFolderCfg: folder += ConfigFolder(); break;
    default: break;
  }
  // Ensures one separator before the name; a bare drive such as "D:" gets "D:\".
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  std::string ext = extension;
  if (ext.empty() || ext.front() != '.') ext.insert(ext.begin(), '.');
  std::string name = base;
  if (!no_user) {
    // The "000" pattern: at least three digits, the sign in front of them.
    int n = UserNumber();
    char num[16];
    // User 7 gives "007", -7 gives "-007", and 1234 keeps all four digits; base "ABC" with
    // extension "txt" becomes "ABC007.txt".
    std::snprintf(num, sizeof num, "%s%03d", n < 0 ? "-" : "", n < 0 ? -n : n);
    name += num;
  }
  return folder + name + ext;
}

bool FolderExists(std::string& path) {
  if (path.empty()) return false;
  // Strips one trailing separator from the caller's own string; a path that is just "\" becomes
  // empty and gives false.
  if (path.back() == '\\') path.pop_back();
  if (path.empty()) return false;
  return PathExists(path);
}

bool PathExists(const std::string& pattern) {
  if (pattern.find_first_of("*?") == std::string::npos) return platform::PathExists(pattern);
  return !platform::FindFiles(pattern).empty();
}

int64_t FileLengthIfExists(const std::string& path) {
  if (path.find_first_of("*?") != std::string::npos) {
    auto names = platform::FindFiles(path);
    if (names.empty()) return -1;
    size_t cut = path.find_last_of('\\');
    // The names found carry no folder, so the pattern's folder part is put back before the size of
    // the first match is read.
    return platform::FileSize((cut == std::string::npos ? std::string() : path.substr(0, cut + 1)) + names[0]);
  }
  return platform::FileSize(path);
}

int GetCurrentDriveCode() { return static_cast<unsigned char>(platform::CurrentDriveLetter()); }

void CopyFileChecked(const std::string& source, const std::string& target, const std::string&, int& error) {
  error = platform::CopyFileReplace(source, target);
}

bool IsBlankText(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

void MakePath(const std::string& path) {
  std::string probe = path;  // FolderExists trims the caller's variable
  if (FolderExists(probe)) return;
  auto make = [&](const std::string& level) {
    std::string p = level;
    // A level that exists or can be created is passed over; each level that fails shows 95205 with
    // the full path, not the level.
    if (FolderExists(p) || platform::MakeDirs(level)) return;
    // The number and text the runtime gives to a folder it cannot create.
    ShowMessage(95205, "75 Errore di accesso al percorso/file", path);
  };
  // The search starts at index 3 to skip the separator after a drive: "D:\A\B" makes "D:\A", then
  // the full path.
  for (size_t pos = path.find('\\', 3); pos != std::string::npos; pos = path.find('\\', pos + 1))
    make(path.substr(0, pos));
  make(path);
}

}  // namespace qorvan
