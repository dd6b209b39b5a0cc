// fcntl record locks on a lock file (see the header).
#include "platform/recordstore/record_locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/recordstore/record_store.h"

namespace qorvan::platform {
namespace {

// One open lock file of this process, shared by its store instances.
struct LockFile {
  int fd = -1;
  pid_t pid = 0;
  std::mutex mu;
  std::map<std::pair<int, int64_t>, uint64_t> held;  // record -> holder
  ~LockFile() {
    if (fd >= 0 && pid == getpid()) close(fd);
  }
};

std::mutex g_registry_mu;
std::map<std::string, std::weak_ptr<LockFile>>& Registry() {
  static std::map<std::string, std::weak_ptr<LockFile>> r;
  return r;
}
std::atomic<uint64_t> g_next_holder{1};

// Byte of a record: the file number above bit 40, the position below.
off_t LockOffset(int file, int64_t pos) {
  return static_cast<off_t>((static_cast<int64_t>(file) << 40) | (pos & ((int64_t{1} << 40) - 1)));
}

class FileRecordLocker : public RecordLocker {
 public:
  FileRecordLocker(std::shared_ptr<LockFile> file, uint64_t holder)
      : file_(std::move(file)), holder_(holder) {}
  ~FileRecordLocker() override {
    std::lock_guard<std::mutex> lock(file_->mu);
    for (auto it = file_->held.begin(); it != file_->held.end();) {
      if (it->second == holder_) {
        Release(it->first.first, it->first.second);
        it = file_->held.erase(it);
      } else {
        ++it;
      }
    }
  }

  int16_t Lock(int file, int64_t pos, std::string& error) override {
    std::lock_guard<std::mutex> lock(file_->mu);
    auto it = file_->held.find({file, pos});
    if (it != file_->held.end()) return it->second == holder_ ? kRsOk : kRsRecordLocked;
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = LockOffset(file, pos);
    fl.l_len = 1;
    if (fcntl(file_->fd, F_SETLK, &fl) != 0) {
      if (errno == EAGAIN || errno == EACCES) return kRsRecordLocked;
      error = std::string("record lock: ") + std::strerror(errno);
      return kRsIoError;
    }
    file_->held[{file, pos}] = holder_;
    return kRsOk;
  }

  void Unlock(int file, int64_t pos) override {
    std::lock_guard<std::mutex> lock(file_->mu);
    auto it = file_->held.find({file, pos});
    if (it == file_->held.end() || it->second != holder_) return;
    file_->held.erase(it);
    Release(file, pos);
  }

  bool HeldByOther(int file, int64_t pos) override {
    std::lock_guard<std::mutex> lock(file_->mu);
    auto it = file_->held.find({file, pos});
    if (it != file_->held.end()) return it->second != holder_;
    // F_GETLK reports only other processes' locks.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = LockOffset(file, pos);
    fl.l_len = 1;
    if (fcntl(file_->fd, F_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
  }

 private:
  void Release(int file, int64_t pos) {
    struct flock fl{};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = LockOffset(file, pos);
    fl.l_len = 1;
    fcntl(file_->fd, F_SETLK, &fl);
  }

  std::shared_ptr<LockFile> file_;
  uint64_t holder_;
};

}  // namespace

std::unique_ptr<RecordLocker> OpenFileRecordLocker(const std::string& host_path,
                                                   std::string& error) {
  // One key per file whatever the spelling of its folder: closing a second
  // descriptor of the same file would drop every lock of the process.
  std::string key = host_path;
  size_t slash = host_path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : host_path.substr(0, slash);
  if (char* real = realpath(dir.c_str(), nullptr)) {
    key = std::string(real) + host_path.substr(slash == std::string::npos ? 0 : slash);
    free(real);
  }
  std::lock_guard<std::mutex> lock(g_registry_mu);
  std::shared_ptr<LockFile> file = Registry()[key].lock();
  // A child made by fork inherits the table but none of the locks.
  if (file && file->pid != getpid()) file.reset();
  if (!file) {
    int fd = open(host_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
      error = "File " + host_path + ": " + std::strerror(errno);
      return nullptr;
    }
    file = std::make_shared<LockFile>();
    file->fd = fd;
    file->pid = getpid();
    Registry()[key] = file;
  }
  return std::make_unique<FileRecordLocker>(file, g_next_holder++);
}

}  // namespace qorvan::platform
