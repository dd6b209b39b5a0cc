// SQLite backend of the record store (see the header).
#include "platform/recordstore/sqlite_store.h"

#include <sqlite3.h>

#include <unordered_map>

#include "platform/recordstore/record_locks.h"

namespace qorvan::platform {
namespace {

constexpr int kBusyTimeoutMs = 20000;

SqlCode CodeOf(sqlite3* db, int rc) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return SqlCode::kOk;
  int ext = sqlite3_extended_errcode(db);
  if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY)
    return SqlCode::kDuplicate;
  if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) return SqlCode::kBusy;
  switch (rc & 0xff) {
    case SQLITE_FULL: case SQLITE_IOERR: case SQLITE_READONLY: case SQLITE_CANTOPEN:
    case SQLITE_CORRUPT: case SQLITE_NOTADB:
      return SqlCode::kStorage;
  }
  return SqlCode::kError;
}

class SqliteStatement : public SqlStatement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* st, std::string* error)
      : db_(db), st_(st), error_(error) {}
  ~SqliteStatement() override { sqlite3_finalize(st_); }

  SqlCode Execute(std::span<const SqlArg> args) override {
    sqlite3_reset(st_);
    int n = 1;
    for (const SqlArg& a : args) {
      switch (a.type) {
        case SqlValue::Type::kNull: sqlite3_bind_null(st_, n); break;
        case SqlValue::Type::kInteger: sqlite3_bind_int64(st_, n, a.i); break;
        case SqlValue::Type::kDouble: sqlite3_bind_double(st_, n, a.d); break;
        // Borrowed: the caller keeps the arguments until Reset.
        case SqlValue::Type::kText:
          sqlite3_bind_text(st_, n, a.s.data(), static_cast<int>(a.s.size()), SQLITE_STATIC);
          break;
        case SqlValue::Type::kBlob:
          if (a.s.empty()) sqlite3_bind_zeroblob(st_, n, 0);
          else sqlite3_bind_blob(st_, n, a.s.data(), static_cast<int>(a.s.size()), SQLITE_STATIC);
          break;
      }
      ++n;
    }
    int rc = sqlite3_step(st_);
    pending_ = rc == SQLITE_ROW;
    done_ = rc != SQLITE_ROW;
    SqlCode code = CodeOf(db_, rc);
    if (code != SqlCode::kOk) *error_ = sqlite3_errmsg(db_);
    else changes_ = sqlite3_changes64(db_);
    return code;
  }
  bool Next() override {
    if (pending_) {
      pending_ = false;
      return true;
    }
    if (done_) return false;
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    done_ = true;
    return false;
  }
  bool IsNull(int c) override { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
  int64_t Int(int c) override { return sqlite3_column_int64(st_, c); }
  double Double(int c) override { return sqlite3_column_double(st_, c); }
  std::string_view Bytes(int c) override {
    const void* p = sqlite3_column_blob(st_, c);
    int n = sqlite3_column_bytes(st_, c);
    return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n))
             : std::string_view();
  }
  int ColumnCount() override { return sqlite3_column_count(st_); }
  std::string ColumnName(int c) override {
    const char* name = sqlite3_column_name(st_, c);
    return name ? name : "";
  }
  SqlValue::Type ValueType(int c) override {
    switch (sqlite3_column_type(st_, c)) {
      case SQLITE_NULL: return SqlValue::Type::kNull;
      case SQLITE_INTEGER: return SqlValue::Type::kInteger;
      case SQLITE_FLOAT: return SqlValue::Type::kDouble;
      case SQLITE_BLOB: return SqlValue::Type::kBlob;
      default: return SqlValue::Type::kText;
    }
  }
  int64_t Changes() override { return changes_; }
  void Reset() override {
    sqlite3_reset(st_);
    pending_ = false;
    done_ = true;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_;
  std::string* error_;
  bool pending_ = false, done_ = true;
  int64_t changes_ = 0;
};

class SqliteConnection : public SqlConnection {
 public:
  SqliteConnection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~SqliteConnection() override {
    statements_.clear();
    locker_.reset();
    sqlite3_close_v2(db_);
  }

