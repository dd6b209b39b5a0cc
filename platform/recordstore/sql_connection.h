// The narrow seam between the record store and its database: a connection
// that prepares statements (kept for the life of the connection, by text),
// runs them with bound arguments, and a record-lock manager.  The SQLite and
// PostgreSQL backends implement it; the store writes its statements once,
// with "?" placeholders, in the SQL both dialects share, and asks the
// connection for the few pieces that differ (column types, table names).
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/recordstore/sql_builder.h"

namespace qorvan::platform {

// One bound argument; texts and blobs are borrowed for the call.
struct SqlArg {
  SqlValue::Type type = SqlValue::Type::kNull;
  int64_t i = 0;
  double d = 0;
  std::string_view s;

  static SqlArg Int(int64_t v) { SqlArg a; a.type = SqlValue::Type::kInteger; a.i = v; return a; }
  static SqlArg Text(std::string_view v) { SqlArg a; a.type = SqlValue::Type::kText; a.s = v; return a; }
  static SqlArg Blob(std::string_view v) { SqlArg a; a.type = SqlValue::Type::kBlob; a.s = v; return a; }
  static SqlArg Of(const SqlValue& v) {
    SqlArg a;
    a.type = v.type; a.i = v.i; a.d = v.d; a.s = v.s;
    return a;
  }
};

// Outcome of running a statement.  kStorage: the database cannot store
// anything (disk full, write error, read-only database, lost server), as
// opposed to kError, a statement refused for what it does.
enum class SqlCode { kOk, kDuplicate, kBusy, kError, kStorage };

class SqlStatement {
 public:
  virtual ~SqlStatement() = default;
  // Binds `args` (in placeholder order) and runs the statement; the rows are
  // then read with Next.  The statement stays busy until Reset.
  virtual SqlCode Execute(std::span<const SqlArg> args) = 0;
  // Moves to the next row (the first one on the first call): false at the end.
  virtual bool Next() = 0;
  virtual bool IsNull(int column) = 0;
  virtual int64_t Int(int column) = 0;
  virtual double Double(int column) = 0;
  // Bytes of a blob or text column, valid until the next Next or Reset.
  virtual std::string_view Bytes(int column) = 0;
  // Columns of the rows (after Execute): their number and names as the
  // statement gives them.
  virtual int ColumnCount() = 0;
  virtual std::string ColumnName(int column) = 0;
  // The type of the current row's value in `column`: kNull for NULL,
  // kInteger for integers and Booleans, kDouble, kBlob for bytes, else kText.
  virtual SqlValue::Type ValueType(int column) = 0;
  // Rows changed by the last INSERT / UPDATE / DELETE.
  virtual int64_t Changes() = 0;
  // Ends the run (frees the rows, ends the implicit read).
  virtual void Reset() = 0;
};

// Record locks that other processes and workstations see, and that vanish
// with their holder.  Each call is for one holder (this connection); the
// store counts its own repeated locks and calls Lock once per record.
class RecordLocker {
 public:
  virtual ~RecordLocker() = default;
  // 0 taken, 84 held by another holder, another status on failure.
  virtual int16_t Lock(int file, int64_t pos, std::string& error) = 0;
  virtual void Unlock(int file, int64_t pos) = 0;
  // True when another holder has the record locked.
  virtual bool HeldByOther(int file, int64_t pos) = 0;
  // A condition for the WHERE of an update or delete by which the database
  // itself leaves alone a record another holder has locked (no row changes),
  // in the same round trip; "" when this locker has none (the store then
  // asks HeldByOther first).  Its arguments are those of `WriteGuardArgs`.
  virtual const char* WriteGuardSql() const { return ""; }
  bool GuardsWrites() const { return *WriteGuardSql() != '\0'; }
  virtual void WriteGuardArgs(int /*file*/, int64_t /*pos*/, std::vector<SqlArg>& /*args*/) const {}
  // Whether a read can take the lock of the record it finds in the same
  // statement (LockingReadSql): a round trip less than Lock after the read.
  virtual bool LocksInReads() const { return false; }
  // `read_sql` (rows beginning with pos) wrapped to give one more column,
  // last: whether the lock of the row's record was taken, counted as a Lock
  // call counts.  Its argument (LockingReadArgs) comes before those of
  // `read_sql`.
  virtual std::string LockingReadSql(const std::string& read_sql) const { return read_sql; }
  virtual void LockingReadArgs(int /*file*/, std::vector<SqlArg>& /*args*/) const {}
  // With `defer`, an Unlock that would cost a round trip of its own travels
  // with the next statement of this connection instead (nobody waits for
  // its answer; what follows on the connection comes after it).  Turning it
  // off sends what is still owed at once.  For a caller that keeps sending
  // (an import record after record); lockers without round trips ignore it.
  virtual void DeferUnlocks(bool /*defer*/) {}
};

class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  // Prepared statement for `sql`, kept by the connection (the same pointer
  // for the same text).  `guarded`: inside a transaction a failure of this
  // statement must not spoil the transaction.  Null on failure (LastError).
  virtual SqlStatement* Prepare(const std::string& sql, bool guarded) = 0;
  // Runs a statement without arguments or rows (DDL, pragmas).
  virtual SqlCode Exec(const std::string& sql) = 0;
  virtual const std::string& LastError() const = 0;

