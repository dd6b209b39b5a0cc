// The user-management service (see user_management.h).
#include "platform/usermgmt/user_management.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "platform/sysroot.h"
#include "platform/system.h"
#include "platform/usermgmt/um_password.h"
#include "platform/usermgmt/um_store.h"

namespace qorvan::platform {
namespace {

// A temporary user made but never registered may be taken again after this
// long: its maker has had ample time to log in and start.
constexpr int64_t kTempUserGraceSeconds = 60;

// Pads the slot to two digits, so slot 7 gives "Temp#07"; slots 1 to 99 need at most 7 characters
// plus the terminator, well inside the 16-byte buffer.
std::string TempUserName(int slot) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "Temp#%02d", slot);
  return buf;
}

}  // namespace

// The store starts unopened, so LastError and Ready already work before Initialize; every database
// member then answers through Ready's "non inizializzata" message.
UserManagement::UserManagement() : store_(std::make_shared<UmStore>()) {}

// Only the lock files held by this object are released here; run rows in the database are left for
// EndProgram.
UserManagement::~UserManagement() { locks_.ReleaseAll(); }

const std::string& UserManagement::LastError() const { return store_->LastError(); }

std::string UserManagement::LockFolder() const { return locks_.Folder(); }

bool UserManagement::Ready() {
  if (store_->IsOpen()) return true;
  store_->SetError("Gestione utenti non inizializzata");
  return false;
}

// Lets a member set the reason and fail in one statement, as in `return Refuse(...)`.
bool UserManagement::Refuse(const std::string& text) {
  store_->SetError(text);
  return false;
}

// The user, run user and in-memory registrations belong to the earlier database, so they are
// dropped before the open; a failed open therefore leaves none of them.
bool UserManagement::Initialize(const std::string& data_folder, const std::string& access_code) {
  current_.reset();
  run_user_.reset();
  registrations_.clear();
  // A new connection: objects handed out earlier keep the one they were made with.
  store_ = std::make_shared<UmStore>();
  // `create` is false: a missing database fails here instead of being made.
  if (!store_->Open(data_folder, access_code, false)) return false;
  locks_.SetFolder(UmLockFolder(data_folder));
  return true;
}

std::optional<UmProgramCollection> UserManagement::GetAllPrograms() {
  if (!Ready()) return std::nullopt;
  // Passes number 0 where GetUserPrograms passes a user number; the collection gets store_ so its
  // objects keep using this connection.
  auto rows = UmListPrograms(*store_, 0);
  if (!rows) return std::nullopt;
  return UmMakeCollection(store_, *rows, 0);
}

std::optional<std::string> UserManagement::NewUserTemp(int32_t program_id) {
  if (!Ready()) return std::nullopt;
  UmProgramRow program;
  if (UmFindProgramById(*store_, program_id, program) != UmFound::kYes) return std::nullopt;
  // The IMMEDIATE transaction holds the write lock from the slot scan to the insert, so two
  // processes cannot both pick the same free slot; every early return below rolls back through the
  // destructor.
  UmTransaction tx(*store_);
  if (!tx.ok()) return std::nullopt;
  const int64_t now = UmClockSeconds();
  std::map<int, int64_t> made;  // temporary user number -> time it was made
  {
    UmStatement q(*store_, "SELECT number, created FROM users WHERE temporary = 1");
    while (q.Step()) made[static_cast<int>(q.Int(0))] = q.Int(1);
    // Step answers false both at the end and on failure, so the failure is told apart only after
    // the loop.
    if (q.failed()) return std::nullopt;
  }
  for (int slot = 1; slot <= kMaxTempUsers; ++slot) {
    const int number = kTempUserBase + slot;
    const std::string name = TempUserName(slot);
    auto it = made.find(number);
    if (it != made.end()) {
      auto runs = UmListRuns(*store_, "", number);
      if (!runs) return std::nullopt;
      // A slot with no runs is busy only during the grace period: made at 100, it is busy at 150
      // (50 <= 60) and free at 161 (61 > 60). A slot with runs is busy while any of them is alive.
      bool in_use = runs->empty()
                        ? now - it->second <= kTempUserGraceSeconds
                        : std::any_of(runs->begin(), runs->end(), [](const UmRunRow& r) {
                            return UmRunAlive(r.machine, r.pid);
                          });
      if (in_use) continue;
      // Taken again: nothing of its earlier use survives.
      for (const char* sql : {"DELETE FROM rights WHERE user_number = ?",
                              "DELETE FROM attributes WHERE user_number = ?",
                              "DELETE FROM runs WHERE user_number = ?",
                              "DELETE FROM users WHERE number = ?"}) {
        // Dependent rows (rights, attributes, runs) go before the user row itself.
        UmStatement d(*store_, sql);
        if (!d.Bind(1, static_cast<int64_t>(number)).Run()) return std::nullopt;
      }
    }
    // The password is the user's own name; an empty hash aborts, and the transaction's destructor
    // undoes any deletions made for this slot.
    std::string hash = HashPassword(name);
    if (hash.empty()) {
      store_->SetError("Impossibile cifrare la password di " + name);
      return std::nullopt;
    }
    UmStatement ins(*store_,
                    "INSERT INTO users(number, name, name_key, alias, administrator, "
                    "password_hash, temporary, created) VALUES (?, ?, ?, '', 0, ?, 1, ?)");
    ins.Bind(1, static_cast<int64_t>(number)).Bind(2, name).Bind(3, UmKey(name));
    ins.Bind(4, hash).Bind(5, now);
    UmStatement right(*store_, "INSERT INTO rights(user_number, program_key) VALUES (?, ?)");
    right.Bind(1, static_cast<int64_t>(number)).Bind(2, UmKey(program.ProgramKey()));
    // Short-circuit order: a failed user insert skips the right and the commit, and the rollback
    // removes a half-made user.
    if (!ins.Run() || !right.Run() || !tx.Commit()) return std::nullopt;
    return name;
  }
  store_->SetError("Numero utenti superiore a 99.");
  return std::nullopt;
}

