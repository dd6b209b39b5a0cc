// Lock files that are held by keeping them open.  A holder creates the file,
// takes an exclusive flock on it and keeps the descriptor open for as long as
// the lock is held; the kernel drops the flock when the holder ends, however
// it ends.  A lock file that nobody holds locked is stale: it is what a holder
// that ended without releasing left behind, and it counts as absent.
//
// Why flock: it belongs to the open file description, so a second open of the
// same file in the same process conflicts too ("held" means held by any open
// file, this process included), and on NFS it is carried by byte-range locks.
// Descriptors are close-on-exec, so programs started with an argument vector
// never inherit a lock; a fork()ed child without exec shares the parent's
// locks until it closes them.
//
// Operation locks (".ope") are taken and released once per record imported,
// so they are not made as new files: the process keeps a spare file in the
// lock folder, already written and held, under a name no lock listing
// matches, and takes a lock by linking the spare under the lock's name.
// link() never replaces a name, so the lock file appears in one step, held
// and complete, or the name is taken and the ordinary path decides; the
// release unlinks the lock's name and keeps the spare for the next lock.
// Other processes see what they always saw: the lock file exists and is held
// while the lock is, and is gone afterwards.  A file system without hard
// links gets new files as before.
//
// Paths are Windows paths or host paths (resolved through HostPath).  Used for
// the program locks of user management (".lck") and the operation locks of the
// framework (".ope").
#pragma once
#include <string>

namespace qorvan::platform {

enum class LockFileResult {
  kHeld,   // the lock is ours now
  kBusy,   // another open file holds it
  kError,  // the file could not be created, opened or written (errno given)
};

// A lock file held by this process.  Move-only; the destructor releases it.
class HeldLockFile {
 public:
  HeldLockFile() = default;
  ~HeldLockFile();
  HeldLockFile(const HeldLockFile&) = delete;
  HeldLockFile& operator=(const HeldLockFile&) = delete;
  HeldLockFile(HeldLockFile&& other) noexcept;
  HeldLockFile& operator=(HeldLockFile&& other) noexcept;

  bool IsHeld() const { return fd_ >= 0; }
  // True while held and its path still names the very file held (nobody
  // deleted or replaced it); a file held so is not stale, with no need to
  // probe it.
  bool StillAtItsPath() const;
  const std::string& HostName() const { return host_; }
  // Deletes the file (while still holding it, so nobody else can take it
  // half-deleted) and closes it.  Returns true when the file is gone
  // afterwards; the lock is given up in every case.  No-op (true) when not held.
  bool Release();
  // When its path still names the file held: deletes the file (as far as the
  // folder allows), closes it and returns true.  Otherwise (someone deleted or
  // replaced it) keeps holding it and returns false.
  bool ReleaseIfAtItsPath();

 private:
  friend LockFileResult HoldLockFile(const std::string&, const std::string&, HeldLockFile&,
                                     int*);
  // Gives up the descriptor: a spare whose lock name is gone (`name_gone`)
  // goes back to the process's spares, anything else is closed.
  void Close(bool name_gone);

  int fd_ = -1;
  std::string host_;
  std::string spare_;  // the spare's own name when the file held is a linked spare
};

// Takes the lock file at `path`: creates it when missing (the folder must
// exist), takes the exclusive flock without waiting and, once held, replaces
// the contents with `contents`.  A file held by someone else is left
// untouched.  On kHeld `out` holds the lock (a lock it held before is
// released first); on kError *err (when given) is the errno.  A momentary
// check by IsLockFileHeld / RemoveIfStale elsewhere is waited out briefly.
LockFileResult HoldLockFile(const std::string& path, const std::string& contents,
                            HeldLockFile& out, int* err = nullptr);

// True while some open file (any process, this one included) holds the lock
// file at `path`; false when the file is missing or stale.  A file that cannot
// be opened for a check (permissions) counts as held, since nobody can remove it.
bool IsLockFileHeld(const std::string& path);

// Deletes the lock file at `path` when it is stale.  Returns true when the
// file is absent afterwards (it was missing, or stale and now deleted); false
// when it is held (*err = 0) or could not be deleted (*err = errno).
bool RemoveIfStale(const std::string& path, int* err = nullptr);

// Removes the spare files (see above) that processes which ended left in the
// lock folder `folder`, as the next process locking there would; the number
// removed.  A spare still held is left alone.
int RemoveStaleSpares(const std::string& folder);

}  // namespace qorvan::platform