  virtual SqlCode Begin() = 0;   // waits for other writers up to the busy timeout
  virtual SqlCode Commit() = 0;
  virtual SqlCode Rollback() = 0;
  // For a caller whose next write is the last of its transaction, followed
  // by Commit at once when it succeeds: the next guarded INSERT (of one row), UPDATE or DELETE
  // that changes a row commits the transaction in its own round trip, and
  // Commit then answers that commit's outcome without a wait.  Such a write
  // that changes no row, or fails, commits nothing (the transaction stays
  // open, as after any guarded statement) and the next one tries again.
  // Reads asked ahead after this call (ReadAhead; none that takes a lock)
  // are for the next transaction: they travel behind the COMMIT, in the same
  // round trip, and an Execute of the next transaction takes their answers
  // as reads ahead of its own; when the write commits nothing they are not
  // kept.  Ends with the transaction.  A no-op where a commit waits for no
  // server.
  virtual void CommitWithNextWrite() {}
  // For a caller that does nothing with the answer of its next guarded
  // write but go on to the next statement: that write is not sent alone but
  // in front of the next statement that waits (or the COMMIT), in the same
  // round trip.  Its Execute answers kOk at once, with no rows and Changes()
  // 1.  Should the server refuse it there (a busy server is asked again, on
  // its own, as often as a caller retries a busy write), the statement it
  // travelled with fails with its code and text instead, and so does every
  // later statement and Commit until Rollback.  True when it will be so; a
  // connection whose writes wait for no server answers false and changes
  // nothing.
  virtual bool AnswerNextWriteLater() { return false; }
  // True when the connection to the database is gone for good (a server
  // that ended the session): every later statement will fail.
  virtual bool Lost() const { return false; }
  virtual bool InTransaction() const = 0;
  // How many times this connection has waited for a server's answer (one
  // round trip: a statement, or a pipeline of several); 0 for an embedded
  // database, which never waits for a server.
  virtual int64_t RoundTrips() const { return 0; }
  // Reads ahead: a read whose answer the next wait for the server brings
  // along, so that several reads that do not depend on one another cost one
  // wait.  `st` with `args` is queued (inside a transaction only; elsewhere,
  // and where nothing waits for a server, nothing happens) and travels behind
  // the next statement that waits for an answer; an Execute of the same
  // statement with the same arguments in the same transaction then takes
  // that answer without a wait, as if it had run when it travelled.  A read
  // ahead that no Execute asks for is dropped at the end of the transaction;
  // if it took a record lock (`takes_lock`: a LockingReadSql read, its last
  // column whether the lock was taken) that lock is released then.  `file`
  // names what ForgetReadsAhead drops.
  virtual void ReadAhead(SqlStatement* /*st*/, std::span<const SqlArg> /*args*/, int /*file*/,
                         bool /*takes_lock*/) {}
  // Drops what was read ahead (or is queued to be) for `file`, -1 for every
  // file: a write to it may change its answers.
  virtual void ForgetReadsAhead(int /*file*/) {}
  // True when an open transaction keeps every other writer out until it ends
  // (a row read in it cannot change under it).
  virtual bool TransactionExcludesWriters() const { return false; }
  // Serialises schema changes among all users of the database, until Commit
  // or Rollback (call inside a transaction).
  virtual SqlCode LockSchema() = 0;
  // Serialises the numbering of new records of archive file `file` among all
  // users of the database, until Commit or Rollback (call inside a
  // transaction): a second caller waits until the first one's transaction
  // has ended, and its reads then see the record the first one made.
  virtual SqlCode LockNumbering(int file) = 0;

  // Dialect pieces.
  virtual std::string TableName(const std::string& table) const = 0;  // quoted, qualified
  virtual std::string PosColumn() const = 0;   // the never-reused integer key column
  // What an INSERT ends with to give back the new row's pos as its one result
  // column; "" when the connection tells it by LastInsertPos instead.
  virtual const char* InsertReturning() const { return " RETURNING pos"; }
  // The pos of the row this connection's last INSERT made (when
  // InsertReturning is "").
  virtual int64_t LastInsertPos() const { return 0; }
  virtual std::string TypeName(SqlValue::Type type) const = 0;
  virtual bool TableExists(const std::string& table) = 0;
  virtual std::vector<std::string> TableColumns(const std::string& table) = 0;
  // Tables of the store's schema / database (to tell a foreign database).
  virtual std::vector<std::string> Tables() = 0;

  virtual RecordLocker& Locker() = 0;
};

// Quotes an identifier for SQL ("name", inner quotes doubled).
std::string QuoteIdentifier(const std::string& name);

}  // namespace qorvan::platform
