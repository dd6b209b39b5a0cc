// The import journal of the record store (import_journal.h): its three
// tables, the runs and files the import records, and the journal entry that
// travels with every record write of a run.  On PostgreSQL the entry is part
// of the write's own statement (data-modifying WITH), so a journaled write
// costs no wait for the server more than a plain one; on SQLite, which never
// waits for a server, it is a second prepared statement in the same
// transaction.
#include "platform/recordstore/record_store_service.h"

#include <cstdio>
#include <cstring>

#include "platform/recordstore/record_codec.h"
#include "platform/sha256.h"

namespace qorvan::platform::store_service {
namespace {

constexpr const char* kRunsTable = "qv_runs";
constexpr const char* kFilesTable = "qv_run_files";
constexpr const char* kJournalTable = "qv_journal";

// Zero-padded fixed-width text, so string order equals time order; PruneRuns relies on this for
// `started < ?`.
std::string TimeText(const DateTime& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
                d.second);
  return buf;
}

// The 32 raw digest bytes, not hex, stored as the blob after_hash.
std::string DigestOf(std::string_view image) {
  Sha256 s;
  s.Update(image);
  const std::array<uint8_t, 32> d = s.Finish();
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

}  // namespace

// ---------------------------------------------------------------- tables

// The journal's tables, made on first use (in a schema transaction, like a
// file's table).  A store that never creates finds them or reports 4.
int16_t RecordStoreService::EnsureJournal() {
  if (!conn_) return Fail(kRsStoreInactive, "Archivio non inizializzato");
  // Once the tables are seen or made, later calls skip the catalogue checks.
  if (journal_ready_) return kRsOk;
  // All three must exist; if any is missing, creation runs and the IF NOT EXISTS clauses leave the
  // present ones untouched.
  if (conn_->TableExists(kRunsTable) && conn_->TableExists(kFilesTable) && conn_->TableExists(kJournalTable)) {
    journal_ready_ = true;
    return kRsOk;
  }
  // Callers that only read (ListRuns, RunWrites, PruneRuns) take this status as "no journal,
  // nothing to do".
  if (never_create_) return kRsKeyNotFound;
  // Column types come from the connection so the same DDL serves both backends.
  const std::string text = conn_->TypeName(SqlValue::Type::kText);
  const std::string num = conn_->TypeName(SqlValue::Type::kInteger);
  const std::string blob = conn_->TypeName(SqlValue::Type::kBlob);
  // Run numbers are never reused (a pruned run's number stays unique); the
  // journal's sequence only orders writes, so SQLite's plain rowid serves.
  const std::string run_id = sqlite_ ? "run INTEGER PRIMARY KEY AUTOINCREMENT"
                                     : "run bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
  const std::string seq_id = sqlite_ ? "seq INTEGER PRIMARY KEY" : "seq bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
  // The first failing statement ends the transaction with its status; `journal_ready_` stays
  // false, so the next call tries again.
  const int16_t st = WithSchemaTransaction([&]() -> int16_t {
    for (const std::string& sql :
         {"CREATE TABLE IF NOT EXISTS " + conn_->TableName(kRunsTable) + " (" + run_id + ", archive " + text +
              " NOT NULL, workstation " + text + " NOT NULL, user_number " + num + " NOT NULL, user_name " + text +
              " NOT NULL, started " + text + " NOT NULL, ended " + text + ", outcome " + num + ", undone " + text +
              ")",
          "CREATE TABLE IF NOT EXISTS " + conn_->TableName(kFilesTable) + " (run " + num + " NOT NULL, seq " + num +
              " NOT NULL, name " + text + " NOT NULL, size " + num + " NOT NULL, sha256 " + text +
              " NOT NULL, records " + num + " NOT NULL DEFAULT 0, transferred " + num +
              " NOT NULL DEFAULT 0, complete " + num + " NOT NULL DEFAULT 0, PRIMARY KEY (run, seq))",
          "CREATE INDEX IF NOT EXISTS qv_run_files_sha256 ON " + conn_->TableName(kFilesTable) + " (sha256)",
          "CREATE TABLE IF NOT EXISTS " + conn_->TableName(kJournalTable) + " (" + seq_id + ", run " + num +
              " NOT NULL, unit " + text + " NOT NULL, file " + num + " NOT NULL, arc " + text + " NOT NULL, pos " +
              num + " NOT NULL, kind " + num + " NOT NULL, before " + blob + ", after_hash " + blob + ")",
          "CREATE INDEX IF NOT EXISTS qv_journal_run ON " + conn_->TableName(kJournalTable) + " (run)"}) {
      const SqlCode c = conn_->Exec(sql);
      if (c != SqlCode::kOk) return DbFail(c);
    }
    return kRsOk;
  });
  if (st == kRsOk) journal_ready_ = true;
  return st;
}

// Runs `sql` with `args` outside the caller's transactions; `row` sees each
// row.  A status.
int16_t RecordStoreService::JournalQuery(const std::string& sql, std::span<const SqlArg> args,
                                         const std::function<void(SqlStatement&)>& row) {
  // Rows are read only when execution succeeded. The statement is reset in every case, so it is
  // left ready for the next run.
  SqlStatement* st = conn_->Prepare(sql, false);
  if (!st) return DbFail(SqlCode::kError);
  const SqlCode code = st->Execute(args);
  if (code == SqlCode::kOk && row)
    while (st->Next()) row(*st);
  st->Reset();
  return code == SqlCode::kOk ? kRsOk : DbFail(code);
}

// ---------------------------------------------------------------- runs and files

int16_t RecordStoreService::OpenRun(JournalRun& run) {
  text_error_sql_.clear();
  if (int16_t st = EnsureJournal(); st != kRsOk) return st;
  // An empty `started` is filled with the current time; a given one is kept.
  if (run.started.empty()) run.started = TimeText(Now());
  const std::string sql = "INSERT INTO " + conn_->TableName(kRunsTable) +
                          " (archive, workstation, user_number, user_name, started) VALUES (?, ?, ?, ?, ?)" +
                          (sqlite_ ? "" : " RETURNING run");
  const SqlArg args[] = {SqlArg::Text(run.archive), SqlArg::Text(run.workstation), SqlArg::Int(run.user_number),
                         SqlArg::Text(run.user_name), SqlArg::Text(run.started)};
  run.run = 0;
  // On PostgreSQL the RETURNING row sets `run` through the callback; on SQLite no row comes back
  // and the rowid is read just after.
  const int16_t st = JournalQuery(sql, args, [&](SqlStatement& s) { run.run = s.Int(0); });
  if (st == kRsOk && sqlite_) run.run = conn_->LastInsertPos();
  // A zero run number counts as a failure even when the insert succeeded.
  if (st == kRsOk && run.run == 0) return Fail(kRsIoError, "la registrazione dell'importazione non ha un numero");
  if (st != kRsOk) return st;
  std::string error;
  // The run lock, keyed by the run number, is what RunGoingOn tests and CloseRun releases. If
  // taking it fails, the run row stays inserted and the lock status is returned.
  const int16_t held = conn_->Locker().Lock(kRunLockFile, run.run, error);
  if (held != kRsOk && !error.empty()) text_error_sql_ = Utf8ToCp1252(error);
  return held;
}

bool RecordStoreService::RunGoingOn(int64_t run) {
  // False without a connection, and for a run whose lock only this connection holds or nobody
  // holds.
  return conn_ && conn_->Locker().HeldByOther(kRunLockFile, run);
}

int16_t RecordStoreService::AddRunFile(const JournalFile& f) {
  text_error_sql_.clear();
  if (int16_t st = EnsureJournal(); st != kRsOk) return st;
  // `complete` is stored as 0/1. Because (run, seq) is the primary key, a repeated seq within a
  // run fails as a database error.
  const SqlArg args[] = {SqlArg::Int(f.run),  SqlArg::Int(f.seq),          SqlArg::Text(f.name),
                         SqlArg::Int(f.size), SqlArg::Text(f.sha256),      SqlArg::Int(f.records),
                         SqlArg::Int(f.transferred), SqlArg::Int(f.complete ? 1 : 0)};
  return JournalQuery("INSERT INTO " + conn_->TableName(kFilesTable) +
                          " (run, seq, name, size, sha256, records, transferred, complete) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                      args, nullptr);
}

int16_t RecordStoreService::FinishRunFile(int64_t run, int seq, int64_t records, int64_t transferred, bool complete) {
  text_error_sql_.clear();
  if (int16_t st = EnsureJournal(); st != kRsOk) return st;
  const SqlArg args[] = {SqlArg::Int(records), SqlArg::Int(transferred), SqlArg::Int(complete ? 1 : 0),
                         SqlArg::Int(run), SqlArg::Int(seq)};
  // A (run, seq) pair that matches no row changes nothing and still reports success.
  return JournalQuery("UPDATE " + conn_->TableName(kFilesTable) +
                          " SET records = ?, transferred = ?, complete = ? WHERE run = ? AND seq = ?",
                      args, nullptr);
}

int16_t RecordStoreService::CloseRun(int64_t run, int outcome) {
  text_error_sql_.clear();
  if (int16_t st = EnsureJournal(); st != kRsOk) return st;
  const std::string now = TimeText(Now());
  const SqlArg args[] = {SqlArg::Text(now), SqlArg::Int(outcome), SqlArg::Int(run)};
  const int16_t st = JournalQuery("UPDATE " + conn_->TableName(kRunsTable) + " SET ended = ?, outcome = ? WHERE run = ?",
                                  args, nullptr);
  // The lock is released even when the update failed, so a closed run is never left locked.
  conn_->Locker().Unlock(kRunLockFile, run);
  return st;
}

int16_t RecordStoreService::DropUnitWrites(int64_t run, const std::string& unit) {
  text_error_sql_.clear();
  if (int16_t st = EnsureJournal(); st != kRsOk) return st;
  const SqlArg args[] = {SqlArg::Int(run), SqlArg::Text(unit)};
  // Only journal entries are removed; the records they describe are not touched.
  return JournalQuery("DELETE FROM " + conn_->TableName(kJournalTable) + " WHERE run = ? AND unit = ?", args, nullptr);
}

int16_t RecordStoreService::MarkUndone(int64_t run) {
  text_error_sql_.clear();
  if (int16_t st = EnsureJournal(); st != kRsOk) return st;
  const std::string now = TimeText(Now());
  const SqlArg args[] = {SqlArg::Text(now), SqlArg::Int(run)};
  // FindImportedFile ignores runs that carry an undone time.
  return JournalQuery("UPDATE " + conn_->TableName(kRunsTable) + " SET undone = ? WHERE run = ?", args, nullptr);
}

namespace {

// The order here fixes the indexes TakeRun reads, 0 to 8.
constexpr const char* kRunColumns =
    "r.run, r.archive, r.workstation, r.user_number, r.user_name, r.started, r.ended, r.outcome, r.undone";

void TakeRun(SqlStatement& s, JournalRun& r) {
  r.run = s.Int(0);
  r.archive.assign(s.Bytes(1));
  r.workstation.assign(s.Bytes(2));
  r.user_number = static_cast<int>(s.Int(3));
  r.user_name.assign(s.Bytes(4));
  r.started.assign(s.Bytes(5));
  // NULL columns become "" for ended and undone and -1 for outcome, so a run never closed reads as
  // ended "" and outcome -1.
  r.ended = s.IsNull(6) ? "" : std::string(s.Bytes(6));
  r.outcome = s.IsNull(7) ? -1 : static_cast<int>(s.Int(7));
  r.undone = s.IsNull(8) ? "" : std::string(s.Bytes(8));
}

constexpr const char* kFileColumns = "f.run, f.seq, f.name, f.size, f.sha256, f.records, f.transferred, f.complete";

// `at` is the first file column: 9 when the file columns follow the run columns of a join, 0 when
// queried alone.
void TakeFile(SqlStatement& s, int at, JournalFile& f) {
  f.run = s.Int(at);
  f.seq = static_cast<int>(s.Int(at + 1));
  f.name.assign(s.Bytes(at + 2));
  f.size = s.Int(at + 3);
  f.sha256.assign(s.Bytes(at + 4));
  f.records = s.Int(at + 5);
  f.transferred = s.Int(at + 6);
  f.complete = s.Int(at + 7) != 0;
}

}  // namespace

int16_t RecordStoreService::FindImportedFile(const std::string& archive, const std::string& sha256, JournalRun& found,
                                             JournalFile& file) {
  text_error_sql_.clear();
  const int16_t ready = EnsureJournal();
  if (ready != kRsOk) return ready;
  const SqlArg args[] = {SqlArg::Text(archive), SqlArg::Text(sha256)};
  bool any = false;
  // Only complete files of runs not undone count; of several such imports the newest run is
  // returned. When no row matches, or when the journal is absent on a never-creating store, the
  // result is kRsKeyNotFound.
  const int16_t st = JournalQuery(
      std::string("SELECT ") + kRunColumns + ", " + kFileColumns + " FROM " + conn_->TableName(kRunsTable) +
          " r JOIN " + conn_->TableName(kFilesTable) +
          " f ON f.run = r.run WHERE r.archive = ? AND f.sha256 = ? AND f.complete = 1 AND r.undone IS NULL"
          " ORDER BY r.run DESC LIMIT 1",
      args, [&](SqlStatement& s) {
        TakeRun(s, found);
        TakeFile(s, 9, file);
        any = true;
      });
  if (st != kRsOk) return st;
  return any ? kRsOk : kRsKeyNotFound;
}

int16_t RecordStoreService::ListRuns(const std::string& archive, std::vector<JournalRun>& runs,
                                     std::vector<JournalFile>& files) {
  text_error_sql_.clear();
  runs.clear();
  files.clear();
  const int16_t ready = EnsureJournal();
  // A store whose journal was never made has no runs, which is not an error.
  if (ready == kRsKeyNotFound) return kRsOk;  // never journaled: no runs
  if (ready != kRsOk) return ready;
  std::vector<SqlArg> args;
  if (!archive.empty()) args.push_back(SqlArg::Text(archive));
  // The same filter and argument serve both queries, so `files` covers exactly the runs in `runs`.
  // An empty archive lists every run.
  const std::string where = archive.empty() ? "" : " WHERE r.archive = ?";
  // Each run's write count comes from a correlated count of its journal entries, placed at column
  // 9.
  int16_t st = JournalQuery(std::string("SELECT ") + kRunColumns + ", (SELECT COUNT(*) FROM " +
                                conn_->TableName(kJournalTable) + " j WHERE j.run = r.run) FROM " +
                                conn_->TableName(kRunsTable) + " r" + where + " ORDER BY r.run",
                            args, [&](SqlStatement& s) {
                              JournalRun r;
                              TakeRun(s, r);
                              r.writes = s.Int(9);
                              runs.push_back(std::move(r));
                            });
  if (st != kRsOk) return st;
  return JournalQuery(std::string("SELECT ") + kFileColumns + " FROM " + conn_->TableName(kFilesTable) + " f JOIN " +
                          conn_->TableName(kRunsTable) + " r ON r.run = f.run" + where + " ORDER BY f.run, f.seq",
                      args, [&](SqlStatement& s) {
                        JournalFile f;
                        TakeFile(s, 0, f);
                        files.push_back(std::move(f));
                      });
}

int16_t RecordStoreService::RunWrites(int64_t run, std::vector<JournalWrite>& writes) {
  text_error_sql_.clear();
  writes.clear();
  const int16_t ready = EnsureJournal();
  if (ready == kRsKeyNotFound) return kRsOk;
  if (ready != kRsOk) return ready;
  const SqlArg arg = SqlArg::Int(run);
  // Entries come back in seq order, the order in which they were written.
  return JournalQuery("SELECT seq, run, unit, file, arc, pos, kind, before, after_hash FROM " +
                          conn_->TableName(kJournalTable) + " WHERE run = ? ORDER BY seq",
                      {&arg, 1}, [&](SqlStatement& s) {
                        JournalWrite w;
                        w.seq = s.Int(0);
                        w.run = s.Int(1);
                        w.unit.assign(s.Bytes(2));
                        w.file = static_cast<int>(s.Int(3));
                        w.arc.assign(s.Bytes(4));
                        w.pos = s.Int(5);
                        w.kind = static_cast<int>(s.Int(6));
                        // A NULL before marks entries without an image before (inserts and kept
                        // rewrites); a NULL after_hash marks deletes.
                        w.has_before = !s.IsNull(7);
                        if (w.has_before) w.before.assign(s.Bytes(7));
                        if (!s.IsNull(8)) w.after_hash.assign(s.Bytes(8));
                        writes.push_back(std::move(w));
                      });
}

int16_t RecordStoreService::PruneRuns(const std::string& before, int64_t& dropped) {
  text_error_sql_.clear();
  dropped = 0;
  const int16_t ready = EnsureJournal();
  if (ready == kRsKeyNotFound) return kRsOk;
  if (ready != kRsOk) return ready;
  // The prune needs its own transaction, so it refuses to run inside one of the caller's.
  if (conn_->InTransaction()) return kRsTransactionActive;
  if (conn_->Begin() != SqlCode::kOk) return DbFail(SqlCode::kError);
  const SqlArg arg = SqlArg::Text(before);
  const std::string old_runs = "(SELECT run FROM " + conn_->TableName(kRunsTable) + " WHERE started < ?)";
  int16_t st = JournalQuery("SELECT COUNT(*) FROM " + conn_->TableName(kRunsTable) + " WHERE started < ?", {&arg, 1},
                            [&](SqlStatement& s) { dropped = s.Int(0); });
  // Entries and files go first because their subquery reads the runs table; deleting the runs
  // before them would leave their rows unmatched.
  for (const char* table : {kJournalTable, kFilesTable}) {
    if (st != kRsOk) break;
    st = JournalQuery("DELETE FROM " + conn_->TableName(table) + " WHERE run IN " + old_runs, {&arg, 1}, nullptr);
  }
  if (st == kRsOk)
    st = JournalQuery("DELETE FROM " + conn_->TableName(kRunsTable) + " WHERE started < ?", {&arg, 1}, nullptr);
  if (st != kRsOk) {
    // The failing step's error text is saved across the rollback and put back, so the caller sees
    // that step's text.
    const std::string keep = text_error_sql_;
    conn_->Rollback();
    text_error_sql_ = keep;
    return st;
  }
  const SqlCode c = conn_->Commit();
  if (c != SqlCode::kOk) {
    st = DbFail(c);
    conn_->Rollback();
  }
  return st;
}

// ---------------------------------------------------------------- journaled writes

void RecordStoreService::SetJournaledRun(int64_t run, const std::string& unit) {
  // A new run number forgets which records were already rewritten; setting the same run again
  // keeps that memory. Run 0 turns journaling off (see Journaled).
  if (run != journal_run_) {
    rewritten_.clear();
    rewritten_in_tx_.clear();
  }
  journal_run_ = run;
  journal_unit_ = unit;
}

bool RecordStoreService::Journaled(const StoreTable& t) const {
  // Temporary files (kept per user and process) are no part of the archives.
  return journal_run_ != 0 && t.scope.size() < 2;
}

namespace {

// The journal entry's columns and the arguments that fill them, after the
// record's position and before image which the statement takes from the table.
constexpr const char* kEntryColumns = "(run, unit, file, arc, pos, kind, before, after_hash)";

}  // namespace

void RecordStoreService::EntryArgs(const Cursor& c, std::string_view after, bool has_after, std::string& digest,
                                   std::vector<SqlArg>& args) const {
  // The after_hash is the SHA-256 of the after image, or NULL when there is none. The digest is
  // returned through `digest`, which the caller keeps until the statement runs.
  digest = has_after ? DigestOf(after) : std::string();
  // These fill run, unit, file and arc, then after_hash; pos, kind and before come from the
  // statement's own SELECT.
  args.push_back(SqlArg::Int(journal_run_));
  args.push_back(SqlArg::Text(journal_unit_));
  args.push_back(SqlArg::Int(c.table->file));
  args.push_back(SqlArg::Text(c.arc));
  args.push_back(has_after ? SqlArg::Blob(digest) : SqlArg());
}

// PostgreSQL: the write and its entry as one statement.  The image before is
// read, locked (FOR UPDATE, so a row another transaction changed meanwhile
// is read as that one left it) and guarded by the record lock as the plain
// write is; the write itself changes the row only when that read found it,
// so a write left alone by the guard leaves no entry either.  Arguments:
// insert - the insert's, then the entry's; update / delete - pos, scope,
// guard, the entry's, then the write's own (without its guard).
SqlStatement* RecordStoreService::CombinedWrite(StoreTable& t, int kind) {
  RecordLocker& locker = conn_->Locker();
  const std::string journal = conn_->TableName(kJournalTable);
  const std::string entry = "CAST(? AS bigint), CAST(? AS text), CAST(? AS bigint), CAST(? AS text)";
  // Insert: the `ins` step returns the new pos. Step `j` writes the entry with a NULL before and
  // the digest, and the outer SELECT hands pos back as the plain insert would. The built statement
  // is kept in the table's slot and reused.
  if (kind == kJournalInsert)
    return Statement(t.journaled_insert, [&] {
      return "WITH ins AS (" + InsertSql(t, " RETURNING pos") + "), j AS (INSERT INTO " + journal + " " +
             kEntryColumns + " SELECT " + entry + ", pos, " + std::to_string(kJournalInsert) +
             ", NULL, CAST(? AS bytea) FROM ins) SELECT pos FROM ins";
    }, true);
  SqlStatement*& slot = kind == kJournalUpdate ? t.journaled_update : t.journaled_remove;
  // Update and delete share one builder; only the write's SQL and its slot differ.
  return Statement(slot, [&] {
    const std::string write = kind == kJournalUpdate ? UpdateSql(t) : DeleteSql(t);
    // If the guarded read finds no row, `j` inserts nothing and the trailing `pos IN` condition
    // keeps the write from touching any row.
    return "WITH before AS (" + DirectSql(t) + locker.WriteGuardSql() + " FOR UPDATE), j AS (INSERT INTO " +
           journal + " " + kEntryColumns + " SELECT " + entry + ", pos, " + std::to_string(kind) +
           ", image, CAST(? AS bytea) FROM before) " + write + " AND pos IN (SELECT pos FROM before)";
  }, true);
}

void RecordStoreService::CombinedLeadArgs(const Cursor& c, std::string_view after, bool has_after,
                                          std::string& digest, std::vector<SqlArg>& args) const {
  // The order matches the placeholders of the combined statement: the `before` read (pos, scope,
  // guard) first, then the entry's. The caller appends the write's own arguments after these.
  args.push_back(SqlArg::Int(c.last_pos));
  ScopeArgs(c, args);
  conn_->Locker().WriteGuardArgs(c.table->file, c.last_pos, args);
  EntryArgs(c, after, has_after, digest, args);
}

// SQLite: the entry of an update or delete, taken from the row before the
// write; `entry` its sequence (to take it back when the write then changes
// nothing).
int16_t RecordStoreService::EntryBefore(Cursor& c, int kind, std::string_view after, int64_t& entry) {
  StoreTable& t = *c.table;
  // The row's current image is copied into the entry by the same direct read a plain write uses.
  // If the row is missing, nothing is inserted.
  SqlStatement* st = Statement(kind == kJournalUpdate ? t.journaled_update : t.journaled_remove, [&] {
    return "INSERT INTO " + conn_->TableName(kJournalTable) + " " + kEntryColumns + " SELECT ?, ?, ?, ?, pos, " +
           std::to_string(kind) + ", image, ? FROM (" + DirectSql(t) + ")";
  }, true);
  if (!st) return DbFail(SqlCode::kError);
  std::string digest;
  std::vector<SqlArg> args;
  // Only an update has an after image to hash; a delete's entry keeps after_hash NULL.
  EntryArgs(c, after, kind == kJournalUpdate, digest, args);
  // The entry's five values come first, since their placeholders precede the subquery's pos and
  // scope.
  args.push_back(SqlArg::Int(c.last_pos));
  ScopeArgs(c, args);
  const SqlCode code = st->Execute(args);
  const int64_t made = code == SqlCode::kOk ? st->Changes() : 0;
  st->Reset();
  if (code != SqlCode::kOk) return DbFail(code);
  // `entry` stays 0 when no row was found, which DropEntry treats as nothing to remove.
  entry = made > 0 ? conn_->LastInsertPos() : 0;
  return kRsOk;
}

// An entry without an image before: an insert's, once the new row's
// position is known (SQLite), or a rewrite's that wrote nothing (kept).
int16_t RecordStoreService::EntryWithoutBefore(Cursor& c, int kind, int64_t pos, std::string_view image) {
  StoreTable& t = *c.table;
  SqlStatement* st = Statement(kind == kJournalInsert ? t.journaled_insert : t.journaled_kept, [&] {
    return "INSERT INTO " + conn_->TableName(kJournalTable) + " " + kEntryColumns + " VALUES (?, ?, ?, ?, ?, " +
           std::to_string(kind) + ", NULL, ?)";
  }, true);
  if (!st) return DbFail(SqlCode::kError);
  std::string digest;
  std::vector<SqlArg> args;
  EntryArgs(c, image, true, digest, args);
  // The position goes before the digest to match VALUES (run, unit, file, arc, pos, after_hash).
  // For example, [run, unit, file, arc, hash] becomes [run, unit, file, arc, pos, hash].
  args.insert(args.end() - 1, SqlArg::Int(pos));
  const SqlCode code = st->Execute(args);
  st->Reset();
  return code == SqlCode::kOk ? kRsOk : DbFail(code);
}

void RecordStoreService::DropEntry(int64_t entry) {
  // Zero means no entry was made; a failing delete here is ignored.
  if (entry == 0) return;
  const SqlArg arg = SqlArg::Int(entry);
  JournalQuery("DELETE FROM " + conn_->TableName(kJournalTable) + " WHERE seq = ?", {&arg, 1}, nullptr);
}

// A statement builder's DELETE (its own text, checked by the caller): every
// row it removes gets its entry, on PostgreSQL from the delete's RETURNING in
// the same statement, on SQLite from the same rows selected just before.
bool RecordStoreService::JournaledBuilderDelete(StoreTable& t, const std::string& statement, SqlBuilder& builder) {
  constexpr const char* kDeleteFrom = "DELETE FROM ";
  // Only text that begins exactly with "DELETE FROM " can be rewritten into the journaled forms
  // below.
  if (statement.rfind(kDeleteFrom, 0) != 0) {
    sql_helper_last_error_ = "delete statement not of the builder";
    return false;
  }
  // Tables without a scope record an empty arc; scoped ones take each row's archive column.
  const std::string arc = t.scope.empty() ? "''" : QuoteIdentifier(kColNumArc);
  const std::string journal = conn_->TableName(kJournalTable);
  const std::string kind = std::to_string(kJournalDelete);
  std::vector<SqlArg> bound;
  for (const SqlValue& v : builder.BoundValues()) bound.push_back(SqlArg::Of(v));
  const SqlArg entry[] = {SqlArg::Int(journal_run_), SqlArg::Text(journal_unit_), SqlArg::Int(t.file)};
  std::vector<SqlArg> args;
  std::string sql;
  if (EntryInStatement()) {
    sql = "WITH gone AS (" + statement + " RETURNING pos, image, " + arc + " AS arc) INSERT INTO " + journal + " " +
          kEntryColumns + " SELECT CAST(? AS bigint), CAST(? AS text), CAST(? AS bigint), arc, pos, " + kind +
          ", image, NULL FROM gone";
    // The builder's values come first because the builder's statement opens the WITH; the entry's
    // three values follow it.
    args = bound;
    args.insert(args.end(), std::begin(entry), std::end(entry));
  } else {
    // Removing the "DELETE FROM " prefix turns the delete into a SELECT over the same table and
    // WHERE clause, so the entries describe exactly the rows the delete will remove. Their
    // placeholders now come first, hence the argument order.
    sql = "INSERT INTO " + journal + " " + kEntryColumns + " SELECT ?, ?, ?, " + arc + ", pos, " + kind +
          ", image, NULL FROM " + statement.substr(std::strlen(kDeleteFrom));
    args.assign(std::begin(entry), std::end(entry));
    args.insert(args.end(), bound.begin(), bound.end());
  }
  SqlStatement* st = conn_->Prepare(sql, true);
  if (!st) {
    sql_helper_last_error_ = conn_->LastError();
    return false;
  }
  NoteWrite(t.file);
  SqlCode c = st->Execute(args);
  const int64_t entries = c == SqlCode::kOk ? st->Changes() : 0;
  st->Reset();
  if (c == SqlCode::kOk && !EntryInStatement()) {
    const int64_t last = conn_->LastInsertPos();
    SqlStatement* del = conn_->Prepare(statement, true);
    c = del ? del->Execute(bound) : SqlCode::kError;
    if (del) del->Reset();
    if (c != SqlCode::kOk) {
      const std::string keep = conn_->LastError();
      // The just-written entries are taken to be the last `entries` sequence numbers. For example,
      // 3 entries with last 41 drop 39, 40 and 41 when the delete then fails.
      for (int64_t e = last - entries + 1; entries > 0 && e <= last; ++e) DropEntry(e);
      sql_helper_last_error_ = keep;
      return false;
    }
  }
  if (c != SqlCode::kOk) sql_helper_last_error_ = conn_->LastError();
  return c == SqlCode::kOk;
}

// ---------------------------------------------------------------- undo

int16_t RecordStoreService::RestoreDeleted(std::string& blk, const std::string& image, int64_t pos) {
  text_error_sql_.clear();
  Cursor* cp = CursorOf(blk);
  if (!cp) return kRsFileNotOpen;
  Cursor& c = *cp;
  if (c.read_only) return kRsAccessDenied;
  StoreTable& t = *c.table;
  // PostgreSQL's identity column takes a given value only when told so.
  SqlStatement* st = conn_->Prepare(InsertSql(t, "", sqlite_ ? "" : " OVERRIDING SYSTEM VALUE"), true);
  if (!st) return DbFail(SqlCode::kError);
  std::vector<std::string> keys;
  std::vector<SqlValue> fields;
  // Arguments follow the insert's column order: position, scope, then the row's key and field
  // values taken from `image`.
  std::vector<SqlArg> args{SqlArg::Int(pos)};
  ScopeArgs(c, args);
  RowArgs(t, image, keys, fields, args);
  NoteWrite(t.file);
  const SqlCode code = st->Execute(args);
  st->Reset();
  if (code != SqlCode::kOk) return DbFail(code);
  // A table without keys leaves the cursor unpositioned, with key -1 and no key value.
  const int path = t.keys.empty() ? -1 : t.keys[0];
  c.key = path;
  c.last_key = path >= 0 ? KeyValue(t.desc.keys[path], image) : std::string();
  c.last_pos = pos;
  c.positioned = c.on_record = path >= 0;
  // The block stores the cursor's 1-based index and the restored position.
  WriteBlock(blk, static_cast<size_t>(&c - cursors_.data()) + 1, pos);
  return kRsOk;
}

}  // namespace qorvan::platform::store_service
