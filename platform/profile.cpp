/*
 * Reads and writes Windows-style INI files on the host. IniDocument keeps every line as raw text
 * tagged with its upper-cased section and key, so Set rewrites or inserts a single line and
 * Serialize gives back all other lines as they were, each ended with CRLF. ReadIniFile caches
 * parsed documents per host path and checks each one against a file stamp before reusing it.
 * GetProfileString resolves the file name with IniHostPath, reads through that cache and truncates
 * the value like a caller's buffer. WriteProfileString takes an exclusive lock, parses the file
 * afresh, sets the key and replaces the file atomically.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <unordered_map>

#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/sysroot.h"
#include "platform/text.h"

namespace qorvan::platform {
namespace {


// Strips one matching pair of double or single quotes; a lone quote character, or quotes that do
// not match, stays as it is.
std::string Unquote(const std::string& v) {
  if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
    return v.substr(1, v.size() - 2);
  return v;
}

// CR and LF become blanks, so a section, key or value cannot split into extra lines once
// serialized.
std::string OneLine(std::string v) {
  for (auto& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  return v;
}

// Exclusive flock on the INI file itself, taken before it is read for a
// write.  The write renames a new file over the path, so a writer that waited
// on the old inode checks that the path still names the inode it locked and
// locks again when it does not.
class WriterLock {
 public:
  // O_CREAT lets the lock be taken on a file that does not exist yet; the descriptor stays open,
  // and so locked, until the object is destroyed.
  explicit WriterLock(const std::string& host) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd_ = open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd_ < 0) return;
      if (flock(fd_, LOCK_EX) != 0) break;
      struct stat held{}, now{};
      // A different inode or device means another writer renamed a new file over the path while
      // this one waited, so the stale descriptor is closed and the loop tries again, at most 100
      // times.
      if (fstat(fd_, &held) == 0 && stat(host.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
          held.st_dev == now.st_dev)
        return;
      close(fd_);
      fd_ = -1;
    }
  }
  ~WriterLock() {
    if (fd_ >= 0) close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

// Lines before any header get section "". A key is set only on a line that is not a comment and
// has '='. For example "  [ Printer ]" gives section "PRINTER", and "default = X" gives key
// "DEFAULT".
void IniDocument::Parse(const std::string& text) {
  lines_.clear();
  std::string section;
  size_t pos = 0;
  // With the break below, a final LF adds no empty line and empty text gives no lines.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string raw = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (nl == std::string::npos && raw.empty()) break;
    Line line;
    line.raw = raw;
    std::string t = Trim(raw, kWhiteSpace);
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      section = Upper(Trim(t.substr(1, t.size() - 2), kWhiteSpace));
      line.header = true;
    } else if (!t.empty() && t[0] != ';') {
      size_t eq = t.find('=');
      if (eq != std::string::npos) line.key = Upper(Trim(t.substr(0, eq), kWhiteSpace));
    }
    line.section = section;
    lines_.push_back(std::move(line));
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (const auto& l : lines_) out += l.raw + "\r\n";
  return out;
}

// The first matching line wins over duplicates; the value is the trimmed text after its first '=',
// e.g. "Default = HP " gives "HP".
bool IniDocument::GetRaw(const std::string& section, const std::string& key, std::string& value) const {
  std::string s = Upper(Trim(section, kWhiteSpace)), k = Upper(Trim(key, kWhiteSpace));
  for (const auto& l : lines_) {
    if (!l.header && l.section == s && !l.key.empty() && l.key == k) {
      std::string t = Trim(l.raw, kWhiteSpace);
      value = Trim(t.substr(t.find('=') + 1), kWhiteSpace);
      return true;
    }
  }
  return false;
}

bool IniDocument::Get(const std::string& section, const std::string& key, std::string& value) const {
  std::string raw;
  if (!GetRaw(section, key, raw)) return false;
  value = Unquote(raw);
  return true;
}

// A matching key line is rewritten as "key=value", losing its original spacing. A new key goes
// after the section's last non-blank line, or after its header. A section that does not exist is
// appended at the end with its header.
void IniDocument::Set(const std::string& section_in, const std::string& key_in, const std::string& value_in) {
  const std::string section = OneLine(section_in), key = OneLine(key_in), value = OneLine(value_in);
  std::string s = Upper(Trim(section, kWhiteSpace)), k = Upper(Trim(key, kWhiteSpace));
  int last_in_section = -1;
  for (size_t i = 0; i < lines_.size(); ++i) {
    Line& l = lines_[i];
    if (l.section != s) continue;
    if (l.header) {
      last_in_section = static_cast<int>(i);
      continue;
    }
    if (!l.key.empty() && l.key == k) {
      l.raw = Trim(key, kWhiteSpace) + "=" + value;
      return;
    }
    // Blank lines are not counted, so a new key lands before the blank lines that separate this
    // section from the next.
    if (!Trim(l.raw, kWhiteSpace).empty()) last_in_section = static_cast<int>(i);
  }
  Line nl;
  nl.raw = Trim(key, kWhiteSpace) + "=" + value;
  nl.section = s;
  nl.key = k;
  if (last_in_section >= 0) {
    lines_.insert(lines_.begin() + last_in_section + 1, nl);
    return;
  }
  Line h;
  h.raw = "[" + Trim(section, kWhiteSpace) + "]";
  h.section = s;
  h.header = true;
  lines_.push_back(h);
  lines_.push_back(nl);
}

// Only the first matching line is removed; an empty key never matches.
bool IniDocument::Remove(const std::string& section, const std::string& key) {
  std::string s = Upper(Trim(section, kWhiteSpace)), k = Upper(Trim(key, kWhiteSpace));
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (!lines_[i].header && lines_[i].section == s && lines_[i].key == k && !k.empty()) {
      lines_.erase(lines_.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

bool IniDocument::HasSection(const std::string& section) const {
  std::string s = Upper(Trim(section, kWhiteSpace));
  for (const auto& l : lines_)
    if (l.header && l.section == s) return true;
  return false;
}

std::vector<std::string> IniDocument::Keys(const std::string& section) const {
  std::vector<std::string> out;
  std::string s = Upper(Trim(section, kWhiteSpace));
  for (const auto& l : lines_)
    if (!l.header && l.section == s && !l.key.empty()) {
      std::string t = Trim(l.raw, kWhiteSpace);
      out.push_back(Trim(t.substr(0, t.find('=')), kWhiteSpace));
    }
  return out;
}

std::vector<std::string> IniDocument::Sections() const {
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (l.header) {
      std::string t = Trim(l.raw, kWhiteSpace);
      out.push_back(Trim(t.substr(1, t.size() - 2), kWhiteSpace));
    }
  return out;
}

// Splits lines at CRLF only. A header matches only when the whole upper-cased line equals
// "[SECTION]", so "[ Printer ]" does not match "Printer". Unlike Get, the value keeps any quotes.
bool IniTextLookup(const std::string& text, const std::string& section, const std::string& key,
                   std::string& value) {
  const std::string want_section = "[" + Upper(section) + "]";
  const std::string want_key = Upper(key);
  bool in_section = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    std::string line = Trim(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos), kWhiteSpace);
    pos = end == std::string::npos ? text.size() : end + 2;
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      in_section = Upper(line) == want_section;
      continue;
    }
    if (!in_section) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (Upper(Trim(line.substr(0, eq), kWhiteSpace)) == want_key) {
      value = Trim(line.substr(eq + 1), kWhiteSpace);
      return true;
    }
  }
  return false;
}

// A bare name, without '\', '/' or ':', lives in the Windows folder. An empty or dots-only name
// gives "", which callers treat as no file. Without wildcards, the first FindFiles match supplies
// the case of the existing file.
std::string IniHostPath(const std::string& file) {
  if (file.find_first_of("\\/:") == std::string::npos) {
    if (file.empty() || file.find_first_not_of('.') == std::string::npos) return "";
    // Matched ignoring case like every other Windows name.
    if (file.find_first_of("*?") == std::string::npos) {
      for (const auto& name : FindFiles(WindowsFolder() + "/" + file))
        return WindowsFolder() + "/" + Cp1252ToUtf8(name);
    }
    return WindowsFolder() + "/" + Cp1252ToUtf8(file);
  }
  return HostPath(file);
}

namespace {

// Any difference in device, inode, size, mtime or ctime makes the cached document stale.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  int64_t size = 0, mtime_ns = 0, ctime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

int64_t Nanoseconds(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; }

FileStamp StampOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, static_cast<int64_t>(st.st_size), Nanoseconds(st.st_mtim),
          Nanoseconds(st.st_ctim)};
}

// File times advance by the kernel's clock tick (a few milliseconds): a file
// changed within this margin before a read could change again unseen.
constexpr int64_t kRacyMarginNs = 100'000'000;

struct CachedIni {
  FileStamp stamp;
  std::shared_ptr<const IniDocument> doc;
};

}  // namespace

// A missing or non-regular file also drops its cache entry. The stamp kept is taken by fstat on
// the opened descriptor, so it describes the bytes actually read.
std::shared_ptr<const IniDocument> ReadIniFile(const std::string& host_path) {
  static std::mutex mu;
  static std::unordered_map<std::string, CachedIni> cache;
  struct stat st{};
  if (stat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::lock_guard<std::mutex> lock(mu);
    cache.erase(host_path);
    return nullptr;
  }
  const FileStamp stamp = StampOf(st);
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = cache.find(host_path);
    if (it != cache.end() && it->second.stamp == stamp) return it->second.doc;
  }
  // Taken before the file is opened, so the margin test below compares against a time no later
  // than the read.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat opened{};
  std::string text;
  bool ok = fstat(fd, &opened) == 0;
  char buf[65536];
  for (ssize_t n; ok && (n = read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  if (!ok) return nullptr;
  auto doc = std::make_shared<IniDocument>();
  doc->Parse(text);
  const FileStamp read_stamp = StampOf(opened);
  std::lock_guard<std::mutex> lock(mu);
  // The whole cache is cleared at 256 entries, which keeps memory bounded.
  if (cache.size() >= 256) cache.clear();
  // The document is cached only when the last change is more than 100 ms old. A file changed 50 ms
  // before the read is not cached, so a second change within the same clock tick, which would
  // leave the stamp equal, cannot serve a stale document.
  if (Nanoseconds(now) - std::max(read_stamp.mtime_ns, read_stamp.ctime_ns) > kRacyMarginNs)
    cache[host_path] = {read_stamp, doc};
  else
    cache.erase(host_path);
  return doc;
}

std::string GetProfileString(const std::string& section, const std::string& key,
                             const std::string& default_value, int buffer_size,
                             const std::string& file) {
  std::string value = default_value;
  std::string host = IniHostPath(file);
  if (!host.empty()) {
    std::string v;
    if (auto doc = ReadIniFile(host); doc && doc->Get(section, key, v)) value = v;
  }
  // Behaves like a caller's buffer: a size of 0 or less gives "", otherwise at most buffer_size-1
  // characters are kept, e.g. 256 keeps 255.
  if (buffer_size <= 0) return "";
  if (static_cast<int>(value.size()) > buffer_size - 1) value.resize(static_cast<size_t>(buffer_size - 1));
  return value;
}

bool WriteProfileString(const std::string& section, const std::string& key,
                        const std::string& value, const std::string& file) {
  std::string host = IniHostPath(file);
  if (host.empty()) return false;
  // The Windows folder is created so a bare file name can be made there.
  if (file.find_first_of("\\/:") == std::string::npos) MakeHostDirs(WindowsFolder());
  size_t slash = host.find_last_of('/');
  // An explicit path needs an existing parent folder. A file at the root, such as "/x.ini", has
  // its slash at 0 and skips the check.
  if (slash != std::string::npos && slash > 0 && !IsDirectory(host.substr(0, slash))) return false;
  WriterLock lock(host);
  if (!lock.Held()) return false;
  std::string text;
  // The file is read under the lock, so concurrent writers do not lose each other's changes. A
  // file the lock just created is empty and parses to no lines.
  ReadWholeFile(host, text);
  IniDocument doc;
  doc.Parse(text);
  doc.Set(section, key, value);
  return WriteFileAtomic(host, doc.Serialize());
}

}  // namespace qorvan::platform
