// The lock folder of user management (<data folder>\Utenti\Lock) as this
// process sees it: the program lock files it holds (".lck", kept open under
// an exclusive lock until released or until the process ends), and the checks
// on lock files of others, ".lck" and the framework's ".ope" alike.  File
// names come from callers, so only plain names are taken: no folder parts,
// no drive, no "..".
#pragma once
#include <map>
#include <string>

#include "platform/lockfile.h"

namespace qorvan::platform {

class UmProgramLocks {
 public:
  UmProgramLocks() = default;
  UmProgramLocks(const UmProgramLocks&) = delete;
  UmProgramLocks& operator=(const UmProgramLocks&) = delete;

  // Sets the lock folder (Windows path); locks held in another folder are released.
  void SetFolder(const std::string& folder);
  const std::string& Folder() const { return folder_; }

  // True for a plain file name that may be looked up in the lock folder.
  static bool ValidFileName(const std::string& name);

  // Takes `file_name` for `owner` (a program key) with `contents`, creating the
  // folder when missing.  kHeld also when this owner already holds it.
  // kError with *error set for a bad name or a file that cannot be written.
  LockFileResult Hold(const std::string& owner, const std::string& file_name,
                      const std::string& contents, std::string* error);
  // The file held for `owner`, or "" when none.
  std::string HeldFile(const std::string& owner) const;
  // Releases (closes and deletes) the lock held for `owner`; true also when
  // none was held.  False when the file could not be deleted.
  bool Release(const std::string& owner);
  void ReleaseAll();

  // True while some process holds `file_name` (this one included); a stale
  // file is deleted and answers false.
  bool Exists(const std::string& file_name);
  // `UserName` of section [Lock] of `file_name`; "" with *error when the
  // file is missing or has none.
  std::string UserNameOf(const std::string& file_name, std::string* error);
  // Deletes the stale ".lck" and ".ope" files whose names begin with
  // `prefix` (ignoring case).  False with *error when one could not be deleted.
  bool RemoveStale(const std::string& prefix, std::string* error);

 private:
  std::string PathOf(const std::string& file_name) const;

  std::string folder_;
  std::map<std::string, std::pair<std::string, HeldLockFile>> held_;  // owner -> (file, lock)
};

}  // namespace qorvan::platform
