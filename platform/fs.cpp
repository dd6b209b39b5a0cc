/*
 * Implements the file operations of fs.h on POSIX calls, resolving each Windows path with HostPath
 * before touching the host. Folder listing splits a pattern into folder and mask and matches names
 * case-insensitively with Windows wildcard rules. Copies and whole-file writes go through a
 * temporary file renamed over the target, so the target is replaced whole or left as it was. File
 * wraps a stdio stream and records the errno of its last failure for LastErrno. The network part
 * reads /proc/self/mountinfo to find the file system type of the mount that holds a path.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/cp1252.h"
#include "platform/sysroot.h"

namespace qorvan::platform {
namespace {

// '*' (any run) and '?' (one character) over upper-cased code-page bytes;
// every other character, '[' included, stands for itself as on Windows.
bool MatchMask(std::string_view mask, std::string_view name) {
  // This is greedy matching that backtracks to the last '*'. For "A*C" against "ABCC", the star
  // first takes "B" and, after "C" is left over, takes "BC", so the match succeeds.
  size_t m = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool WildMatch(const std::string& pattern, const std::string& name) {
  // Windows "X.*" also matches "X" without any extension.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      WildMatch(pattern.substr(0, pattern.size() - 2), name))
    return true;
  // Both sides are upper-cased, so "*.txt" matches "A.TXT". "README.*" also matches "README"
  // through the check above, and "*.*" matches every name.
  return MatchMask(Upper(pattern), Upper(name));
}

// Partial writes are continued and EINTR is retried. On failure, errno is left from the failing
// write for the caller.
bool WriteAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool PathExists(const std::string& path) {
  struct stat st{};
  return stat(HostPath(path).c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st{};
  return stat(HostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t FileSize(const std::string& path) {
  struct stat st{};
  // A folder counts as having no size: -1, the same as a missing path.
  if (stat(HostPath(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool IsRegularFileInsideDrives(const std::string& path) {
  const std::string host = HostPath(path);
  struct stat st{};
  // stat follows links, so the type checked is that of the link's target.
  return stat(host.c_str(), &st) == 0 && S_ISREG(st.st_mode) && InsideSomeDrive(host);
}

std::vector<std::string> FindFiles(const std::string& pattern) {
  std::vector<std::string> out;
  size_t cut = pattern.find_last_of("\\/");
  std::string folder = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
  std::string mask = cut == std::string::npos ? pattern : pattern.substr(cut + 1);
  // A drive-only pattern such as "C:*.TXT" lists the root of C: with mask "*.TXT".
  if (folder.empty() && pattern.size() >= 2 && pattern[1] == ':') {
    folder = pattern.substr(0, 2) + "\\";
    mask = pattern.substr(2);
  }
  // A pattern without a folder lists the current folder. The result of ListFolder is not checked,
  // because it clears `out` on failure.
  ListFolder(folder.empty() ? std::string(".") : folder, mask, out);
  return out;
}

bool ListFolder(const std::string& folder, const std::string& mask, std::vector<std::string>& names) {
  names.clear();
  DIR* d = opendir(HostPath(folder).c_str());
  if (!d) return false;
  while (dirent* e = readdir(d)) {
    // Host names are converted from UTF-8 to the code page before matching.
    std::string n = Utf8ToCp1252(e->d_name);
    if (n == "." || n == "..") continue;
    if (WildMatch(mask, n)) names.push_back(n);
  }
  closedir(d);
  // std::sort is not stable, so names that differ only in case may come out in either order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return Upper(a) < Upper(b);
  });
  return true;
}

bool MakeDirs(const std::string& path) { return MakeHostDirs(HostPath(path)); }

bool DeleteFile(const std::string& path) {
  std::string h = HostPath(path);
  if (unlink(h.c_str()) == 0) return true;
  struct stat st{};
  // A failed unlink counts as success only when lstat also fails, that is, nothing is at the path.
  // lstat is used so that a dangling link still counts as present.
  return lstat(h.c_str(), &st) != 0;
}

int CopyFileReplace(const std::string& from, const std::string& to) {
  std::string src = HostPath(from), dst = HostPath(to);
  int in = open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  // The temporary name is fixed, so two copies to the same target at the same moment share it.
  std::string tmp = dst + ".qvtmp";
  // Permissions come from 0666 and the umask; the source's mode is not copied.
  int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    int e = errno;
    close(in);
    return e;
  }
  char buf[65536];
  int err = 0;
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    if (!WriteAll(out, std::string(buf, static_cast<size_t>(n)))) {
      err = errno;
      break;
    }
  }
  close(in);
  // A failed close can report a late write error, which stops the rename.
  if (close(out) != 0 && !err) err = errno;
  if (!err && rename(tmp.c_str(), dst.c_str()) != 0) err = errno;
  // On any error the temporary file is removed and the target stays as it was.
  if (err) unlink(tmp.c_str());
  return err;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  File f;
  if (!f.Open(path, File::Mode::kRead)) return false;
  int64_t size = f.Size();
  // The first read is sized from fstat; the loop then picks up anything the file gained meanwhile,
  // and a read error ends it like end of file.
  out = f.Read(size > 0 ? static_cast<size_t>(size) : 0);
  std::string more;
  while (!(more = f.Read(65536)).empty()) out += more;
  return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& data) {
  std::string dst = HostPath(path);
  // The pid in the name keeps concurrent writers from different processes apart.
  std::string tmp = dst + ".qvtmp." + std::to_string(getpid());
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // fsync comes before the rename so the new name never points at data not yet on disk.
  bool ok = WriteAll(fd, data) && fsync(fd) == 0;
  // The file is closed even after a failed write, and the outcome needs both to succeed.
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmp.c_str(), dst.c_str()) == 0) return true;
  unlink(tmp.c_str());
  return false;
}

bool AppendToFile(const std::string& path, const std::string& data) {
  File f;
  if (!f.Open(path, File::Mode::kAppend)) return false;
  bool ok = f.Write(data);
  return f.Close() && ok;
}

bool SetReadOnly(const std::string& path, bool read_only) {
  std::string h = HostPath(path);
  struct stat st{};
  if (stat(h.c_str(), &st) != 0) return false;
  mode_t m = st.st_mode & 07777;
  // Read-only clears all three write bits; writable sets only the owner's: 0664 becomes 0444, then
  // 0644.
  m = read_only ? (m & ~static_cast<mode_t>(0222)) : (m | 0200);
  return chmod(h.c_str(), m) == 0;
}

bool IsReadOnly(const std::string& path) {
  struct stat st{};
  if (stat(HostPath(path).c_str(), &st) != 0) return false;
  // A file is read-only only when no write bit remains; a missing path counts as not read-only.
  return (st.st_mode & 0222) == 0;
}

File::~File() { Close(); }

// The source is left with no stream, so its destructor closes nothing.
File::File(File&& o) noexcept : f_(o.f_), host_(std::move(o.host_)), errno_(o.errno_) { o.f_ = nullptr; }

File& File::operator=(File&& o) noexcept {
  if (this != &o) {
    Close();
    f_ = o.f_;
    host_ = std::move(o.host_);
    errno_ = o.errno_;
    o.f_ = nullptr;
  }
  return *this;
}

bool File::Open(const std::string& path, Mode mode) {
  Close();
  host_ = HostPath(path);
  // The "e" flag opens the descriptor close-on-exec.
  const char* m = mode == Mode::kRead ? "rbe" : mode == Mode::kWrite ? "wbe" : mode == Mode::kAppend ? "abe" : "r+be";
  f_ = fopen(host_.c_str(), m);
  // Read-write first opens an existing file, then creates one when that fails.
  if (!f_ && mode == Mode::kReadWrite) f_ = fopen(host_.c_str(), "w+be");
  errno_ = f_ ? 0 : errno;
  if (f_) {
    struct stat st{};
    // fopen succeeds on a folder for reading, so that case is rejected here as EISDIR.
    if (fstat(fileno(f_), &st) == 0 && S_ISDIR(st.st_mode)) {
      fclose(f_);
      f_ = nullptr;
      errno_ = EISDIR;
    }
  }
  return f_ != nullptr;
}

std::string File::Read(size_t n) {
  std::string s;
  if (!f_ || n == 0) return s;
  s.resize(n);
  size_t got = fread(s.data(), 1, n, f_);
  s.resize(got);
  // A short read at end of file is not an error; errno_ is set only when the stream reports one.
  if (got < n && ferror(f_)) errno_ = errno;
  return s;
}

bool File::Write(const std::string& data) {
  if (!f_) return false;
  if (fwrite(data.data(), 1, data.size(), f_) != data.size()) {
    errno_ = errno;
    return false;
  }
  return true;
}

bool File::Seek(int64_t offset) {
  if (!f_ || offset < 0) return false;
  if (fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0) {
    errno_ = errno;
    return false;
  }
  return true;
}

bool File::Flush() {
  if (!f_) return false;
  if (fflush(f_) != 0) {
    errno_ = errno;
    return false;
  }
  return true;
}

int64_t File::Size() const {
  if (!f_) return -1;
  struct stat st{};
  // fstat sees only what has reached the file, not bytes still in the stdio buffer.
  if (fstat(fileno(f_), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool File::Close() {
  // Closing twice is harmless: without a stream it reports success.
  if (!f_) return true;
  bool ok = fclose(f_) == 0;
  if (!ok) errno_ = errno;
  f_ = nullptr;
  return ok;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// ---- Network file systems ---------------------------------------------------

namespace {

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

// A mount table field with its octal escapes (" " is written "\040") undone.
std::string Unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Exactly three octal digits must follow the backslash: "\040" becomes a space.
    if (field[i] == '\\' && i + 3 < field.size() && IsOctal(field[i + 1]) && IsOctal(field[i + 2]) &&
        IsOctal(field[i + 3])) {
      out += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

// The type of the mount holding `host_path` (an existing path): the entry of
// /proc/self/mountinfo with the longest mount point above it.
std::string MountTypeOf(const std::string& host_path) {
  // Links are resolved so the path compares with the real mount points.
  char* resolved = realpath(host_path.c_str(), nullptr);
  if (!resolved) return "";
  const std::string path = resolved;
  free(resolved);
  std::ifstream table("/proc/self/mountinfo");
  std::string line, type;
  size_t best = 0;
  while (std::getline(table, line)) {
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    point = Unescaped(point);
    // The type follows " - ", because the number of optional fields before it varies.
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream rest(line.substr(dash + 3));
    std::string mount_type;
    rest >> mount_type;
    // Comparing with point + "/" keeps "/mnt/a" from counting as above "/mnt/ab". For
    // "/mnt/data/x", both "/" and "/mnt/data" are above it, and the longer one wins.
    const bool above = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
    // A later entry for the same point is mounted over the earlier one.
    if (above && point.size() >= best) {
      best = point.size();
      type = mount_type;
    }
  }
  return type;
}

}  // namespace

bool IsNetworkFileSystemType(const std::string& type) {
  // Types are compared exactly, so plain "fuse" and unlisted FUSE types count as local.
  static const char* const kNetwork[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs",
                                         "coda", "ceph", "glusterfs", "lustre", "davfs", "fuse.sshfs",
                                         "fuse.glusterfs", "fuse.s3fs", "fuse.rclone", "fuse.davfs2",
                                         "fuse.smbnetfs", "fuse.curlftpfs", "fuse.gcsfuse"};
  for (const char* t : kNetwork)
    if (type == t) return true;
  return false;
}

std::string NetworkFileSystemOf(const std::string& path) {
  std::string host = HostPath(path);
  struct stat st {};
  // The walk goes up to the nearest existing folder: for a missing "/a/b/c" it tries "/a/b", then
  // "/a", then stops at "/".
  while (!host.empty() && stat(host.c_str(), &st) != 0) {
    const size_t slash = host.find_last_of('/');
    host = slash == std::string::npos || slash == 0 ? "/" : host.substr(0, slash);
    if (host == "/") break;
  }
  const std::string type = MountTypeOf(host.empty() ? "/" : host);
  return IsNetworkFileSystemType(type) ? type : "";
}

}  // namespace qorvan::platform
