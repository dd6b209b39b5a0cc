// Administration calls of user management (see um_admin.h).
#include "platform/usermgmt/um_admin.h"

#include "platform/cp1252.h"
#include "platform/usermgmt/um_password.h"
#include "platform/usermgmt/um_store.h"

namespace qorvan::platform {
namespace {

// Prefix test after Upper: rfind at position 0 matches only at the start, so "temp#1" is reserved
// but "MyTemp#" is not.
bool ReservedName(const std::string& name) { return Upper(name).rfind("TEMP#", 0) == 0; }

}  // namespace

// Every call goes through the owned store; the out-of-line destructor lets the header leave
// UmStore incomplete.
UserManagementAdmin::UserManagementAdmin() : store_(std::make_unique<UmStore>()) {}
UserManagementAdmin::~UserManagementAdmin() = default;

// Errors of every kind, including those set by Refuse, live in the store, so the latest failure is
// read from there.
const std::string& UserManagementAdmin::LastError() const { return store_->LastError(); }

// Every administration call checks this first; Create or Open must have succeeded before.
bool UserManagementAdmin::Ready() {
  if (store_->IsOpen()) return true;
  return Refuse("Gestione utenti non aperta");
}

bool UserManagementAdmin::Refuse(const std::string& text) {
  store_->SetError(text);
  return false;
}

bool UserManagementAdmin::Create(const std::string& data_folder, const std::string& access_code,
                                 const std::string& admin_name,
                                 const std::string& admin_password) {
  // The third argument true lets Open make a missing database.
  if (!store_->Open(data_folder, access_code, true)) return false;
  UmUserSpec admin;
  admin.name = admin_name;
  admin.password = admin_password;
  admin.administrator = true;
  // AddUser keeps an existing user of this name, so rerunning an installation leaves its password
  // and flags as they are.
  return AddUser(admin);
}

bool UserManagementAdmin::Open(const std::string& data_folder, const std::string& access_code) {
  return store_->Open(data_folder, access_code, false);
}

bool UserManagementAdmin::AddUser(const UmUserSpec& spec, int16_t* number) {
  if (!Ready()) return false;
  if (spec.name.empty() || spec.name.size() > 50) return Refuse("Nome utente non valido");
  if (ReservedName(spec.name)) return Refuse("Nome utente riservato: " + spec.name);
  // Zero passes here: it asks for the lowest free number below.
  if (spec.number < 0 || spec.number > kMaxUserNumber)
    return Refuse("Numero utente fuori dai limiti (1-" + std::to_string(kMaxUserNumber) + ")");
  // Hashing takes a while: done before the write lock is taken.
  std::string hash = spec.password.empty() ? std::string() : HashPassword(spec.password);
  UmTransaction tx(*store_);
  if (!tx.ok()) return false;
  UmUserRow existing;
  // The name is looked up before the empty-password check, so repeating AddUser without a password
  // still answers true for an existing user.
  UmFound f = UmFindUserByName(*store_, spec.name, existing);
  if (f == UmFound::kFailed) return false;
  if (f == UmFound::kYes) {
    if (spec.number != 0 && spec.number != existing.number)
      return Refuse("L'utente " + spec.name + " esiste con il numero " +
                    std::to_string(existing.number));
    if (number) *number = existing.number;
    return true;
  }
  if (spec.password.empty()) return Refuse("Password vuota per l'utente " + spec.name);
  int64_t n = spec.number;
  if (n == 0) {
    // Lowest free number: 1, else the first number after a taken one that is free.
    UmStatement q(*store_,
                  "SELECT CASE WHEN NOT EXISTS (SELECT 1 FROM users WHERE number = 1) THEN 1 "
                  "ELSE (SELECT MIN(u.number) + 1 FROM users u WHERE u.number < ? AND NOT "
                  "EXISTS (SELECT 1 FROM users v WHERE v.number = u.number + 1)) END");
    // Example: with 1, 2 and 4 taken, 1 is not free, the numbers whose successor is free are 2 and
    // 4, MIN gives 2, answer 3. When no number below the bound has a free successor, MIN is NULL
    // and n stays 0.
    q.Bind(1, static_cast<int64_t>(kMaxUserNumber));
    n = q.Step() && !q.IsNull(0) ? q.Int(0) : 0;
    if (q.failed()) return false;
    // An n of 0 here means no free number was found.
    if (n < 1 || n > kMaxUserNumber) return Refuse("Nessun numero utente libero");
  } else {
    UmUserRow taken;
    UmFound t = UmFindUserByNumber(*store_, n, taken);
    if (t == UmFound::kFailed) return false;
    if (t == UmFound::kYes)
      return Refuse("Il numero " + std::to_string(n) + " appartiene all'utente " + taken.name);
  }
  // The password is known not to be empty by now, so an empty hash means hashing itself failed.
  if (hash.empty()) return Refuse("Impossibile cifrare la password");
  // temporary is written as 0: users added here are never temporary.
  UmStatement ins(*store_,
                  "INSERT INTO users(number, name, name_key, alias, administrator, "
                  "password_hash, temporary, created) VALUES (?, ?, ?, ?, ?, ?, 0, ?)");
  ins.Bind(1, n).Bind(2, spec.name).Bind(3, UmKey(spec.name)).Bind(4, spec.alias);
  ins.Bind(5, static_cast<int64_t>(spec.administrator ? 1 : 0)).Bind(6, hash);
  ins.Bind(7, UmClockSeconds());
  // Returning before Commit leaves the transaction uncommitted.
  if (!ins.Run() || !tx.Commit()) return false;
  if (number) *number = static_cast<int16_t>(n);
  // Clears an error text left by earlier calls, so LastError is empty after success.
  store_->SetError("");
  return true;
}

bool UserManagementAdmin::UpdateUser(const UmUserSpec& spec) {
  if (!Ready()) return false;
  UmTransaction tx(*store_);
  if (!tx.ok()) return false;
  UmUserRow row;
  // An unknown number answers false.
  if (UmFindUserByNumber(*store_, spec.number, row) != UmFound::kYes) return false;
  UmStatement up(*store_, "UPDATE users SET alias = ?, administrator = ? WHERE number = ?");
  up.Bind(1, spec.alias).Bind(2, static_cast<int64_t>(spec.administrator ? 1 : 0));
  up.Bind(3, static_cast<int64_t>(spec.number));
  if (!up.Run()) return false;
  // An empty password keeps the stored hash; the name is never changed here.
  if (!spec.password.empty()) {
    std::string hash = HashPassword(spec.password);
    if (hash.empty()) return Refuse("Impossibile cifrare la password");
    UmStatement pw(*store_, "UPDATE users SET password_hash = ? WHERE number = ?");
    if (!pw.Bind(1, hash).Bind(2, static_cast<int64_t>(spec.number)).Run()) return false;
  }
  return tx.Commit();
}

bool UserManagementAdmin::RemoveUser(int16_t number) {
  if (!Ready()) return false;
  UmTransaction tx(*store_);
  if (!tx.ok()) return false;
  UmUserRow row;
  if (UmFindUserByNumber(*store_, number, row) != UmFound::kYes) return false;
  // The count includes this user, so a count of 1 means it is the last administrator.
  if (row.administrator) {
    UmStatement q(*store_, "SELECT COUNT(*) FROM users WHERE administrator <> 0");
    int64_t admins = q.Step() ? q.Int(0) : 0;
    if (q.failed()) return false;
    if (admins <= 1) return Refuse("L'ultimo amministratore non pu\xF2 essere eliminato");
  }
  // Rights, attributes and registrations go with the user (foreign keys).
  UmStatement d(*store_, "DELETE FROM users WHERE number = ?");
  return d.Bind(1, static_cast<int64_t>(number)).Run() && tx.Commit();
}

std::optional<std::vector<UmUserInfo>> UserManagementAdmin::ListUsers() {
  if (!Ready()) return std::nullopt;
  auto users = UmListUsers(*store_);
  if (!users) return std::nullopt;
  std::vector<UmUserInfo> out;
  // One statement, prepared once and then reset and rebound for each user.
  UmStatement q(*store_, "SELECT program_key FROM rights WHERE user_number = ? ORDER BY 1");
  for (UmUserRow& u : *users) {
    UmUserInfo info;
    q.Reset();
    q.Bind(1, static_cast<int64_t>(u.number));
    while (q.Step()) info.programs.push_back(q.Text(0));
    // A failure for any user discards the whole list.
    if (q.failed()) return std::nullopt;
    info.user = std::move(u);
    out.push_back(std::move(info));
  }
  return out;
}

bool UserManagementAdmin::AddProgram(const UmProgramRow& p) {
  if (!Ready()) return false;
  if (p.key.empty()) return Refuse("Codice del programma mancante");
  UmStatement up(*store_,
                 "INSERT INTO programs(program_key, key, year, name, id, icon16x16, drive, "
                 "archive_drive, complete_path) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                 "ON CONFLICT(program_key) DO UPDATE SET key = excluded.key, "
                 "year = excluded.year, name = excluded.name, id = excluded.id, "
                 "icon16x16 = excluded.icon16x16, drive = excluded.drive, "
                 "archive_drive = excluded.archive_drive, complete_path = excluded.complete_path");
  // The conflict key is UmKey of ProgramKey(), so a second call for the same key and year updates
  // the row in place instead of adding one.
  up.Bind(1, UmKey(p.ProgramKey())).Bind(2, p.key).Bind(3, p.year).Bind(4, p.name);
  up.Bind(5, static_cast<int64_t>(p.id)).Bind(6, p.icon16x16).Bind(7, p.drive);
  up.Bind(8, p.archive_drive).Bind(9, p.complete_path);
  return up.Run();
}

std::optional<std::vector<UmProgramRow>> UserManagementAdmin::ListPrograms() {
  if (!Ready()) return std::nullopt;
  return UmListPrograms(*store_, 0);
}

bool UserManagementAdmin::GrantProgram(int16_t number, const std::string& program_key) {
  if (!Ready()) return false;
  // OR IGNORE turns a repeated grant into a success that changes nothing.
  UmStatement q(*store_, "INSERT OR IGNORE INTO rights(user_number, program_key) VALUES (?, ?)");
  return q.Bind(1, static_cast<int64_t>(number)).Bind(2, UmKey(program_key)).Run();
}

bool UserManagementAdmin::RevokeProgram(int16_t number, const std::string& program_key) {
  if (!Ready()) return false;
  // Deleting a right the user does not have still succeeds.
  UmStatement q(*store_, "DELETE FROM rights WHERE user_number = ? AND program_key = ?");
  return q.Bind(1, static_cast<int64_t>(number)).Bind(2, UmKey(program_key)).Run();
}

bool UserManagementAdmin::SetAttribute(int16_t number, const std::string& program_key,
                                       const std::string& name, const std::string& value) {
  if (!Ready()) return false;
  return UmSetAttribute(*store_, number, program_key, name, value);
}

}  // namespace qorvan::platform
