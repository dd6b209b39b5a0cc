#include "platform/sysroot.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/cp1252.h"
#include "platform/system.h"
#include "platform/text.h"

namespace qorvan::platform {
namespace {

// The table is cached and read again when drives.ini changes.  The change is
// told by modification time to the nanosecond, size and inode together: a
// rewrite within the same second (tests, quick edits) must not be missed.
struct IniStamp {
  bool exists = false;
  int64_t mtime_ns = 0, size = 0;
  ino_t inode = 0;
  bool operator==(const IniStamp&) const = default;
};

struct DriveTable {
  std::string root;
  bool loaded = false;
  IniStamp stamp;
  std::array<std::string, 26> folders;
};

std::string& TestCurrentDirectory() {
  static std::string dir;
  return dir;
}

bool IsDir(const std::string& p) {
  struct stat st{};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool Exists(const std::string& p) {
  struct stat st{};
  return lstat(p.c_str(), &st) == 0;
}


std::string StripSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The canonical form of an existing host path; the path itself otherwise.
std::string RealPath(const std::string& p) {
  char* r = realpath(p.c_str(), nullptr);
  if (!r) return p;
  std::string out = r;
  free(r);
  return out;
}

// drives.ini is read by a tiny reader of its own: the INI module sits above this
// one (it resolves file names through HostPath).
const DriveTable& Drives() {
  static std::mutex mu;
  static DriveTable table;
  std::lock_guard<std::mutex> lock(mu);
  std::string root = SystemRoot();
  std::string ini = root + "/drives.ini";
  struct stat st{};
  IniStamp stamp;
  if (stat(ini.c_str(), &st) == 0) {
    stamp.exists = true;
    stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    stamp.size = static_cast<int64_t>(st.st_size);
    stamp.inode = st.st_ino;
  }
  if (table.loaded && table.root == root && table.stamp == stamp) return table;
  table.root = root;
  table.stamp = stamp;
  table.loaded = true;
  for (int i = 0; i < 26; ++i) table.folders[i] = root + "/drives/" + static_cast<char>('a' + i);
  if (FILE* f = fopen(ini.c_str(), "rb")) {
    std::string section;
    char buf[4096];
    while (fgets(buf, sizeof buf, f)) {
      std::string line = Trim(buf, kWhiteSpace);
      if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        section = Upper(Trim(line.substr(1, line.size() - 2), kWhiteSpace));
        continue;
      }
      if (section != "DRIVES") continue;
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = Trim(line.substr(0, eq), kWhiteSpace);
      std::string val = Trim(line.substr(eq + 1), kWhiteSpace);
      if (key.size() == 2 && key[1] == ':') key.pop_back();
      if (key.size() != 1 || val.empty()) continue;
      char c = static_cast<char>(UpperChar(static_cast<unsigned char>(key[0])));
      if (c < 'A' || c > 'Z') continue;
      if (val.front() != '/') val = root + "/" + val;
      table.folders[c - 'A'] = StripSlashes(val);
    }
    fclose(f);
  }
  return table;
}

// Finds the entry of `dir` whose name equals `name` ignoring case; `exists`
// tells whether the name returned names an existing entry.
std::string MatchComponent(const std::string& dir, const std::string& name, bool& exists) {
  exists = true;
  if (Exists(dir + "/" + name)) return name;
  exists = false;
  DIR* d = opendir(dir.c_str());
  if (!d) return name;
  std::string want = Upper(Utf8ToCp1252(name));
  std::string found = name;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (Upper(Utf8ToCp1252(n)) == want) {
      found = n;
      break;
    }
  }
  closedir(d);
  exists = found != name && Exists(dir + "/" + found);
  return found;
}

// Host folders already resolved, by base folder and components exactly as
// written.  Only folders that existed in full are kept; a hit is checked to
// exist still, so a folder removed meanwhile is resolved anew.  Folders made
// by this process clear the cache (MakeHostDirs).
class FolderCache {
 public:
  bool Find(const std::string& key, std::string& host) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = folders_.find(key);
    if (it == folders_.end()) return false;
    host = it->second;
    return true;
  }
  void Keep(const std::string& key, const std::string& host) {
    std::lock_guard<std::mutex> lock(mu_);
    if (folders_.size() >= kMaxFolders) folders_.clear();
    folders_[key] = host;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mu_);
    folders_.clear();
  }

 private:
  static constexpr size_t kMaxFolders = 4096;
  std::mutex mu_;
  std::unordered_map<std::string, std::string> folders_;
};

FolderCache& Folders() {
  static FolderCache cache;
  return cache;
}

