// Lib_GESTUTE, operation locks and the exclusive program lock.
//
// An operation lock is a file "<...>.ope" in the lock folder shared by every
// workstation, held by keeping it open under an exclusive lock.  A file that
// nobody holds locked is stale (its holder ended without releasing it) and is
// deleted by the next check or sweep, so a crashed holder never blocks anyone.
// Whether this process holds a lock is answered by its own collection of held
// files, never by the process id in the file alone: another workstation may
// run under the same user with the same process id.
#include <map>
#include <vector>

#include "framework/util/run_context.h"
#include "framework/dictionary/descriptors.h"
#include "framework/users/user_management.h"
#include "framework/users/user_management_state.h"
#include "framework/users/lock_file_name.h"
#include "framework/util/framework_hooks.h"
#include "framework/util/leading_number.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/lockfile.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/sysroot.h"
#include "platform/system.h"

namespace qorvan {
namespace {

// The held-lock collection: the open lock files of this process by full
// path (upper-cased, as Windows names compare).
std::map<std::string, platform::HeldLockFile>& HeldLocks() {
  static std::map<std::string, platform::HeldLockFile> m;
  return m;
}

struct LockSection {
  bool read = false;  // the file could be read
  std::string user_id, user_name, process_id;
  std::string error;  // why it could not be read
};

// Section [Lock] of a lock file, each value cut to 99 characters.
LockSection ReadLockSection(const std::string& full_path) {
  LockSection out;
  std::string text;
  if (!platform::ReadWholeFile(full_path, text)) {
    out.error = "Lettura del file " + full_path + " non riuscita";
    return out;
  }
  platform::IniDocument ini;
  ini.Parse(text);
  auto get = [&](const char* key) {
    std::string v;
    ini.Get("Lock", key, v);
    return v.substr(0, 99);
  };
  out.read = true;
  out.user_id = get("UserID");
  out.user_name = get("UserName");
  out.process_id = get("ProcessId");
  return out;
}

using gestute::CurrentUserIdNumber;

bool WrittenByThisProcess(const LockSection& lock, const std::string& pid_text) {
  return lock.read && lock.process_id == pid_text &&
         LeadingInt32(lock.user_id) == CurrentUserIdNumber();
}

// ID_RACC "1": the table's locks are those of its declaration.
bool MergedIntoMainTable(const std::string& id_racc) {
  std::string t = id_racc;
  while (!t.empty() && t.front() == ' ') t.erase(t.begin());
  while (!t.empty() && t.back() == ' ') t.pop_back();
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return LeadingInt32(t) == 1;
}

// What the lock-file name needs of a table: its ID_RACC and the PATH kind of
// its file.  Without a dictionary every table counts as an archive table.
struct LockTableFacts {
  std::string id_racc;
  std::string path_kind = "ARC";
};

LockTableFacts FactsOf(int16_t table) {
  LockTableFacts facts;
  if (!IsDictionaryLoaded()) return facts;
  facts.id_racc = GetIdRacc(table);
  const int16_t file = NRTABIDX(table);
  if (file > 0 && file <= DesFileCount()) {
    std::string kind = DesFileAt(file).path;
    while (!kind.empty() && kind.back() == ' ') kind.pop_back();
    facts.path_kind = kind;
  }
  return facts;
}

struct LockName {
  std::string name;
  bool main_table = false;
};

LockName BuildName(const std::string& key, int program_number, int year_flag,
                   const std::string& archive) {
  int16_t table = GetCurrentTable();
  LockTableFacts facts = FactsOf(table);
  if (table != 1 && MergedIntoMainTable(facts.id_racc)) {
    table = 1;
    facts = FactsOf(1);
  }
  const std::string program_key = program_number == 0 ? gestute::State().program_key
                                                       : GetProgramKey(program_number, year_flag);
  const std::string archive_text = archive.empty() ? CallGetSysNumArc() : archive;
  return {BuildLockFileName(program_key, archive_text, key, table, facts.path_kind), table == 1};
}

bool CreateFolderTree(const std::string& path) {
  if (path.empty() || (path.size() == 3 && path.back() == '\\')) return true;
  return platform::MakeDirs(path);
}

// The held-lock collection's key of lock file `name` in `windows_folder`:
// the full path, upper-cased as Windows names compare.
std::string HeldKeyOf(const std::string& windows_folder, const std::string& name) {
  return platform::Upper(windows_folder + "\\" + name);
}

// The lock folder as one listing: its host path and the "*.ope" names in it.
// A lock resolves the folder and lists it once; the listing answers both
// whether the wanted file exists (names compare ignoring case, as on
// Windows) and which files the sweep has to look at.  A file another
// workstation makes after the listing is found by the open itself (a held
// file refuses the flock) or by the next sweep.  The host folder a Windows
// folder resolved to is kept for the next lock while its drive maps to the
// same place: a listing that opens it is the proof it is still there, and
// one that cannot resolves it again.
struct LockFolderView {
  std::string windows;  // as GetLockFolder gives it
  std::string host;
  std::vector<std::string> names;
  bool listed = false;  // the folder exists (it could be listed)

