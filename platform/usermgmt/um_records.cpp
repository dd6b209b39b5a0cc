// Queries of the user-management database (see um_records.h).
#include "platform/usermgmt/um_records.h"

#include <unistd.h>

#include "platform/cp1252.h"
#include "platform/system.h"

namespace qorvan::platform {
namespace {

// Runs each user-management query through UmStatement and turns result rows into UmUserRow,
// UmProgramRow and UmRunRow values. Single-row lookups share FindUser or FindProgram, which tell a
// found row, a missing one (with a message set in the store) and a failed query apart. Lists
// return nullopt once a statement fails, dropping rows already read. Names and keys are matched
// through UmKey against the upper-cased columns. Run registrations from this host are checked by
// process id; registrations from other machines count as alive.
constexpr const char* kUserColumns =
    "SELECT number, id, name, alias, administrator, temporary, brightness, password_hash "
    "FROM users ";
constexpr const char* kProgramColumns =
    "SELECT key, year, name, id, icon16x16, drive, archive_drive, complete_path FROM programs ";

// Indices follow kUserColumns. Column 7, the password hash, is not read here, so a user row never
// carries it.
UmUserRow ReadUser(const UmStatement& q) {
  UmUserRow r;
  // Narrowing to 16 bits holds because the schema's CHECK keeps number within 1..32767.
  r.number = static_cast<int16_t>(q.Int(0));
  r.id = static_cast<int32_t>(q.Int(1));
  r.name = q.Text(2);
  r.alias = q.Text(3);
  r.administrator = q.Int(4) != 0;
  r.temporary = q.Int(5) != 0;
  r.brightness = static_cast<int32_t>(q.Int(6));
  return r;
}

UmProgramRow ReadProgram(const UmStatement& q) {
  UmProgramRow p;
  p.key = q.Text(0);
  p.year = q.Text(1);
  p.name = q.Text(2);
  p.id = static_cast<int32_t>(q.Int(3));
  p.icon16x16 = q.Text(4);
  p.drive = q.Text(5);
  p.archive_drive = q.Text(6);
  p.complete_path = q.Text(7);
  return p;
}

UmFound FindUser(UmStore& store, UmStatement& q, UmUserRow& out, std::string* hash,
                 const std::string& what) {
  if (q.Step()) {
    out = ReadUser(q);
    // The hash is copied only when the caller asks for it, as the name lookup used at login does.
    if (hash) *hash = q.Text(7);
    return UmFound::kYes;
  }
  // No row: failed() tells a query error, whose message the statement already set, from a user
  // that is simply absent.
  if (q.failed()) return UmFound::kFailed;
  store.SetError("Utente " + what + " non trovato");
  return UmFound::kNo;
}

UmFound FindProgram(UmStore& store, UmStatement& q, UmProgramRow& out, const std::string& what) {
  if (q.Step()) {
    out = ReadProgram(q);
    return UmFound::kYes;
  }
  if (q.failed()) return UmFound::kFailed;
  store.SetError("Il programma " + what + " non \xE8 presente nella Gestione Utenti");
  return UmFound::kNo;
}

}  // namespace

std::string UmKey(const std::string& text) { return Upper(text); }

UmFound UmFindUserByNumber(UmStore& store, int number, UmUserRow& out) {
  UmStatement q(store, (std::string(kUserColumns) + "WHERE number = ?").c_str());
  q.Bind(1, static_cast<int64_t>(number));
  return FindUser(store, q, out, nullptr, std::to_string(number));
}

UmFound UmFindUserByName(UmStore& store, const std::string& name, UmUserRow& out,
                         std::string* hash) {
  UmStatement q(store, (std::string(kUserColumns) + "WHERE name_key = ?").c_str());
  // The lookup compares name_key with the UmKey form, so admin finds a user stored as Admin.
  q.Bind(1, UmKey(name));
  return FindUser(store, q, out, hash, name);
}

std::optional<std::vector<UmUserRow>> UmListUsers(UmStore& store) {
  UmStatement q(store, (std::string(kUserColumns) + "ORDER BY number").c_str());
  std::vector<UmUserRow> out;
  while (q.Step()) out.push_back(ReadUser(q));
  if (q.failed()) return std::nullopt;
  return out;
}

UmFound UmFindProgram(UmStore& store, const std::string& program_key, UmProgramRow& out) {
  UmStatement q(store, (std::string(kProgramColumns) + "WHERE program_key = ?").c_str());
  q.Bind(1, UmKey(program_key));
  return FindProgram(store, q, out, program_key);
}

UmFound UmFindProgramById(UmStore& store, int32_t id, UmProgramRow& out) {
  UmStatement q(store, (std::string(kProgramColumns) + "WHERE id = ?").c_str());
  q.Bind(1, static_cast<int64_t>(id));
  return FindProgram(store, q, out, "con Id " + std::to_string(id));
}

std::optional<std::vector<UmProgramRow>> UmListPrograms(UmStore& store, int user_number) {
  // 0 lists every program. Any other number must first resolve to a user: an unknown user or a
  // failed lookup gives nullopt. An administrator also gets every program.
  bool all = user_number == 0;
  if (!all) {
    UmUserRow u;
    if (UmFindUserByNumber(store, user_number, u) != UmFound::kYes) return std::nullopt;
    all = u.administrator;  // an administrator needs no rights
  }
  std::string sql = kProgramColumns;
  if (!all)
    sql += "WHERE program_key IN (SELECT program_key FROM rights WHERE user_number = ?) ";
  sql += "ORDER BY program_key";
  UmStatement q(store, sql.c_str());
  // The placeholder exists only in the filtered query, so nothing is bound when listing all.
  if (!all) q.Bind(1, static_cast<int64_t>(user_number));
  std::vector<UmProgramRow> out;
  while (q.Step()) out.push_back(ReadProgram(q));
  if (q.failed()) return std::nullopt;
  return out;
}

std::optional<std::string> UmGetAttribute(UmStore& store, int user_number,
                                          const std::string& program_key,
                                          const std::string& name, bool* failed) {
  UmStatement q(store,
                "SELECT value FROM attributes WHERE user_number = ? AND program_key = ? "
                "AND name_key = ?");
  // Program key and attribute name are matched upper-cased; the user number is bound as given.
  q.Bind(1, static_cast<int64_t>(user_number)).Bind(2, UmKey(program_key)).Bind(3, UmKey(name));
  std::optional<std::string> v;
  // The primary key allows one row at most, so one Step is enough. A stored empty value comes back
  // as a present empty string, not nullopt.
  if (q.Step()) v = q.Text(0);
  // Without `failed`, a query error and a value never stored both give nullopt.
  if (failed) *failed = q.failed();
  return v;
}

bool UmSetAttribute(UmStore& store, int user_number, const std::string& program_key,
                    const std::string& name, const std::string& value) {
  if (name.empty()) {
    store.SetError("Nome dell'attributo mancante");
    return false;
  }
  // The user must exist: the foreign key refuses an unknown number.
  UmStatement q(store,
                "INSERT INTO attributes(user_number, program_key, name_key, value) "
                "VALUES (?, ?, ?, ?) ON CONFLICT(user_number, program_key, name_key) "
                "DO UPDATE SET value = excluded.value");
  // ON CONFLICT replaces the value of an existing (user, program, name) triple. Name and key are
  // stored upper-cased, so Colore and COLORE are one attribute.
  q.Bind(1, static_cast<int64_t>(user_number))
      .Bind(2, UmKey(program_key))
      .Bind(3, UmKey(name))
      .Bind(4, value);
  // Run steps to completion. It is false when prepare, bind or step failed, including the
  // foreign-key refusal of an unknown user number.
  return q.Run();
}

std::string UmMachineName() {
  char buf[256] = {};
  // One byte is held back and buf starts zeroed, so a name cut at 255 bytes is still terminated.
  // If gethostname fails, localhost is returned.
  if (gethostname(buf, sizeof buf - 1) != 0) return "localhost";
  return buf;
}

bool UmRunAlive(const std::string& machine, uint32_t pid) {
  // The host name is read once, on the first call, and reused for every later comparison.
  static const std::string self = UmMachineName();
  return machine != self || ProcessAlive(pid);
}

std::optional<std::vector<UmRunRow>> UmListRuns(UmStore& store, const std::string& program_key,
                                                int user_number) {
  std::string sql =
      "SELECT r.program_key, r.machine, r.pid, r.user_number, u.name, r.host, r.started "
      "FROM runs r JOIN users u ON u.number = r.user_number WHERE ";
  // A positive user_number selects by user and ignores program_key; otherwise the UmKey form of
  // program_key is matched. The inner JOIN drops registrations whose user row is missing.
  sql += user_number > 0 ? "r.user_number = ?" : "r.program_key = ?";
  sql += " ORDER BY r.started";
  UmStatement q(store, sql.c_str());
  if (user_number > 0)
    q.Bind(1, static_cast<int64_t>(user_number));
  else
    q.Bind(1, UmKey(program_key));
  std::vector<UmRunRow> out;
  while (q.Step()) {
    UmRunRow r;
    r.program_key = q.Text(0);
    r.machine = q.Text(1);
    r.pid = static_cast<uint32_t>(q.Int(2));
    r.user_number = static_cast<int16_t>(q.Int(3));
    r.user_name = q.Text(4);
    r.host = q.Text(5);
    r.started = q.Int(6);
    out.push_back(std::move(r));
  }
  if (q.failed()) return std::nullopt;
  return out;
}

}  // namespace qorvan::platform