bool UserManagement::Login(const std::string& /*title*/, const std::string& /*logo_path*/,
                           const std::string& user_name, const std::string& password) {
  // Cleared first, so every failure below leaves no logged-in user.
  current_.reset();
  if (!Ready()) return false;
  if (user_name.empty()) return Refuse("Accesso senza nome utente non disponibile");
  UmUserRow row;
  std::string hash;
  UmFound f = UmFindUserByName(*store_, user_name, row, &hash);
  // On a read failure the store's own message stays in LastError.
  if (f == UmFound::kFailed) return false;
  // One answer for an unknown name and a wrong password: a caller learns
  // nothing about which names exist.
  if (f == UmFound::kNo || !CheckPassword(password, hash))
    return Refuse("Nome utente o password non validi");
  current_ = UmUser(store_, row);
  // Also the run user, so LockContents names this user even after current_ is reset by a later
  // failed Login.
  run_user_ = current_;
  return true;
}

std::optional<UmUser> UserManagement::CurrentUser() const { return current_; }

std::optional<UmUser> UserManagement::GetUserByNumber(int16_t number) {
  if (!Ready()) return std::nullopt;
  UmUserRow row;
  if (UmFindUserByNumber(*store_, number, row) != UmFound::kYes) return std::nullopt;
  return UmUser(store_, row);
}

std::string UserManagement::GetAlias(int16_t number) {
  if (!Ready()) return std::string();
  UmUserRow row;
  if (UmFindUserByNumber(*store_, number, row) != UmFound::kYes) return std::string();
  return row.alias;
}

std::optional<UmProgramCollection> UserManagement::GetUserPrograms(int16_t number) {
  if (!Ready()) return std::nullopt;
  auto rows = UmListPrograms(*store_, number);
  if (!rows) return std::nullopt;
  return UmMakeCollection(store_, *rows, number);
}

UmProgram UserManagement::GetUnknownProgram(const std::string& program_key,
                                            int16_t user_number) {
  // A 0 number stays 0 when nobody is logged in.
  if (user_number == 0 && current_) user_number = current_->Number();
  UmProgramRow row;
  // Not initialized, unknown or unreadable programs all give a row holding only the key, so this
  // member always returns an object.
  if (!Ready() || UmFindProgram(*store_, program_key, row) != UmFound::kYes) {
    row = UmProgramRow();
    row.key = program_key;
  }
  return UmProgram(store_, row, user_number);
}

int32_t UserManagement::GetUserBrightness(const std::string& user_name) {
  if (!Ready()) return -10000;
  UmUserRow row;
  switch (UmFindUserByName(*store_, user_name, row)) {
    case UmFound::kYes: return row.brightness;
    // -9999 marks an unknown user, -10000 a failed read or an unopened store, so both stay apart
    // from any stored setting.
    case UmFound::kNo: return -9999;
    case UmFound::kFailed: break;
  }
  return -10000;
}

std::optional<std::vector<UmUser>> UserManagement::GetAllUsers(int /*kind*/) {
  if (!Ready()) return std::nullopt;
  auto rows = UmListUsers(*store_);
  if (!rows) return std::nullopt;
  std::vector<UmUser> out;
  for (const UmUserRow& r : *rows) out.emplace_back(store_, r);
  return out;
}

bool UserManagement::ReleaseLockFiles(const std::string& program_key) {
  if (!Ready()) return false;
  std::string error;
  // True when RemoveStale succeeds; otherwise Refuse stores its error text and yields false.
  return locks_.RemoveStale(program_key, &error) || Refuse(error);
}