// Joins the components of `rest` (separated by '\' or '/') under `base`,
// matching existing components ignoring case; ".." stops at `base`.
std::string JoinUnder(const std::string& base, const std::string& rest) {
  std::vector<std::string> parts;
  std::string cur;
  auto flush = [&] {
    if (cur.empty() || cur == ".") {
    } else if (cur == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(Cp1252ToUtf8(cur));
    }
    cur.clear();
  };
  for (char c : rest) {
    if (c == '\\' || c == '/') flush();
    else cur += c;
  }
  flush();
  std::string path = base;
  bool exists = true;
  size_t first = 0;
  // The folder holding the last component, as a cache key ('/' never occurs
  // inside a component).
  std::string key;
  if (parts.size() > 1) {
    key = base;
    for (size_t i = 0; i + 1 < parts.size(); ++i) key += "/" + parts[i];
    std::string cached;
    if (Folders().Find(key, cached) && IsDir(cached)) {
      path = cached;
      first = parts.size() - 1;
    }
  }
  for (size_t i = first; i < parts.size(); ++i) {
    if (exists) {
      path += "/" + MatchComponent(path, parts[i], exists);
    } else {
      path += "/" + parts[i];
    }
    if (exists && i + 2 == parts.size()) Folders().Keep(key, path);
  }
  return path;
}

}  // namespace

std::string WorkstationName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) std::snprintf(host, sizeof host, "%s", "localhost");
  return std::string(host) + ":" + SystemRoot();
}

std::string SystemRoot() {
  std::string r = GetEnv("QORVAN_SYSROOT");
  if (r.empty()) {
    std::string home = GetEnv("HOME");
    r = (home.empty() ? std::string("/tmp") : home) + "/.local/share/qorvan";
  }
  // A relative root is made absolute against the current directory, so that
  // drive folders compare with getcwd when the directory is mapped back.
  if (r.front() != '/') {
    char buf[4096];
    if (getcwd(buf, sizeof buf)) r = std::string(buf) + "/" + r;
  }
  return StripSlashes(r);
}

std::string DriveFolder(char letter) {
  char c = static_cast<char>(UpperChar(static_cast<unsigned char>(letter)));
  if (c < 'A' || c > 'Z') c = 'C';
  return Drives().folders[c - 'A'];
}

std::string WindowsFolder() { return SystemRoot() + "/windows"; }

namespace {

// The drive whose folder holds the real host path `real` (the deepest one when
// drive folders nest), with the length of that folder's real path; -1 when
// no drive holds it.  Compared by real path, so a drive folder reached through
// a symbolic link (or written with "." or "..") still maps back.
int DriveHolding(const std::string& real, size_t& folder_length) {
  const DriveTable& t = Drives();
  int best = -1;
  folder_length = 0;
  for (int i = 0; i < 26; ++i) {
    const std::string f = RealPath(t.folders[i]);
    if ((real == f || (real.size() > f.size() && real.compare(0, f.size(), f) == 0 && real[f.size()] == '/')) &&
        f.size() > folder_length) {
      best = i;
      folder_length = f.size();
    }
  }
  return best;
}

}  // namespace

std::string CurrentDirectory() {
  if (!TestCurrentDirectory().empty()) return TestCurrentDirectory();
  char buf[4096];
  if (!getcwd(buf, sizeof buf)) return "C:\\";
  const std::string cwd = RealPath(buf);
  size_t folder_length = 0;
  const int drive = DriveHolding(cwd, folder_length);
  if (drive < 0) return "C:\\";
  std::string rest = Utf8ToCp1252(cwd.substr(folder_length));
  for (auto& c : rest)
    if (c == '/') c = '\\';
  if (rest.empty() || rest.front() != '\\') rest.insert(rest.begin(), '\\');
  return std::string(1, static_cast<char>('A' + drive)) + ":" + rest;
}

bool InsideSomeDrive(const std::string& host_path) {
  char* r = realpath(host_path.c_str(), nullptr);
  if (!r) return false;
  const std::string real = r;
  free(r);
  size_t folder_length = 0;
  return DriveHolding(real, folder_length) >= 0;
}

void SetCurrentDirectoryForTesting(const std::string& windows_path) {
  TestCurrentDirectory() = windows_path;
}

char CurrentDriveLetter() {
  std::string cd = CurrentDirectory();
  return cd.empty() ? 'C' : static_cast<char>(UpperChar(static_cast<unsigned char>(cd[0])));
}

std::string HostPath(const std::string& w) {
  if (!w.empty() && w[0] == '/') return w;
  if (w.size() >= 2 && w[0] == '\\' && w[1] == '\\') return JoinUnder(SystemRoot() + "/unc", w.substr(2));
  if (w.size() >= 2 && w[1] == ':' && std::isalpha(static_cast<unsigned char>(w[0]))) {
    return JoinUnder(DriveFolder(w[0]), w.substr(2));
  }
  if (!w.empty() && w[0] == '\\') return JoinUnder(DriveFolder(CurrentDriveLetter()), w);
  std::string cd = CurrentDirectory();
  // Relative: under the current directory, but still never above its drive.
  return JoinUnder(DriveFolder(cd[0]), cd.substr(2) + "\\" + w);
}

std::string HostPathUnder(const std::string& folder, const std::string& rest) { return JoinUnder(folder, rest); }

bool MakeHostDirs(const std::string& host_path) {
  if (host_path.empty()) return false;
  if (IsDir(host_path)) return true;
  size_t slash = host_path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeHostDirs(host_path.substr(0, slash));
  Folders().Clear();
  if (mkdir(host_path.c_str(), 0777) != 0 && errno != EEXIST) return false;
  return IsDir(host_path);
}

}  // namespace qorvan::platform
