// SQLite backend of the record store (see the header).
#include "platform/recordstore/sqlite_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/recordstore/record_locks.h"

namespace qorvan::platform {
namespace {

// ---- A commit's log frames in one write -----------------------------------------------
//
// SQLite writes each frame of the log in two calls, its 24-byte header and
// then the page, one frame after the other; with small pages and a
// transaction per record that is some fifteen write calls a record.  The
// store's files are opened through a VFS that passes everything to the
// default one, except that the frames of a log file wait and go down
// together: a frame header that continues the file's previous write starts
// a run, every write that continues the run joins it, and the run is
// written in one call when the page of the commit frame (its header names
// the database size after the commit) has joined it; the outcome of that
// write is the outcome SQLite gets for the commit frame, so a failed write
// fails the commit as a failed frame would.  Any other call on the file, and
// a run grown past kMaxRunBytes, writes the run first.  So nothing of a
// commit waits once SQLite has written its commit frame, before it tells
// other connections of the commit; a run left waiting all the same is
// written before Commit returns.

constexpr int kFrameHeaderBytes = 24;
// The default VFS writes at most 128 KB in one call (more than any page):
// a run stays well below.
constexpr int kMaxRunBytes = 96 << 10;
constexpr char kVfsName[] = "qorvan-log";

// A log file as SQLite allocates it (plain memory, no constructor): these
// fields, then the default VFS's own file.
struct LogFile {
  sqlite3_file base;         // pMethods = the joining methods
  sqlite3_file* real;        // the default VFS's file, right after this struct
  sqlite3_int64 written_to;  // where the file's last write ended (-1: another call came since)
  sqlite3_int64 run_at;      // where the waiting run begins
  int run_size;              // bytes waiting (0: no run)
  int run_capacity;
  unsigned char* run;
  bool commit_header;        // the run ends with the header of a commit frame
};

sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<LogFile*>(f)->real; }

// Writes the waiting run, if any.
int WriteRun(LogFile* f) {
  if (f->run_size == 0) return SQLITE_OK;
  const int size = f->run_size;
  f->run_size = 0;
  f->commit_header = false;
  const int rc = f->real->pMethods->xWrite(f->real, f->run, size, f->run_at);
  f->written_to = rc == SQLITE_OK ? f->run_at + size : -1;
  return rc;
}

// Writes the waiting run before a call other than a write that continues
// it; later writes then continue nothing.
int Settle(sqlite3_file* file) {
  LogFile* f = reinterpret_cast<LogFile*>(file);
  const int rc = WriteRun(f);
  f->written_to = -1;
  return rc;
}

bool Append(LogFile* f, const void* data, int amount) {
  if (f->run_size + amount > f->run_capacity) {
    const int capacity = std::max(f->run_size + amount, 2 * f->run_capacity);
    unsigned char* grown = static_cast<unsigned char*>(std::realloc(f->run, static_cast<size_t>(capacity)));
    if (!grown) return false;
    f->run = grown;
    f->run_capacity = capacity;
  }
  std::memcpy(f->run + f->run_size, data, static_cast<size_t>(amount));
  f->run_size += amount;
  return true;
}

// Bytes 4 to 7 of a frame header: the database size after the commit, 0
// on frames that do not end a transaction.
bool IsCommitHeader(const void* header) {
  const unsigned char* h = static_cast<const unsigned char*>(header);
  return (h[4] | h[5] | h[6] | h[7]) != 0;
}

int LogClose(sqlite3_file* file) {
  LogFile* f = reinterpret_cast<LogFile*>(file);
  const int rc = Settle(file);
  const int closed = f->real->pMethods->xClose(f->real);
  std::free(f->run);
  f->run = nullptr;
  return rc != SQLITE_OK ? rc : closed;
}

int LogWrite(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
  LogFile* f = reinterpret_cast<LogFile*>(file);
  if (f->run_size > 0 && amount > 0 && offset == f->run_at + f->run_size &&
      f->run_size + amount <= kMaxRunBytes && Append(f, data, amount)) {
    if (amount == kFrameHeaderBytes) {
      f->commit_header = IsCommitHeader(data);
      return SQLITE_OK;
    }
    return f->commit_header ? WriteRun(f) : SQLITE_OK;
  }
  int rc = WriteRun(f);
  if (rc != SQLITE_OK) return rc;
  if (amount == kFrameHeaderBytes && offset == f->written_to && Append(f, data, amount)) {
    f->run_at = offset;
    f->commit_header = IsCommitHeader(data);
    return SQLITE_OK;
  }
  rc = f->real->pMethods->xWrite(f->real, data, amount, offset);
  f->written_to = rc == SQLITE_OK ? offset + amount : -1;
  return rc;
}

// A method of the log file that first lets what the joined write still
// holds go down (Settle), then runs the real file's method; its result, or
// the failure of that write.
template <auto Method>
struct Settled;
template <typename... Args, int (*sqlite3_io_methods::*Method)(sqlite3_file*, Args...)>
struct Settled<Method> {
  static int Run(sqlite3_file* file, Args... args) {
    const int rc = Settle(file);
    return rc != SQLITE_OK ? rc : (Real(file)->pMethods->*Method)(Real(file), args...);
  }
};

int LogSectorSize(sqlite3_file* file) { return Real(file)->pMethods->xSectorSize(Real(file)); }
int LogDeviceCharacteristics(sqlite3_file* file) {
  return Real(file)->pMethods->xDeviceCharacteristics(Real(file));
}
void LogShmBarrier(sqlite3_file* file) {
  Settle(file);
  Real(file)->pMethods->xShmBarrier(Real(file));
}

const sqlite3_io_methods kLogMethods = {
    3,
    LogClose,
    Settled<&sqlite3_io_methods::xRead>::Run,
    LogWrite,
    Settled<&sqlite3_io_methods::xTruncate>::Run,
    Settled<&sqlite3_io_methods::xSync>::Run,
    Settled<&sqlite3_io_methods::xFileSize>::Run,
    Settled<&sqlite3_io_methods::xLock>::Run,
    Settled<&sqlite3_io_methods::xUnlock>::Run,
    Settled<&sqlite3_io_methods::xCheckReservedLock>::Run,
    Settled<&sqlite3_io_methods::xFileControl>::Run,
    LogSectorSize,
    LogDeviceCharacteristics,
    Settled<&sqlite3_io_methods::xShmMap>::Run,
    Settled<&sqlite3_io_methods::xShmLock>::Run,
    LogShmBarrier,
    Settled<&sqlite3_io_methods::xShmUnmap>::Run,
    Settled<&sqlite3_io_methods::xFetch>::Run,
    Settled<&sqlite3_io_methods::xUnfetch>::Run,
};

sqlite3_vfs g_vfs;

int VfsOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  sqlite3_vfs* real_vfs = static_cast<sqlite3_vfs*>(vfs->pAppData);
  // Every file but the log is the default VFS's own, methods and all.
  if (!(flags & SQLITE_OPEN_WAL)) return real_vfs->xOpen(real_vfs, name, file, flags, out_flags);
  LogFile* f = reinterpret_cast<LogFile*>(file);
  f->base.pMethods = nullptr;
  f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + sizeof(LogFile));
  f->real->pMethods = nullptr;
  const int rc = real_vfs->xOpen(real_vfs, name, f->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    if (f->real->pMethods) f->real->pMethods->xClose(f->real);
    return rc;
  }
  // The joining methods stand in only for methods the real file has.
  if (f->real->pMethods->iVersion < kLogMethods.iVersion) {
    f->real->pMethods->xClose(f->real);
    return SQLITE_CANTOPEN;
  }
  f->written_to = -1;
  f->run_at = 0;
  f->run_size = 0;
  f->run_capacity = 0;
  f->run = nullptr;
  f->commit_header = false;
  f->base.pMethods = &kLogMethods;
  return SQLITE_OK;
}

