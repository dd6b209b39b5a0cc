// Lock files held open under an exclusive flock (see lockfile.h).  The one
// subtle point is the race between a holder and a sweeper: a sweeper may find
// a file unlocked in the instant between a holder's open and its flock, and
// delete it.  Both sides therefore check, once they own the flock, that the
// path still names the very file they locked (same device and inode); a
// holder that lost its file starts over, a sweeper never deletes a newer file.
//
// Spares (operation locks): a spare is created, flocked and written once,
// named ".qorvan-spare-<host>-<pid>-<n>" in the lock folder; it is flocked
// for as long as the process keeps it, so a sweeper never takes it for stale
// and a lock linked from it is held from the instant its name exists.  Making
// a file per lock cost an inode allocated and freed and a data block
// written and dropped for every record imported: a quarter of the import's
// time and a third of the bytes it made the disk write.  The spares
// are removed at exit; those of a process that died are stale (nobody holds
// them) and are removed by the next process that makes a spare there.
#include "platform/lockfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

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

// ---- Spares --------------------------------------------------------------------------

constexpr const char kSparePrefix[] = ".qorvan-spare-";
// More spares than locks held at once are closed rather than kept.
constexpr size_t kSparesPerFolder = 4;

struct Spare {
  int fd = -1;
  std::string name;      // host path of the spare's own name
  std::string contents;  // what the file holds
};

// The spares of this process, idle ones by folder.
struct SparePool {
  std::mutex mu;
  pid_t pid = 0;
  bool ending = false;  // past exit: nothing is kept any more
  unsigned next = 0;
  std::map<std::string, std::vector<Spare>> idle;
  std::map<std::string, std::string> owned;  // the spares this process made: name -> contents
  std::set<std::string> swept;     // folders whose stale spares were removed
  std::set<std::string> linkless;  // folders whose file system refused a link
};

// This process's id; getpid() is a system call, and the pool asks on
// every lock.  A child made by fork() asks again.
pid_t g_pid = 0;
pid_t CurrentPid() {
  if (g_pid == 0) {
    static const bool registered = pthread_atfork(nullptr, nullptr, [] { g_pid = 0; }) == 0;
    (void)registered;
    g_pid = getpid();
  }
  return g_pid;
}

SparePool& Pool() {
  // Never destroyed: a lock released by a static destructor still finds it.
  static SparePool* pool = new SparePool;
  return *pool;
}

void RemoveSparesAtExit() {
  SparePool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mu);
  pool.ending = true;
  if (pool.pid != CurrentPid()) return;
  for (auto& [folder, spares] : pool.idle)
    for (Spare& s : spares) {
      unlink(s.name.c_str());
      close(s.fd);
    }
  pool.idle.clear();
}

// The pool of this process: a child made by fork() forgets its parent's
// spares (closing its copies leaves the parent's flocks alone).  REQUIRES: pool.mu held.
void AdoptPool(SparePool& pool) {
  if (pool.pid == CurrentPid()) return;
  for (auto& [folder, spares] : pool.idle)
    for (Spare& s : spares) close(s.fd);
  pool.idle.clear();
  pool.owned.clear();
  pool.swept.clear();
  pool.linkless.clear();
  if (pool.pid == 0) std::atexit(RemoveSparesAtExit);
  pool.pid = CurrentPid();
}

void DiscardSpare(SparePool& pool, Spare& s) {
  if (pool.owned.erase(s.name) && SameFile(s.fd, s.name)) unlink(s.name.c_str());
  close(s.fd);
  s.fd = -1;
}

bool EndsWithOpe(const std::string& host) {
  if (host.size() < 4) return false;
  const std::string ext = host.substr(host.size() - 4);
  return ext[0] == '.' && (ext[1] | 0x20) == 'o' && (ext[2] | 0x20) == 'p' && (ext[3] | 0x20) == 'e';
}

std::string FolderOf(const std::string& host) {
  const size_t slash = host.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : host.substr(0, slash);
}

// The spares that processes which ended left in `folder` (a host path):
// the number removed.
int SweepStaleSpares(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (!d) return 0;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (std::string(e->d_name).rfind(kSparePrefix, 0) == 0) names.push_back(folder + "/" + e->d_name);
  closedir(d);
  int removed = 0;
  for (const std::string& name : names) {
    // Gone already counts as nobody's: another sweep took it first.
    if (access(name.c_str(), F_OK) == 0 && RemoveIfStale(name)) ++removed;
  }
  return removed;
}

std::string HostLabel() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "host";
  std::string label;
  for (const char* c = host; *c; ++c)
    label += std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' ? *c : '_';
  return label.empty() ? "host" : label;
}

