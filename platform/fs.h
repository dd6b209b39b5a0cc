// File operations on Windows paths.  Each call resolves its path through
// HostPath (sysroot.h) and touches the host file system; nothing above the
// platform layer calls the OS for files.  Failures are returned (false, -1 or
// an errno value), never thrown.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qorvan::platform {

bool PathExists(const std::string& path);       // file or folder
bool IsDirectory(const std::string& path);
int64_t FileSize(const std::string& path);       // -1 when missing or a folder
// Whether the path is a regular file (links followed) lying inside a drive:
// not a folder, pipe, device or socket, which a reader of records could
// wait on or read without end, and not a link out of every drive.
bool IsRegularFileInsideDrives(const std::string& path);

// Names (not paths) of the entries of the pattern's folder whose names match
// its last component ('*' and '?', ignoring case), sorted by upper-cased name
// as a Windows directory search returns them.  Missing folder: empty.
std::vector<std::string> FindFiles(const std::string& pattern);
// The same for the folder `folder` and the name mask `mask`; false (and no
// names) when the folder cannot be opened.
bool ListFolder(const std::string& folder, const std::string& mask, std::vector<std::string>& names);

bool MakeDirs(const std::string& path);          // with missing parents
bool DeleteFile(const std::string& path);        // true when gone afterwards
int CopyFileReplace(const std::string& from, const std::string& to);  // 0 or errno
bool ReadWholeFile(const std::string& path, std::string& out);
// Writes through a temporary file in the same folder and renames it over the
// target, so a reader sees the old or the new file, never half of one.
bool WriteFileAtomic(const std::string& path, const std::string& data);
bool AppendToFile(const std::string& path, const std::string& data);
bool SetReadOnly(const std::string& path, bool read_only);
bool IsReadOnly(const std::string& path);

// The type of the network file system that holds `path` (a Windows or host
// path; its nearest existing folder is asked): "nfs4", "cifs", "fuse.sshfs"
// ... as the kernel's mount table names it, or "" on a local file system.
std::string NetworkFileSystemOf(const std::string& path);
// Whether a mount table type names a file system of another host.
bool IsNetworkFileSystemType(const std::string& type);

// A file opened for sequential reading or writing.  Closed by the destructor.
class File {
 public:
  enum class Mode { kRead, kWrite /* create or truncate */, kAppend, kReadWrite };
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool Open(const std::string& path, Mode mode);
  bool IsOpen() const { return f_ != nullptr; }
  // Reads up to n bytes; fewer at the end of the file.
  std::string Read(size_t n);
  bool Write(const std::string& data);
  // Moves to byte `offset` from the start; false when not open or refused.
  bool Seek(int64_t offset);
  bool Flush();
  int64_t Size() const;
  bool Close();
  int LastErrno() const { return errno_; }
  const std::string& HostName() const { return host_; }

 private:
  FILE* f_ = nullptr;
  std::string host_;
  int errno_ = 0;
};

// errno text for messages.
std::string ErrnoText(int err);

}  // namespace qorvan::platform
