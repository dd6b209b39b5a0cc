#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/sysroot.h"

namespace qorvan::platform {
namespace {

std::string StorePath() { return SystemRoot() + "/registry.ini"; }

std::string Section(RegRoot root, const std::string& key_path) {
  std::string p = key_path;
  while (!p.empty() && p.back() == '\\') p.pop_back();
  while (!p.empty() && p.front() == '\\') p.erase(p.begin());
  return std::string(root == RegRoot::kLocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER") + "\\" + p;
}

// Writers of the store take an exclusive flock on a companion file so that two
// processes updating different values never lose one another's change.
class StoreLock {
 public:
  StoreLock() {
    MakeHostDirs(SystemRoot());
    fd_ = open((StorePath() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~StoreLock() {
    if (fd_ >= 0) close(fd_);
  }

 private:
  int fd_ = -1;
};

bool Load(IniDocument& doc) {
  std::string text;
  if (!ReadWholeFile(StorePath(), text)) return false;
  doc.Parse(text);
  return true;
}

bool WriteRaw(RegRoot root, const std::string& key_path, const std::string& name, const std::string& raw) {
  StoreLock lock;
  IniDocument doc;
  Load(doc);
  doc.Set(Section(root, key_path), name, raw);
  return WriteFileAtomic(StorePath(), doc.Serialize());
}

}  // namespace

std::optional<RegValue> RegistryRead(RegRoot root, const std::string& key_path, const std::string& name) {
  IniDocument doc;
  if (!Load(doc)) return std::nullopt;
  std::string raw;
  if (!doc.Get(Section(root, key_path), name, raw)) return std::nullopt;
  RegValue v;
  if (raw.size() > 6 && (raw.compare(0, 6, "dword:") == 0 || raw.compare(0, 6, "DWORD:") == 0)) {
    v.kind = RegValue::Kind::kDword;
    v.number = static_cast<uint32_t>(std::strtoul(raw.c_str() + 6, nullptr, 0));
  } else {
    v.text = raw;
  }
  return v;
}

bool RegistryKeyExists(RegRoot root, const std::string& key_path) {
  IniDocument doc;
  return Load(doc) && doc.HasSection(Section(root, key_path));
}

bool RegistryWriteString(RegRoot root, const std::string& key_path, const std::string& name,
                         const std::string& value) {
  // A string that would read back as a number keeps its type through a quote pair.
  if (value.compare(0, 6, "dword:") == 0) return WriteRaw(root, key_path, name, "\"" + value + "\"");
  return WriteRaw(root, key_path, name, value);
}

bool RegistryWriteDword(RegRoot root, const std::string& key_path, const std::string& name, uint32_t value) {
  return WriteRaw(root, key_path, name, "dword:" + std::to_string(value));
}

}  // namespace qorvan::platform
