// SQLite connection, schema and statement helpers of user management (see
// um_store.h).
#include "platform/usermgmt/um_store.h"

#include <sqlite3.h>

#include "platform/fs.h"
#include "platform/sysroot.h"
#include "platform/system.h"
#include "platform/usermgmt/um_password.h"

namespace qorvan::platform {
namespace {

constexpr int kBusyTimeoutMs = 10000;
constexpr const char* kSchemaVersion = "1";

// Numbers are 16-bit user numbers; ids never come back after a removal
// (AUTOINCREMENT), so a lock file naming an old id never matches a new user.
// Names and keys are kept as given and, for lookups ignoring case, upper-cased
// by the code page (`name_key`, `program_key`).
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS settings(
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  number INTEGER NOT NULL UNIQUE CHECK(number BETWEEN 1 AND 32767),
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  alias TEXT NOT NULL DEFAULT '',
  administrator INTEGER NOT NULL DEFAULT 0,
  password_hash TEXT NOT NULL,
  temporary INTEGER NOT NULL DEFAULT 0,
  brightness INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS programs(
  program_key TEXT PRIMARY KEY,
  key TEXT NOT NULL,
  year TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL DEFAULT '',
  id INTEGER NOT NULL UNIQUE,
  icon16x16 TEXT NOT NULL DEFAULT '',
  drive TEXT NOT NULL DEFAULT '',
  archive_drive TEXT NOT NULL DEFAULT '',
  complete_path TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS rights(
  user_number INTEGER NOT NULL REFERENCES users(number) ON DELETE CASCADE,
  program_key TEXT NOT NULL REFERENCES programs(program_key) ON DELETE CASCADE,
  PRIMARY KEY(user_number, program_key)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS attributes(
  user_number INTEGER NOT NULL REFERENCES users(number) ON DELETE CASCADE,
  program_key TEXT NOT NULL,
  name_key TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY(user_number, program_key, name_key)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS runs(
  program_key TEXT NOT NULL,
  machine TEXT NOT NULL,
  pid INTEGER NOT NULL,
  user_number INTEGER NOT NULL REFERENCES users(number) ON DELETE CASCADE,
  host TEXT NOT NULL,
  started INTEGER NOT NULL,
  PRIMARY KEY(program_key, machine, pid)) WITHOUT ROWID;
CREATE INDEX IF NOT EXISTS runs_user ON runs(user_number);
)sql";

std::string Folder(const std::string& data_folder) {
  std::string f = data_folder;
  while (!f.empty() && (f.back() == '\\' || f.back() == '/')) f.pop_back();
  return f;
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Worked case 1970-01-01: y becomes 1969, era 4, yoe 369, doy (153*10+2)/5 = 306, doe
  // 134685+92-3+306 = 135080. 4*146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::string UmDatabasePath(const std::string& data_folder) {
  return Folder(data_folder) + "\\Utenti\\utenti.db";
}

std::string UmLockFolder(const std::string& data_folder) {
  return Folder(data_folder) + "\\Utenti\\Lock";
}

int64_t UmClockSeconds() {
  DateTime t = Now();
  // Uses the calendar fields of Now() as they stand; 1970-01-02 00:00:10 gives 86400 + 10 = 86410.
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
         t.second;
}

UmStore::~UmStore() { Close(); }

void UmStore::Close() {
  // sqlite3_close_v2 defers the real close until statements still open are finalized, so Close may
  // run while a UmStatement lives.
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  // data_folder_ is cleared with the handle and set again only by a successful Open.
  data_folder_.clear();
}

bool UmStore::Fail(const std::string& what) {
  last_error_ = what + ": " + (db_ ? sqlite3_errmsg(db_) : "database non aperto");
  return false;
}

bool UmStore::Exec(const char* sql) {
  if (!db_) return Fail("SQL");
  char* msg = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
  last_error_ = std::string("SQL: ") + (msg ? msg : "errore");
  sqlite3_free(msg);
  return false;
}

bool UmStore::Open(const std::string& data_folder, const std::string& access_code,
                   bool create) {
  // Any earlier connection is dropped first, so a failed Open always leaves the store closed.
  Close();
  last_error_.clear();
  if (access_code.empty()) {
    last_error_ = "Codice di accesso mancante";
    return false;
  }
  std::string win = UmDatabasePath(data_folder);
  // Without create, the existence check lets the error name the missing file instead of giving a
  // SQLite message.
  if (create) {
    if (!MakeDirs(Folder(data_folder) + "\\Utenti") || !MakeDirs(UmLockFolder(data_folder))) {
      last_error_ = "Impossibile creare la cartella " + Folder(data_folder) + "\\Utenti";
      return false;
    }
  } else if (!PathExists(win)) {
    last_error_ = "Archivio utenti non trovato: " + win;
    return false;
  }
  int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  // A failed open can still set db_, so Fail reads SQLite's message before Close releases the
  // handle.
  if (sqlite3_open_v2(HostPath(win).c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    Fail("Apertura di " + win);
    Close();
    return false;
  }
  // Waits up to 10 s on a database locked by another process before a statement reports busy.
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  // WAL lets readers go on while one process writes; the mode is kept in the
  // file, so asking again on an existing database changes nothing.
  if (!Exec("PRAGMA foreign_keys=ON; PRAGMA synchronous=NORMAL") ||
      (create && !Exec("PRAGMA journal_mode=WAL")) || !CheckAccessCode(access_code, create)) {
    // The message is copied before Close and restored after it, so the reason survives the
    // cleanup.
    std::string e = last_error_;
    Close();
    last_error_ = e;
    return false;
  }
  data_folder_ = Folder(data_folder);
  return true;
}

bool UmStore::CheckAccessCode(const std::string& access_code, bool create) {
  // Schema creation, the settings read and the first insert share one IMMEDIATE transaction, so
  // two processes creating the same database cannot both find it empty. Each early return rolls
  // back in tx's destructor, which keeps last_error_.
  UmTransaction tx(*this);
  if (!tx.ok()) return false;
  if (create && !Exec(kSchema)) return false;
  std::string version, stored;
  {
    // Each row goes to version or stored by its name; a missing row leaves that string empty.
    UmStatement q(*this, "SELECT name, value FROM settings WHERE name IN ('schema_version', 'access_code')");
    while (q.Step()) (q.Text(0) == "schema_version" ? version : stored) = q.Text(1);
    if (q.failed()) return false;
  }
  // An empty version with create set marks a new database, so the code is hashed and stored.
  // Opening an existing database with create set skips this and checks the stored hash instead.
  if (create && version.empty()) {
    stored = HashPassword(access_code);
    if (stored.empty()) {
      last_error_ = "Impossibile cifrare il codice di accesso";
      return false;
    }
    UmStatement ins(*this, "INSERT INTO settings(name, value) VALUES ('schema_version', ?), ('access_code', ?)");
    if (!ins.Bind(1, std::string(kSchemaVersion)).Bind(2, stored).Run()) return false;
    version = kSchemaVersion;
  }
  // Without create, an empty version fails here, as for a file whose settings hold no
  // schema_version.
  if (version != kSchemaVersion) {
    last_error_ = "Versione dell'archivio utenti non riconosciuta (" + version + ")";
    return false;
  }
  // An empty hash or one without a leading $ makes CheckPassword false, so it reads as a wrong
  // code.
  if (!CheckPassword(access_code, stored)) {
    last_error_ = "Codice di accesso non valido";
    return false;
  }
  return tx.Commit();
}

UmStatement::UmStatement(UmStore& store, const char* sql) : store_(store) {
  // A failed prepare leaves stmt_ null and failed_ set, so Bind does nothing and Step and Run
  // report failure.
  if (!store.Handle() ||
      sqlite3_prepare_v2(store.Handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
    store.Fail("SQL");
    stmt_ = nullptr;
    failed_ = true;
  }
}

UmStatement::~UmStatement() { sqlite3_finalize(stmt_); }

UmStatement& UmStatement::Bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so temporaries such as UmKey(name) may end after
  // the call. The explicit length binds embedded NUL bytes too.
  if (stmt_ && sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT) != SQLITE_OK) {
    store_.Fail("SQL bind");
    failed_ = true;
  }
  return *this;
}

UmStatement& UmStatement::Bind(int index, int64_t value) {
  if (stmt_ && sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) {
    store_.Fail("SQL bind");
    failed_ = true;
  }
  return *this;
}

bool UmStatement::Step() {
  // Once failed_ is set, by a bind as well, the statement is never stepped again.
  if (!stmt_ || failed_) return false;
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  // SQLITE_DONE ends the rows without error; any other code is a failure recorded in the store.
  if (rc != SQLITE_DONE) {
    store_.Fail("SQL");
    failed_ = true;
  }
  return false;
}

bool UmStatement::Run() {
  while (Step()) {
  }
  return !failed_;
}

void UmStatement::Reset() {
  if (stmt_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // After a reset the statement may be bound and stepped again; only a statement that never
  // prepared stays failed.
  failed_ = stmt_ == nullptr;
}

std::string UmStatement::Text(int column) const {
  // The text is fetched before its byte count so the count is that of the text form; a NULL column
  // gives an empty string.
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

int64_t UmStatement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

bool UmStatement::IsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

UmTransaction::UmTransaction(UmStore& store) : store_(store) {
  // IMMEDIATE takes the write lock at once, waiting up to the busy timeout, so writes inside the
  // transaction need not upgrade a read lock later.
  ok_ = store.Exec("BEGIN IMMEDIATE");
}

UmTransaction::~UmTransaction() {
  // Only a transaction that began and was not committed is rolled back.
  if (ok_ && !done_) {
    std::string keep = store_.LastError();  // a rollback keeps the reason it happened
    store_.Exec("ROLLBACK");
    store_.SetError(keep);
  }
}

bool UmTransaction::Commit() {
  if (!ok_ || done_) return false;
  // A failed COMMIT leaves done_ false, so the destructor still rolls back.
  done_ = store_.Exec("COMMIT");
  return done_;
}

}  // namespace qorvan::platform