  SqlStatement* Prepare(const std::string& sql, bool /*guarded*/) override {
    // A refused statement in a transaction leaves the transaction usable
    // here: SQLite undoes the statement alone.
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second.get();
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
      sqlite3_finalize(st);
      return nullptr;
    }
    auto& slot = statements_[sql];
    slot = std::make_unique<SqliteStatement>(db_, st, &error_);
    return slot.get();
  }

  SqlCode Exec(const std::string& sql) override {
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &msg);
    SqlCode code = CodeOf(db_, rc);
    if (code != SqlCode::kOk) error_ = msg ? msg : sqlite3_errmsg(db_);
    sqlite3_free(msg);
    return code;
  }
  const std::string& LastError() const override { return error_; }

  SqlCode Begin() override { return Exec("BEGIN IMMEDIATE"); }
  SqlCode Commit() override { return Exec("COMMIT"); }
  SqlCode Rollback() override {
    if (sqlite3_get_autocommit(db_)) return SqlCode::kOk;
    return Exec("ROLLBACK");
  }
  bool InTransaction() const override { return !sqlite3_get_autocommit(db_); }
  bool TransactionExcludesWriters() const override { return true; }  // BEGIN IMMEDIATE
  SqlCode LockSchema() override { return SqlCode::kOk; }  // BEGIN IMMEDIATE already excludes writers
  SqlCode LockNumbering(int) override { return SqlCode::kOk; }  // so does it here

  std::string TableName(const std::string& table) const override { return QuoteIdentifier(table); }
  std::string PosColumn() const override { return "pos INTEGER PRIMARY KEY AUTOINCREMENT"; }
  // RETURNING would make SQLite gather the returned row in a table of its
  // own for every insert; the connection knows the new rowid anyway.
  const char* InsertReturning() const override { return ""; }
  int64_t LastInsertPos() const override { return sqlite3_last_insert_rowid(db_); }
  std::string TypeName(SqlValue::Type t) const override {
    switch (t) {
      case SqlValue::Type::kInteger: return "INTEGER";
      case SqlValue::Type::kDouble: return "REAL";
      case SqlValue::Type::kBlob: return "BLOB";
      default: return "TEXT";
    }
  }
  bool TableExists(const std::string& table) override {
    for (const std::string& t : Tables())
      if (t == table) return true;
    return false;
  }
  std::vector<std::string> TableColumns(const std::string& table) override {
    return Names("SELECT name FROM pragma_table_info(?)", {table});
  }
  std::vector<std::string> Tables() override {
    return Names("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", {});
  }
  RecordLocker& Locker() override { return *locker_; }

  bool Configure(std::string& error) {
    // Pages of 1 KB for a new file (an existing one keeps its own): every
    // record is committed on its own, and a commit logs and checksums each
    // page it touched whole, four or five pages per record.
    if (Exec("PRAGMA page_size=1024") != SqlCode::kOk ||
        Exec("PRAGMA journal_mode=WAL") != SqlCode::kOk ||
        Exec("PRAGMA synchronous=NORMAL") != SqlCode::kOk ||
        Exec("PRAGMA case_sensitive_like=ON") != SqlCode::kOk ||
        // A checkpoint every 10,000 pages (40 MB of log) instead of 1,000: a
        // record per transaction writes the same pages over and over, and
        // each checkpoint costs two syncs.
        Exec("PRAGMA wal_autocheckpoint=10000") != SqlCode::kOk) {
      error = error_;
      return false;
    }
    locker_ = OpenFileRecordLocker(path_ + "-locks", error);
    return locker_ != nullptr;
  }

 private:
  std::vector<std::string> Names(const std::string& sql, const std::vector<std::string>& values) {
    std::vector<std::string> out;
    SqlStatement* st = Prepare(sql, false);
    if (!st) return out;
    std::vector<SqlArg> args;
    for (const std::string& v : values) args.push_back(SqlArg::Text(v));
    if (st->Execute(args) == SqlCode::kOk)
      while (st->Next()) out.emplace_back(st->Bytes(0));
    st->Reset();
    return out;
  }

  sqlite3* db_;
  std::string path_;
  std::string error_;
  std::unordered_map<std::string, std::unique_ptr<SqliteStatement>> statements_;
  std::unique_ptr<RecordLocker> locker_;
};

}  // namespace

std::string QuoteIdentifier(const std::string& name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::unique_ptr<SqlConnection> OpenSqliteStore(const std::string& host_path, std::string& error, bool create) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(host_path.c_str(), &db,
                           SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_extended_result_codes(db, 1);
  // Reading the schema tells a file that is no database, without writing.
  char* msg = nullptr;
  rc = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    error = msg ? msg : sqlite3_errmsg(db);
    sqlite3_free(msg);
    sqlite3_close_v2(db);
    return nullptr;
  }
  return std::make_unique<SqliteConnection>(db, host_path);
}

bool ConfigureSqliteStore(SqlConnection& connection, std::string& error) {
  return static_cast<SqliteConnection&>(connection).Configure(error);
}

}  // namespace qorvan::platform
