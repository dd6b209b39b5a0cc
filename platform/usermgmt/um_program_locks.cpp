// Program lock files of user management (see um_program_locks.h).
#include "platform/usermgmt/um_program_locks.h"

#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/profile.h"

namespace qorvan::platform {
namespace {

// Keeps this process's lock files in the lock folder, one per owner, and inspects or clears the
// lock files of others. held_ maps each upper-cased owner to its file name and the HeldLockFile
// that keeps it. SetFolder releases them all when the folder changes. Every caller-given name
// passes ValidFileName before PathOf joins it to folder_ with a backslash. RemoveStale picks files
// by their endings with this helper, which compares the upper-cased end of the text with `tail` as
// given, so `tail` must already be upper case.
bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && Upper(text.substr(text.size() - tail.size())) == tail;
}

}  // namespace

void UmProgramLocks::SetFolder(const std::string& folder) {
  if (Upper(folder) != Upper(folder_)) ReleaseAll();
  folder_ = folder;
}

bool UmProgramLocks::ValidFileName(const std::string& name) {
  // Rejects control characters, both path separators, the drive colon, wildcards and the other
  // characters Windows forbids in names, and names over 200 bytes.
  if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
        c == '<' || c == '>' || c == '|')
      return false;
  return true;
}

std::string UmProgramLocks::PathOf(const std::string& file_name) const {
  return folder_ + "\\" + file_name;
}

LockFileResult UmProgramLocks::Hold(const std::string& owner, const std::string& file_name,
                                    const std::string& contents, std::string* error) {
  if (!ValidFileName(file_name)) {
    *error = "Nome di file di blocco non valido: " + file_name;
    return LockFileResult::kError;
  }
  std::string key = Upper(owner);
  auto it = held_.find(key);
  if (it != held_.end()) {
    // Same file (ignoring case) and still held: nothing to do. Otherwise the old entry is dropped,
    // so an owner has at most one file, and none at all if the new hold below fails.
    if (Upper(it->second.first) == Upper(file_name) && it->second.second.IsHeld())
      return LockFileResult::kHeld;
    held_.erase(it);  // another file for the same owner: the new one replaces it
  }
  if (!MakeDirs(folder_)) {
    *error = "Impossibile creare la cartella " + folder_;
    return LockFileResult::kError;
  }
  HeldLockFile lock;
  int err = 0;
  // err receives the errno used in the message below.
  LockFileResult r = HoldLockFile(PathOf(file_name), contents, lock, &err);
  if (r == LockFileResult::kError)
    *error = "Impossibile scrivere il file " + PathOf(file_name) + ": " + ErrnoText(err);
  // Only kHeld is recorded; any other result, kError included, leaves the owner without an entry.
  if (r == LockFileResult::kHeld) held_[key] = {file_name, std::move(lock)};
  return r;
}

std::string UmProgramLocks::HeldFile(const std::string& owner) const {
  auto it = held_.find(Upper(owner));
  return it == held_.end() ? std::string() : it->second.first;
}

bool UmProgramLocks::Release(const std::string& owner) {
  auto it = held_.find(Upper(owner));
  if (it == held_.end()) return true;
  bool gone = it->second.second.Release();
  // The entry is dropped even when the file could not be deleted, so a second Release for the same
  // owner answers true.
  held_.erase(it);
  return gone;
}

void UmProgramLocks::ReleaseAll() {
  for (auto& [owner, entry] : held_) entry.second.Release();
  held_.clear();
}

bool UmProgramLocks::Exists(const std::string& file_name) {
  if (!ValidFileName(file_name)) return false;
  std::string path = PathOf(file_name);
  if (IsLockFileHeld(path)) return true;
  RemoveIfStale(path);
  return false;
}

std::string UmProgramLocks::UserNameOf(const std::string& file_name, std::string* error) {
  std::string text;
  if (!ValidFileName(file_name) || !ReadWholeFile(PathOf(file_name), text)) {
    *error = "File di blocco non trovato: " + file_name;
    return std::string();
  }
  IniDocument ini;
  ini.Parse(text);
  std::string name;
  if (!ini.Get("Lock", "UserName", name)) *error = "Utente non indicato nel file " + file_name;
  return name;
}

bool UmProgramLocks::RemoveStale(const std::string& prefix, std::string* error) {
  std::string head = Upper(prefix);
  bool ok = true;
  for (const std::string& name : FindFiles(folder_ + "\\*")) {
    std::string up = Upper(name);
    // Prefix test on upper-cased forms: prefix cer matches CER2023.lck and cer2023.OPE but not
    // XCER.lck.
    if (up.compare(0, head.size(), head) != 0) continue;
    if (!EndsWithNoCase(name, ".LCK") && !EndsWithNoCase(name, ".OPE")) continue;
    int err = 0;
    // Only a failure that reports an errno counts; a false with err 0 is passed over. *error keeps
    // the last such message while the loop goes on over the rest.
    if (!RemoveIfStale(PathOf(name), &err) && err != 0) {
      *error = "Impossibile eliminare il file " + PathOf(name) + ": " + ErrnoText(err);
      ok = false;
    }
  }
  return ok;
}

}  // namespace qorvan::platform