  static LockFolderView Read() {
    static std::string resolved_windows, resolved_host;
    LockFolderView v;
    v.windows = GetLockFolder();
    const std::string mapped =
        v.windows.size() >= 2 && v.windows[1] == ':' ? v.windows + "|" + platform::DriveFolder(v.windows[0]) : "";
    if (!mapped.empty() && mapped == resolved_windows && platform::ListFolder(resolved_host, "*.ope", v.names)) {
      v.host = resolved_host;
      v.listed = true;
      return v;
    }
    v.host = platform::HostPath(v.windows);
    v.listed = platform::ListFolder(v.host, "*.ope", v.names);
    if (v.listed) {
      resolved_windows = mapped;
      resolved_host = v.host;
    }
    return v;
  }
  // The existing file named `name` ignoring case, or "" when there is none.
  std::string Existing(const std::string& name) const {
    const std::string want = platform::Upper(name);
    for (const std::string& n : names)
      if (platform::Upper(n) == want) return n;
    return "";
  }
  std::string HostFile(const std::string& name) const { return host + "/" + platform::Cp1252ToUtf8(name); }
  std::string HeldKey(const std::string& name) const { return HeldKeyOf(windows, name); }
};

// 0 free, 1 held by another, -1 held by this process; `full_path` exists.
int CheckLockFile(const std::string& full_path, const std::string& held_key, const std::string& pid_text) {
  if (platform::RemoveIfStale(full_path)) return 0;
  LockSection lock = ReadLockSection(full_path);
  // Released by its holder (or swept) between the look and the read: free.
  if (!lock.read && !platform::PathExists(full_path)) return 0;
  if (!WrittenByThisProcess(lock, pid_text)) return 1;
  auto it = HeldLocks().find(held_key);
  if (it != HeldLocks().end() && it->second.IsHeld()) return -1;
  // This process's own released lock that could not be removed (a lock
  // folder gone read-only): nobody holds it, so it is free, not another's.
  return platform::IsLockFileHeld(full_path) ? 1 : 0;
}

// What became of a lock file that was to be created.
enum class LockFileOutcome { kCreated, kHeldElsewhere, kNotWritable };

// Creates the lock file and keeps it held: kNotWritable after a warning when
// it cannot be written, kHeldElsewhere silently when another holder took it
// meanwhile (or after a warning, when the run has no user or process id).
LockFileOutcome WriteLockFile(const std::string& full_path, int32_t user_id, const std::string& user_name,
                   platform::HeldLockFile& out, const std::string& pid_text) {
  if (user_id == 0) {
    platform::ShowMessageBox("CreateLockFile: UserId = 0", platform::kMbOk | platform::kMbIconWarning);
    return LockFileOutcome::kHeldElsewhere;
  }
  if (pid_text.empty() || pid_text == "0") {
    platform::ShowMessageBox("CreateLockFile: ProcessId = 0", platform::kMbOk | platform::kMbIconWarning);
    return LockFileOutcome::kHeldElsewhere;
  }
  const std::string contents = "[Lock]\r\nUserID=" + std::to_string(user_id) +
                               "\r\nUserName=" + user_name + "\r\nProcessId=" + pid_text + "\r\n";
  int err = 0;
  switch (platform::HoldLockFile(full_path, contents, out, &err)) {
    case platform::LockFileResult::kHeld: return LockFileOutcome::kCreated;
    case platform::LockFileResult::kBusy: return LockFileOutcome::kHeldElsewhere;
    case platform::LockFileResult::kError: break;
  }
  platform::ShowMessageBox("CreateLockFile: Errore: " + std::to_string(err) + " " +
                               platform::ErrnoText(err),
                           platform::kMbOk | platform::kMbIconWarning);
  return LockFileOutcome::kNotWritable;
}

// Deletes the stale "*.ope" files of the listing; files held open by any
// process, this one included, stay.  The files this process holds are known
// without a probe.
void SweepStaleLocks(const LockFolderView& folder, const std::string& just_taken) {
  for (const std::string& name : folder.names) {
    const std::string key = folder.HeldKey(name);
    if (key == just_taken) continue;
    auto held = HeldLocks().find(key);
    if (held != HeldLocks().end() && held->second.StillAtItsPath()) continue;
    if (platform::RemoveIfStale(folder.HostFile(name))) HeldLocks().erase(key);
  }
}

LockFileOutcome CreateLockFile(const std::string& name, const std::string& pid_text) {
  const LockFolderView folder = LockFolderView::Read();
  const std::string existing = folder.Existing(name);
  const std::string full = folder.HostFile(existing.empty() ? name : existing);
  const std::string key = folder.HeldKey(name);
  switch (existing.empty() ? 0 : CheckLockFile(full, key, pid_text)) {
    case 1: return LockFileOutcome::kHeldElsewhere;
    case -1: return LockFileOutcome::kCreated;
    default: break;
  }
  if (!folder.listed && !CreateFolderTree(folder.host)) return LockFileOutcome::kNotWritable;
  platform::HeldLockFile held;
  const LockFileOutcome written =
      WriteLockFile(full, CurrentUserIdNumber(), gestute::CurrentUserNameText(), held, pid_text);
  if (written != LockFileOutcome::kCreated) return written;
  HeldLocks()[key] = std::move(held);
  SweepStaleLocks(folder, key);
  return LockFileOutcome::kCreated;
}

// Section [Lock] of a lock file of the shared folder that may be in the
// middle of being written, removed or made anew by another workstation: a
// read that fails while the file is there is tried again a few times.
// `vanished` is set when the file is gone.
LockSection ReadSettledLockSection(const std::string& full_path, bool& vanished) {
  constexpr int kReads = 5;
  LockSection lock;
  vanished = false;
  for (int read = 0; read < kReads; ++read) {
    if (read > 0) platform::SleepMs(10);
    lock = ReadLockSection(full_path);
    if (lock.read) return lock;
    if (!platform::PathExists(full_path)) {
      vanished = true;
      return lock;
    }
  }
  return lock;
}

// False when the file belongs to another holder (it is never removed); then
// `error` says why the file could not be read, or is "".
bool RemoveLockFile(const std::string& name, std::string& error) {
  error.clear();
  const std::string windows_folder = GetLockFolder();
  auto it = HeldLocks().find(HeldKeyOf(windows_folder, name));
  // Not held by this process (a lock that was refused, or released already):
  // nothing of ours to remove, and the file, if any, is another holder's,
  // which may be in the middle of being written or removed right now.
  if (it == HeldLocks().end()) return true;
  // The file still at its path is the one this process wrote and holds:
  // nothing to read to know it is ours.
  if (it->second.ReleaseIfAtItsPath()) {
    HeldLocks().erase(it);
    return true;
  }
  const std::string full = windows_folder + "\\" + name;
  if (platform::PathExists(full)) {
    bool vanished = false;
    LockSection lock = ReadSettledLockSection(full, vanished);
    // A file another workstation released or swept meanwhile is no error:
    // there is nothing of another holder left to keep.
    if (!vanished && !WrittenByThisProcess(lock, std::to_string(platform::ProcessId()))) {
      error = lock.error;
      return false;
    }
  }
  it->second.Release();  // a file someone else already deleted is fine
  HeldLocks().erase(it);
  return true;
}

}  // namespace

namespace gestute {

void ReleaseHeldOperationLocks() {
  for (auto& [path, lock] : HeldLocks()) lock.Release();
  HeldLocks().clear();
}

}  // namespace gestute

std::string GetOperationLockPath(const std::string& key, int program_number, int year_flag,
                                 const std::string& archive) {
  return GetLockFolder() + "\\" + BuildName(key, program_number, year_flag, archive).name;
}

int LockOperation(const std::string& key, int program_number, int year_flag,
                  const std::string& archive) {
  const LockName lock = BuildName(key, program_number, year_flag, archive);
  const LockFileOutcome created = CreateLockFile(lock.name, std::to_string(platform::ProcessId()));
  if (created == LockFileOutcome::kCreated) return 1;
  if (created == LockFileOutcome::kNotWritable) return -1;
  if (!GetQuietFlag()) {
    // The holder's name straight from the file the lock was refused on.
    const std::string holder = ReadLockSection(GetLockFolder() + "\\" + lock.name).user_name;
    ShowUserMessage(95255, (lock.main_table ? "La dichiarazione " : "Il record ") + key, holder);
  }
  return 0;
}

int UnlockOperation(const std::string& key, int program_number, int year_flag,
                    const std::string& archive) {
  const LockName lock = BuildName(key, program_number, year_flag, archive);
  std::string error;
  if (!RemoveLockFile(lock.name, error) && !error.empty()) {
    ShowUserMessage(95158, "UnlockOperationInternal", error);
    return 0;
  }
  return -1;
}

bool LockProgramExclusive(int program_number, int year_flag) {
  gestute::RunState& s = gestute::State();
  std::string program_key;
  int32_t program_id = 0;
  if (program_number == -1) {
    program_key = s.program_key;
    if (s.current_user) {
      auto programs = s.current_user->Programs();
      auto it = programs ? programs->find(program_key) : platform::UmProgramCollection::iterator();
      if (programs && it != programs->end()) program_id = it->second.Id();
    }
  } else {
    program_key = GetProgramKey(program_number, year_flag);
    program_id = LeadingInt32(GetProgramObject(program_number, year_flag, "").Id);
  }
  bool locked = false;
  if (!s.service && ProgramObjectsSetForTesting()) {
    // Test objects stand in for user management: no other run to keep off.
    locked = true;
  } else if (s.service && !program_key.empty()) {
    const std::string ws = GetWorkspaceName();
    locked = ws.empty() ? s.service->LockProgram(program_key, program_id, program_key + ".lck")
                        : s.service->LockOpExclusive(program_key + "_" + ws);
  }
  if (locked) return true;
  ShowUserMessage(90012);
  return false;
}

void UnlockProgramExclusive(int program_number, int year_flag) {
  gestute::RunState& s = gestute::State();
  if (!s.service) return;
  const std::string program_key =
      program_number == -1 ? s.program_key : GetProgramKey(program_number, year_flag);
  const std::string ws = GetWorkspaceName();
  if (ws.empty()) {
    s.service->UnlockProgram(program_key);
  } else {
    s.service->UnLockOpExclusive(program_key + "_" + ws);
  }
}

}  // namespace qorvan
