#include "platform/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/cp1252.h"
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

// The default (unnamed) value of a key is stored under "@", as .reg files do.
std::string ValueName(const std::string& name) { return name.empty() ? "@" : name; }

bool IsDwordText(const std::string& raw) {
  return raw.size() >= 6 && Upper(raw.substr(0, 6)) == "DWORD:";
}

// Decimal as written by RegistryWriteDword; "0x" hexadecimal accepted for
// hand-written stores.  Never octal: "dword:010" is ten.
uint32_t ParseDword(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    return static_cast<uint32_t>(std::strtoul(t.c_str() + 2, nullptr, 16));
  return static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 10));
}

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
  doc.Set(Section(root, key_path), ValueName(name), raw);
  return WriteFileAtomic(StorePath(), doc.Serialize());
}

}  // namespace

std::optional<RegValue> RegistryRead(RegRoot root, const std::string& key_path, const std::string& name) {
  auto doc = ReadIniFile(StorePath());
  if (!doc) return std::nullopt;
  std::string raw;
  if (!doc->GetRaw(Section(root, key_path), ValueName(name), raw)) return std::nullopt;
  RegValue v;
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    v.text = raw.substr(1, raw.size() - 2);
  } else if (IsDwordText(raw)) {
    v.kind = RegValue::Kind::kDword;
    v.number = ParseDword(raw.substr(6));
  } else {
    v.text = raw;
  }
  return v;
}

bool RegistryKeyExists(RegRoot root, const std::string& key_path) {
  auto doc = ReadIniFile(StorePath());
  return doc && doc->HasSection(Section(root, key_path));
}

bool RegistryWriteString(RegRoot root, const std::string& key_path, const std::string& name,
                         const std::string& value) {
  // Plain values stay readable by hand; a value that would read back as
  // something else (a typed value, lost blanks, lost quotes) is quoted.
  bool quote = IsDwordText(value) || (!value.empty() && (value.front() == ' ' || value.back() == ' ' ||
                                                         value.front() == '"' || value.front() == '\''));
  return WriteRaw(root, key_path, name, quote ? "\"" + value + "\"" : value);
}

bool RegistryWriteDword(RegRoot root, const std::string& key_path, const std::string& name, uint32_t value) {
  return WriteRaw(root, key_path, name, "dword:" + std::to_string(value));
}

}  // namespace qorvan::platform