// A new spare in `folder`, held and holding `contents`.  REQUIRES: pool.mu held.
bool MakeSpare(SparePool& pool, const std::string& folder, const std::string& contents, Spare& out) {
  if (pool.swept.insert(folder).second) SweepStaleSpares(folder);
  static const std::string host_label = HostLabel();
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Spare s;
    s.name = folder + "/" + kSparePrefix + host_label + "-" + std::to_string(CurrentPid()) + "-" +
             std::to_string(pool.next++);
    s.fd = open(s.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (s.fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    pool.owned[s.name] = contents;
    // A sweeper of another process may have caught it between the open and
    // the flock: start over with another name.
    if (flock(s.fd, LOCK_EX | LOCK_NB) != 0 || !SameFile(s.fd, s.name) || !WriteAllAt0(s.fd, 0, contents)) {
      DiscardSpare(pool, s);
      continue;
    }
    s.contents = contents;
    out = std::move(s);
    return true;
  }
  return false;
}

// An idle or new spare of `folder` holding `contents`; false when the folder
// takes no spares (no hard links there, or the process is ending) or one
// cannot be made.
bool TakeSpare(const std::string& folder, const std::string& contents, Spare& out) {
  SparePool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mu);
  AdoptPool(pool);
  if (pool.ending || pool.linkless.count(folder)) return false;
  std::vector<Spare>& idle = pool.idle[folder];
  if (idle.empty()) return MakeSpare(pool, folder, contents, out);
  out = std::move(idle.back());
  idle.pop_back();
  if (out.contents != contents) {
    off_t size = 0;
    if (!SameFile(out.fd, out.name, &size) || !WriteAllAt0(out.fd, size, contents)) {
      DiscardSpare(pool, out);
      return MakeSpare(pool, folder, contents, out);
    }
    out.contents = contents;
    pool.owned[out.name] = contents;
  }
  return true;
}

// Keeps `s` for the next lock of its folder, or discards it.
void ReturnSpare(Spare s, bool usable) {
  SparePool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mu);
  AdoptPool(pool);
  auto owned = pool.owned.find(s.name);
  if (owned == pool.owned.end()) {
    close(s.fd);  // another process's spare (a child made by fork)
    return;
  }
  s.contents = owned->second;
  std::vector<Spare>& idle = pool.idle[FolderOf(s.name)];
  if (!usable || pool.ending || idle.size() >= kSparesPerFolder) {
    DiscardSpare(pool, s);
    return;
  }
  idle.push_back(std::move(s));
}

void RefuseLinks(const std::string& folder) {
  SparePool& pool = Pool();
  std::lock_guard<std::mutex> lock(pool.mu);
  pool.linkless.insert(folder);
}

enum class SpareOutcome { kHeld, kNameTaken, kNotUsed };

// Takes the lock at `host` by linking a spare under its name.
SpareOutcome HoldBySpare(const std::string& host, const std::string& contents, int& fd, std::string& spare) {
  const std::string folder = FolderOf(host);
  Spare s;
  if (!TakeSpare(folder, contents, s)) return SpareOutcome::kNotUsed;
  if (link(s.name.c_str(), host.c_str()) == 0) {
    fd = s.fd;
    spare = s.name;
    return SpareOutcome::kHeld;
  }
  const int e = errno;
  switch (e) {
    case EEXIST:
      ReturnSpare(std::move(s), true);
      return SpareOutcome::kNameTaken;
    case EPERM: case EOPNOTSUPP: case EXDEV: case EMLINK: case ENOSYS:
      // A file system without hard links (or that refuses them here).
      ReturnSpare(std::move(s), false);
      RefuseLinks(folder);
      return SpareOutcome::kNotUsed;
    default:
      // The spare's name is gone, or the folder refuses the link (read-only,
      // full): the ordinary path tells which.
      ReturnSpare(std::move(s), e != ENOENT);
      return SpareOutcome::kNotUsed;
  }
}

}  // namespace

HeldLockFile::~HeldLockFile() { Release(); }

HeldLockFile::HeldLockFile(HeldLockFile&& other) noexcept
    : fd_(other.fd_), host_(std::move(other.host_)), spare_(std::move(other.spare_)) {
  other.fd_ = -1;
  other.spare_.clear();
}

HeldLockFile& HeldLockFile::operator=(HeldLockFile&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = other.fd_;
    host_ = std::move(other.host_);
    spare_ = std::move(other.spare_);
    other.fd_ = -1;
    other.spare_.clear();
  }
  return *this;
}

bool HeldLockFile::StillAtItsPath() const { return fd_ >= 0 && SameFile(fd_, host_); }

void HeldLockFile::Close(bool name_gone) {
  if (spare_.empty()) {
    close(fd_);
  } else {
    // A lock name that could not be removed must not stay held: the spare is
    // closed with it, and both are stale files now.
    Spare s;
    s.fd = fd_;
    s.name = std::move(spare_);
    ReturnSpare(std::move(s), name_gone);
    spare_.clear();
  }
  fd_ = -1;
}

bool HeldLockFile::ReleaseIfAtItsPath() {
  if (fd_ < 0 || !SameFile(fd_, host_)) return false;
  // A folder gone read-only leaves a stale file: harmless.
  const bool gone = unlink(host_.c_str()) == 0 || errno == ENOENT;
  Close(gone);
  return true;
}

bool HeldLockFile::Release() {
  if (fd_ < 0) return true;
  bool gone = true;
  // Someone may have replaced the file by hand; never delete a file that is
  // not the one we hold.
  if (SameFile(fd_, host_) && unlink(host_.c_str()) != 0 && errno != ENOENT) gone = false;
  Close(gone);
  return gone;
}

LockFileResult HoldLockFile(const std::string& path, const std::string& contents,
                            HeldLockFile& out, int* err) {
  out.Release();
  if (err) *err = 0;
  std::string host = HostPath(path);
  if (EndsWithOpe(host)) {
    int fd = -1;
    std::string spare;
    // A name that exists already (held, or stale) is the ordinary path's.
    if (HoldBySpare(host, contents, fd, spare) == SpareOutcome::kHeld) {
      out.fd_ = fd;
      out.host_ = host;
      out.spare_ = std::move(spare);
      return LockFileResult::kHeld;
    }
  }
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

int RemoveStaleSpares(const std::string& folder) { return SweepStaleSpares(HostPath(folder)); }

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
