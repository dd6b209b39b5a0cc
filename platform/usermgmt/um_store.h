// The user-management database: one SQLite file, <data folder>\Utenti\utenti.db,
// shared by every process and workstation that uses the same data folder.
// This module owns the connection (busy timeout, WAL, foreign keys), the
// schema, the access-code check and the small statement and transaction
// helpers the other user-management modules build on.  Values always go in as
// bound parameters.
//
// The last failure is kept here as text (LastError), so that the service, the
// user and program objects sharing one connection report into one place.
#pragma once
#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace qorvan::platform {

// Windows paths of the database and of the lock folder of a data folder
// ("D:\MERA-STD" -> "D:\MERA-STD\Utenti\utenti.db", "D:\MERA-STD\Utenti\Lock").
std::string UmDatabasePath(const std::string& data_folder);
std::string UmLockFolder(const std::string& data_folder);

// Seconds of the system clock (platform::Now, so tests can move it).
int64_t UmClockSeconds();

class UmStore {
 public:
  UmStore() = default;
  ~UmStore();
  UmStore(const UmStore&) = delete;
  UmStore& operator=(const UmStore&) = delete;

  // Opens the database of `data_folder` and checks `access_code` against the
  // one stored at creation.  With `create` a missing database (and its
  // folders) is made first, with the schema and `access_code`; an existing one
  // is kept as it is (its schema completed).  False + LastError when the file
  // is missing (without `create`), unreadable, of another schema version, or
  // the code differs; the store is closed then.
  bool Open(const std::string& data_folder, const std::string& access_code, bool create);
  void Close();
  bool IsOpen() const { return db_ != nullptr; }
  const std::string& DataFolder() const { return data_folder_; }

  // Runs SQL without parameters (schema, pragmas); false + LastError.
  bool Exec(const char* sql);

  sqlite3* Handle() const { return db_; }
  const std::string& LastError() const { return last_error_; }
  void SetError(const std::string& text) { last_error_ = text; }
  // Sets LastError to `what` + ": " + SQLite's message; returns false.
  bool Fail(const std::string& what);

 private:
  bool CheckAccessCode(const std::string& access_code, bool create);

  sqlite3* db_ = nullptr;
  std::string data_folder_;
  std::string last_error_;
};

// One prepared statement.  Failures (prepare, step) are recorded in the
// store's LastError; ok() tells whether the statement was prepared.
class UmStatement {
 public:
  UmStatement(UmStore& store, const char* sql);
  ~UmStatement();
  UmStatement(const UmStatement&) = delete;
  UmStatement& operator=(const UmStatement&) = delete;

  bool ok() const { return stmt_ != nullptr; }
  // Parameters are 1-based, in the order of the '?' marks.
  UmStatement& Bind(int index, const std::string& text);
  UmStatement& Bind(int index, int64_t value);
  // Next row: true with a row; false at the end or on failure (failed() tells).
  bool Step();
  // Runs to the end; true when it finished without failure.
  bool Run();
  bool failed() const { return failed_; }
  void Reset();

  std::string Text(int column) const;
  int64_t Int(int column) const;
  bool IsNull(int column) const;

 private:
  UmStore& store_;
  sqlite3_stmt* stmt_ = nullptr;
  bool failed_ = false;
};

// BEGIN IMMEDIATE ... COMMIT; rolled back by the destructor unless committed.
// IMMEDIATE takes the write lock at once (waiting through the busy timeout),
// so a read-then-write never fails half-way on a snapshot another writer moved.
class UmTransaction {
 public:
  explicit UmTransaction(UmStore& store);
  ~UmTransaction();
  UmTransaction(const UmTransaction&) = delete;
  UmTransaction& operator=(const UmTransaction&) = delete;
  bool ok() const { return ok_; }
  bool Commit();

 private:
  UmStore& store_;
  bool ok_ = false;
  bool done_ = false;
};

}  // namespace qorvan::platform