// The joining VFS, registered once (not as the default); null when SQLite
// has no default VFS to build on.
const char* JoiningVfs() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
    if (!real) return;
    g_vfs = *real;
    g_vfs.szOsFile = static_cast<int>(sizeof(LogFile)) + real->szOsFile;
    g_vfs.pNext = nullptr;
    g_vfs.zName = kVfsName;
    g_vfs.pAppData = real;
    g_vfs.xOpen = VfsOpen;
    registered = sqlite3_vfs_register(&g_vfs, 0) == SQLITE_OK;
  });
  return registered ? kVfsName : nullptr;
}

// Writes what of the connection's log is still waiting (see above).
int SettleLog(sqlite3* db) {
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log ||
      log->pMethods != &kLogMethods)
    return SQLITE_OK;
  return WriteRun(reinterpret_cast<LogFile*>(log));
}

constexpr int kBusyTimeoutMs = 20000;
constexpr int64_t kCheckpointLogBytes = int64_t{32} << 20;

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
    for (sqlite3_stmt* st : {begin_, commit_, rollback_}) sqlite3_finalize(st);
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

  // Kept prepared: every input record is a transaction of its own.
  SqlCode Begin() override { return Step(begin_, "BEGIN IMMEDIATE"); }
  SqlCode Commit() override {
    SqlCode code = Step(commit_, "COMMIT");
    if (code == SqlCode::kOk && SettleLog(db_) != SQLITE_OK) {
      error_ = "log write failed after commit";
      code = SqlCode::kStorage;
    }
    return code;
  }
  SqlCode Rollback() override {
    if (sqlite3_get_autocommit(db_)) return SqlCode::kOk;
    return Step(rollback_, "ROLLBACK");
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
    // Pages of 512 bytes, the smallest, for a new file (an existing one keeps
    // its own): every record is committed on its own, and a commit writes
    // each page it touched whole into the log, six to eight of them for a
    // monthly row (its table's leaf and parent, a leaf of each key, the
    // sequence of positions, the header page when the file grows).  Against
    // 1 KB pages that is a third less written per record for the same CPU;
    // larger pages write more still (4 KB: 19 KB a row).
    if (Exec("PRAGMA page_size=512") != SqlCode::kOk ||
        Exec("PRAGMA journal_mode=WAL") != SqlCode::kOk ||
        Exec("PRAGMA synchronous=NORMAL") != SqlCode::kOk ||
        Exec("PRAGMA case_sensitive_like=ON") != SqlCode::kOk) {
      error = error_;
      return false;
    }
    // A checkpoint every 32 MB of log rather than SQLite's 1,000 pages: a
    // record per transaction logs the same pages over and over, a checkpoint
    // writes each of them into the database once however often it was
    // logged, and costs two syncs.
    int64_t page_size = 0;
    if (SqlStatement* st = Prepare("PRAGMA page_size", false)) {
      if (st->Execute({}) == SqlCode::kOk && st->Next()) page_size = st->Int(0);
      st->Reset();
    }
    const int64_t pages = kCheckpointLogBytes / (page_size > 0 ? page_size : 4096);
    if (Exec("PRAGMA wal_autocheckpoint=" + std::to_string(pages)) != SqlCode::kOk) {
      error = error_;
      return false;
    }
    locker_ = OpenFileRecordLocker(path_ + "-locks", error);
    return locker_ != nullptr;
  }

 private:
  // Runs a statement without arguments or rows, prepared on first use.
  SqlCode Step(sqlite3_stmt*& st, const char* sql) {
    if (!st && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
      error_ = sqlite3_errmsg(db_);
      sqlite3_finalize(st);
      st = nullptr;
      return CodeOf(db_, sqlite3_errcode(db_));
    }
    const int rc = sqlite3_step(st);
    SqlCode code = CodeOf(db_, rc);
    if (code != SqlCode::kOk) error_ = sqlite3_errmsg(db_);
    sqlite3_reset(st);
    return code;
  }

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
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* rollback_ = nullptr;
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
                           JoiningVfs());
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