bool UserManagement::LockFileExists(const std::string& file_name) {
  if (!Ready()) return false;
  if (!UmProgramLocks::ValidFileName(file_name))
    return Refuse("Nome di file di blocco non valido: " + file_name);
  return locks_.Exists(file_name);
}

std::string UserManagement::GetLockUserName(const std::string& file_name) {
  if (!Ready()) return std::string();
  std::string error;
  std::string name = locks_.UserNameOf(file_name, &error);
  // An empty error means success, and then LastError is left untouched.
  if (!error.empty()) store_->SetError(error);
  return name;
}

bool UserManagement::StartProgram(const UmUser& user, const std::string& program_key,
                                  uint32_t pid, bool& error_flag) {
  // Starts true so every hard failure reports an error; only the rights and exclusive-lock
  // refusals below clear it.
  error_flag = true;
  if (!Ready()) return false;
  if (pid == 0) return Refuse("StartProgram: ProcessId = 0");
  UmUserRow row;
  UmFound f = UmFindUserByNumber(*store_, user.Number(), row);
  if (f == UmFound::kFailed) return false;
  // A user object of a removed user whose number was given again is not that user.
  if (f == UmFound::kNo || row.id != user.Id())
    return Refuse("Utente " + std::to_string(user.Number()) + " non trovato");
  UmProgramRow program;
  if (UmFindProgram(*store_, program_key, program) != UmFound::kYes) return false;
  const std::string key = UmKey(program.ProgramKey());
  // Administrators skip the rights check.
  if (!row.administrator) {
    UmStatement q(*store_, "SELECT 1 FROM rights WHERE user_number = ? AND program_key = ?");
    q.Bind(1, static_cast<int64_t>(row.number)).Bind(2, key);
    // A row means the right exists.
    bool granted = q.Step();
    if (q.failed()) return false;
    if (!granted) {
      error_flag = false;
      return Refuse("l 'utente " + row.name + " non \xE8 abilitato ad utilizzare il programma " +
                    program.ProgramKey() + ".\r\n(Gestione Utenti - Sezione Programmi)");
    }
  }
  const std::string machine = UmMachineName();
  {
    UmTransaction tx(*store_);
    if (!tx.ok()) return false;
    auto runs = UmListRuns(*store_, key);
    if (!runs) return false;
    for (const UmRunRow& r : *runs) {
      // Only runs that UmRunAlive judges dead are purged; live ones, ours included, stay.
      if (UmRunAlive(r.machine, r.pid)) continue;
      UmStatement d(*store_, "DELETE FROM runs WHERE program_key = ? AND machine = ? AND pid = ?");
      if (!d.Bind(1, key).Bind(2, r.machine).Bind(3, static_cast<int64_t>(r.pid)).Run())
        return false;
    }
    // OR REPLACE lets a repeated registration overwrite its row on a constraint conflict instead
    // of failing.
    UmStatement ins(*store_,
                    "INSERT OR REPLACE INTO runs(program_key, machine, pid, user_number, host, "
                    "started) VALUES (?, ?, ?, ?, ?, ?)");
    ins.Bind(1, key).Bind(2, machine).Bind(3, static_cast<int64_t>(pid));
    ins.Bind(4, static_cast<int64_t>(row.number)).Bind(5, SystemRoot()).Bind(6, UmClockSeconds());
    if (!ins.Run() || !tx.Commit()) return false;
  }
  // Kept in memory so EndProgram deletes exactly the pids this object registered.
  registrations_.push_back({key, row.number, pid});
  // Registered first, checked second: a LockProgram of another process either
  // sees this registration or holds the file by now, so one of the two gives way.
  const std::string lck = program.ProgramKey() + ".lck";
  // A lock held by this object does not refuse its own run; a lock of another process makes the
  // registration get undone through EndProgram and gives a plain warning.
  if (locks_.HeldFile(key).empty() && locks_.Exists(lck)) {
    std::string holder = GetLockUserName(lck);
    EndProgram(user, program_key);
    error_flag = false;
    return Refuse("E' in corso un'operazione esclusiva sugli archivi dall'utente: " + holder);
  }
  run_user_ = UmUser(store_, row);
  return true;
}

