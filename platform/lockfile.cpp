// Lock files held open under an exclusive flock (see lockfile.h).  The one
// subtle point is the race between a holder and a sweeper: a sweeper may find
// a file unlocked in the instant between a holder's open and its flock, and
// delete it.  Both sides therefore check, once they own the flock, that the
// path still names the very file they locked (same device and inode); a
// holder that lost its file starts over, a sweeper never deletes a newer file.
#include "platform/lockfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/sysroot.h"

namespace qorvan::platform {
namespace {

constexpr int kAttempts = 5;
constexpr auto kRetryPause = std::chrono::milliseconds(10);

// True when `host` still names the file open on `fd`; `size` (when given)
// receives the open file's size.
bool SameFile(int fd, const std::string& host, off_t* size = nullptr) {
  struct stat a{}, b{};
  if (fstat(fd, &a) != 0 || stat(host.c_str(), &b) != 0) return false;
  if (size) *size = a.st_size;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// `size` is the file's present size.
bool WriteAllAt0(int fd, off_t size, const std::string& data) {
  // A fresh file is empty already.  Truncating it all the same would cost a
  // flush at its close on ext4 (the "replace by truncate" heuristic), and
  // a lock file is created and closed for every record imported.
  if (size != 0 && ftruncate(fd, 0) != 0) return false;
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = pwrite(fd, data.data() + off, data.size() - off, static_cast<off_t>(off));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}

int OpenExisting(const std::string& host) {
  // Read-write: an exclusive lock over NFS needs a descriptor open for writing.
  int fd = open(host.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == EACCES) fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  return fd;
}

}  // namespace

HeldLockFile::~HeldLockFile() { Release(); }

HeldLockFile::HeldLockFile(HeldLockFile&& other) noexcept
    : fd_(other.fd_), host_(std::move(other.host_)) {
  other.fd_ = -1;
}

HeldLockFile& HeldLockFile::operator=(HeldLockFile&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    host_ = std::move(other.host_);
    other.fd_ = -1;
  }
  return *this;
}

bool HeldLockFile::StillAtItsPath() const { return fd_ >= 0 && SameFile(fd_, host_); }

bool HeldLockFile::ReleaseIfAtItsPath() {
  if (fd_ < 0 || !SameFile(fd_, host_)) return false;
  unlink(host_.c_str());  // a folder gone read-only leaves a stale file: harmless
  close(fd_);
  fd_ = -1;
  return true;
}

bool HeldLockFile::Release() {
  if (fd_ < 0) return true;
  bool gone = true;
  // Someone may have replaced the file by hand; never delete a file that is
  // not the one we hold.
  if (SameFile(fd_, host_) && unlink(host_.c_str()) != 0 && errno != ENOENT) gone = false;
  close(fd_);
  fd_ = -1;
  return gone;
}

LockFileResult HoldLockFile(const std::string& path, const std::string& contents,
                            HeldLockFile& out, int* err) {
  out.Release();
  if (err) *err = 0;
  std::string host = HostPath(path);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kRetryPause);
    int fd = open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (err) *err = errno;
      return LockFileResult::kError;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      close(fd);
      if (e == EWOULDBLOCK || e == EINTR) continue;  // held, or being checked
      if (err) *err = e;
      return LockFileResult::kError;
    }
    off_t size = 0;
    if (!SameFile(fd, host, &size)) {  // deleted as stale between open and flock
      close(fd);
      continue;
    }
    if (!WriteAllAt0(fd, size, contents)) {
      if (err) *err = errno;
      unlink(host.c_str());
      close(fd);
      return LockFileResult::kError;
    }
    out.fd_ = fd;
    out.host_ = host;
    return LockFileResult::kHeld;
  }
  return LockFileResult::kBusy;
}

bool IsLockFileHeld(const std::string& path) {
  std::string host = HostPath(path);
  int fd = OpenExisting(host);
  if (fd < 0) return errno != ENOENT && errno != ENOTDIR;
  bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);  // closing drops the probe's own lock
  return held;
}

bool RemoveIfStale(const std::string& path, int* err) {
  if (err) *err = 0;
  std::string host = HostPath(path);
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    int fd = OpenExisting(host);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return true;
      if (err) *err = errno;
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int e = errno;
      close(fd);
      if (e != EWOULDBLOCK && err) *err = e;
      return false;
    }
    if (!SameFile(fd, host)) {  // replaced meanwhile: look at the new file
      close(fd);
      continue;
    }
    // Deleting while we hold the flock: a holder that opened the old file
    // meanwhile will see it gone and start over.
    int rc = unlink(host.c_str());
    int e = errno;
    close(fd);
    if (rc == 0 || e == ENOENT) return true;
    if (err) *err = e;
    return false;
  }
  return !IsLockFileHeld(path) && access(host.c_str(), F_OK) != 0;
}

}  // namespace qorvan::platform