bool UserManagement::EndProgram(const UmUser& user, const std::string& program_key) {
  if (!Ready()) return false;
  const std::string key = UmKey(program_key);
  std::vector<uint32_t> pids;
  // Matches compare the UmKey form, the same one StartProgram stored.
  for (const Registration& r : registrations_)
    if (r.program_key == key && r.user_number == user.Number()) pids.push_back(r.pid);
  if (pids.empty()) pids.push_back(ProcessId());
  // Only rows of this machine are deleted; registrations of other machines are never touched here.
  const std::string machine = UmMachineName();
  int removed = 0;
  for (uint32_t pid : pids) {
    UmStatement d(*store_,
                  "DELETE FROM runs WHERE program_key = ? AND machine = ? AND pid = ? "
                  "AND user_number = ? RETURNING pid");
    d.Bind(1, key).Bind(2, machine).Bind(3, static_cast<int64_t>(pid));
    d.Bind(4, static_cast<int64_t>(user.Number()));
    while (d.Step()) ++removed;
    if (d.failed()) return false;
  }
  // All matching in-memory registrations go, even those whose row was already gone.
  registrations_.erase(std::remove_if(registrations_.begin(), registrations_.end(),
                                      [&](const Registration& r) {
                                        return r.program_key == key &&
                                               r.user_number == user.Number();
                                      }),
                       registrations_.end());
  if (removed == 0)
    return Refuse("Nessuna esecuzione di " + program_key + " registrata per l'utente " +
                  user.name());
  return true;
}

std::string UserManagement::LockContents() const {
  // The logged-in user comes first, else the user of the last StartProgram; with neither the file
  // says UserID=0 and an empty UserName. Example:
  // "[Lock]\r\nUserID=12\r\nUserName=OPERATORE5\r\nProcessId=4321\r\n".
  const std::optional<UmUser>& u = current_ ? current_ : run_user_;
  std::string text = "[Lock]\r\nUserID=";
  text += std::to_string(u ? u->Id() : 0);
  text += "\r\nUserName=" + (u ? u->name() : std::string());
  text += "\r\nProcessId=" + std::to_string(ProcessId()) + "\r\n";
  return text;
}

std::optional<std::string> UserManagement::OtherRunsAlive(const std::string& program_key) {
  // Makes no Ready check; its caller LockProgram has already made one.
  auto runs = UmListRuns(*store_, program_key);
  if (!runs) return std::nullopt;
  const std::string self = UmMachineName();
  std::string names;
  for (const UmRunRow& r : *runs) {
    // A run is ours when it is on this machine and belongs to this process or to a pid this object
    // registered.
    bool ours = r.machine == self &&
                (r.pid == ProcessId() ||
                 std::any_of(registrations_.begin(), registrations_.end(),
                             [&](const Registration& g) { return g.pid == r.pid; }));
    if (ours || !UmRunAlive(r.machine, r.pid)) continue;
    // Each user name is listed once: runs by A, B and A give "A, B".
    if (names.find(r.user_name) == std::string::npos) names += (names.empty() ? "" : ", ") + r.user_name;
  }
  return names;
}

bool UserManagement::LockProgram(const std::string& program_key, int32_t /*program_id*/,
                                 const std::string& file_name) {
  if (!Ready()) return false;
  // Already held by this object under the same name, compared through UmKey: true without checking
  // the runs again.
  if (UmKey(locks_.HeldFile(program_key)) == UmKey(file_name)) return true;
  std::string error;
  // The file is held before the runs are checked; StartProgram registers before it checks the
  // file, so a concurrent start and lock cannot both succeed.
  switch (locks_.Hold(program_key, file_name, LockContents(), &error)) {
    case LockFileResult::kError: return Refuse(error);
    case LockFileResult::kBusy:
      return Refuse("Funzione non attivabile. Ci sono altri utenti! (" +
                    GetLockUserName(file_name) + ")");
    case LockFileResult::kHeld: break;
  }
  std::optional<std::string> others = OtherRunsAlive(program_key);
  if (!others || !others->empty()) {
    // On a read failure the store's message is copied before the release, then set again as the
    // reason.
    std::string keep = others ? std::string() : store_->LastError();
    locks_.Release(program_key);
    return Refuse(others ? "Funzione non attivabile. Ci sono altri utenti! (" + *others + ")"
                         : keep);
  }
  return true;
}

bool UserManagement::UnlockProgram(const std::string& program_key) {
  // Makes no Ready check, so it works even before Initialize.
  if (locks_.Release(program_key)) return true;
  return Refuse("Impossibile eliminare il file di blocco di " + program_key);
}

bool UserManagement::LockOpExclusive(const std::string& key_ws) {
  if (!Ready()) return false;
  std::string error;
  // Same file lock as LockProgram, keyed by key_ws, with no check of registered runs.
  switch (locks_.Hold(key_ws, key_ws + ".lck", LockContents(), &error)) {
    case LockFileResult::kHeld: return true;
    case LockFileResult::kBusy:
      return Refuse("Funzione non attivabile. Ci sono altri utenti! (" +
                    GetLockUserName(key_ws + ".lck") + ")");
    case LockFileResult::kError: break;
  }
  return Refuse(error);
}

// Hold was keyed by key_ws, so the release uses the same key.
bool UserManagement::UnLockOpExclusive(const std::string& key_ws) { return UnlockProgram(key_ws); }

}  // namespace qorvan::platform
