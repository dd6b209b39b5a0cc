// The record store service's class, shared by the files that implement it:
// record_store.cpp (start and end, the Btrieve operations, locks,
// transactions, statements) and store_schema.cpp (the upkeep of the tables'
// layout: the store's own bookkeeping tables, creating a file's table and
// bringing it in line with the dictionary).  Internal to the record store;
// everything else reaches it through record_store.h.
#pragma once
#include <cstdint>
#include <functional>
#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <span>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp1252.h"
#include "platform/recordstore/record_store.h"
#include "platform/recordstore/sql_connection.h"
#include "platform/recordstore/store_dictionary.h"
#include "platform/recordstore/store_table.h"
#include "platform/system.h"

namespace qorvan::platform::store_service {

struct Cursor {
  bool used = false;
  StoreTable* table = nullptr;
  std::string arc, owner;  // scope values of this open
  bool read_only = false;
  int key = -1;            // key path of the current record
  std::string last_key;
  int64_t last_pos = 0;
  bool positioned = false; // last_key / last_pos are set
  bool on_record = false;  // ... and that record exists (not deleted)
  std::vector<int64_t> locks;
  // The record as last read at last_pos, while a transaction that keeps
  // other writers out was open: a rewrite with the very same bytes in that
  // transaction changes nothing and is not sent.
  struct Seen {
    bool valid = false;
    uint64_t transaction = 0, writes = 0;
    int64_t pos = 0;
    std::string image;
  } seen;
};

// Operation code parts: lock bias and key-only variant.
struct OpCode {
  bool lock;
  bool key_only;
};
inline OpCode SplitOp(int16_t op) {
  int base = op % 100;
  return {op >= 100, base >= 50};
}

class RecordStoreService : public RecordStore, public ImportJournal {
 public:
  RecordStoreService() {
    std::random_device rd;
    stamp_ = rd() ^ (ProcessId() << 16);
  }
  ~RecordStoreService() override { Dispose(); }

  int64_t ServerRoundTrips() const override { return conn_ ? conn_->RoundTrips() : 0; }
  void SetUnlocksWithNextStatement(bool on) override {
    if (conn_) conn_->Locker().DeferUnlocks(on);
  }
  void ReadAhead(int16_t op, const std::string& blk, const std::string& data, const std::string& key,
                 int16_t key_number) override;
  void CommitWithNextWrite() override {
    if (conn_ && conn_->InTransaction()) conn_->CommitWithNextWrite();
  }
  void InsertAnsweredLater() override { insert_answered_later_ = conn_ && conn_->InTransaction(); }

  int16_t Initialize(const std::string& root, const std::string& cer_code,
                     const std::string& procedure_code) override;

  // The import journal (store_journal.cpp).
  ImportJournal* Journal() override { return conn_ ? this : nullptr; }
  void SetJournaledRun(int64_t run, const std::string& unit) override;
  int16_t RestoreDeleted(std::string& blk, const std::string& image, int64_t pos) override;
  int16_t OpenRun(JournalRun& run) override;
  int16_t AddRunFile(const JournalFile& file) override;
  int16_t FinishRunFile(int64_t run, int seq, int64_t records, int64_t transferred, bool complete) override;
  int16_t CloseRun(int64_t run, int outcome) override;
  int16_t FindImportedFile(const std::string& archive, const std::string& sha256, JournalRun& found,
                           JournalFile& file) override;
  int16_t ListRuns(const std::string& archive, std::vector<JournalRun>& runs,
                   std::vector<JournalFile>& files) override;
  int16_t RunWrites(int64_t run, std::vector<JournalWrite>& writes) override;
  bool RunGoingOn(int64_t run) override;
  int16_t DropUnitWrites(int64_t run, const std::string& unit) override;
  int16_t MarkUndone(int64_t run) override;
  int16_t PruneRuns(const std::string& before, int64_t& dropped) override;
  int16_t MyBtrCall_OpenExt(int16_t file_number, int16_t open_mode, std::string& blk) override;
  int16_t MyBtrCall_CreateExt(int16_t file_number, bool, std::string& blk) override;

#define QV_RS_DECL(name)                                                                \
  int16_t MyBtrCall_##name(int16_t op, std::string& blk, std::string& data, int32_t& len, \
                           std::string& key, int16_t key_len, int16_t key_number) override
  QV_RS_DECL(Close);
  QV_RS_DECL(Insert);
  QV_RS_DECL(Update);
  QV_RS_DECL(Delete);
  QV_RS_DECL(GetPosition);
  QV_RS_DECL(GetDirect);
  QV_RS_DECL(Unlock);
  QV_RS_DECL(GetNextExt);
  QV_RS_DECL(InsertExt);
#undef QV_RS_DECL

#define QV_RS_READ(name, kind)                                                          \
  int16_t MyBtrCall_##name(int16_t op, std::string& blk, std::string& data, int32_t& len, \
                           std::string& key, int16_t, int16_t key_number) override {    \
    return Read(ReadKind::kind, op, blk, data, len, key, key_number);                   \
  }
  QV_RS_READ(GetEqual, kEqual)
  QV_RS_READ(GetNext, kNext)
  QV_RS_READ(GetPrevious, kPrevious)
  QV_RS_READ(GetGreater, kGreater)
  QV_RS_READ(GetGreaterOrEqual, kGreaterOrEqual)
  QV_RS_READ(GetLessThan, kLess)
  QV_RS_READ(GetLessOrEqual, kLessOrEqual)
  QV_RS_READ(GetFirst, kFirst)
  QV_RS_READ(GetLast, kLast)
#undef QV_RS_READ

  int16_t MyBtrCall_BeginTransaction(int16_t, std::string&, std::string&, int32_t&, std::string&,
                                     int16_t, int16_t) override;
  int16_t MyBtrCall_EndTransaction(int16_t, std::string&, std::string&, int32_t&, std::string&,
                                   int16_t, int16_t) override;
  int16_t MyBtrCall_AbortTransaction(int16_t, std::string&, std::string&, int32_t&, std::string&,
                                     int16_t, int16_t) override;

  int16_t Dispatch(int16_t op, std::string& blk, std::string& data, int32_t& len,
                   std::string& key, int16_t key_len, int16_t key_number) override;
  int16_t HoldNumbering(const std::string& blk) override;

  // Remembers `image` as read at `pos` (see Cursor::seen).
  void NoteSeen(Cursor& c, int64_t pos, std::string_view image);
  bool UnchangedSinceSeen(const Cursor& c, std::string_view image) const;

  void DeleteFromTabTmp(bool all_of_user) override;
  void Dispose() override;

  bool LoadCodCampiAlternativo(const std::string& path, const std::string& name) override;
  bool ReadInfoCampoByProgrApplicativo(FieldInfo& info, const std::string& table_dot,
                                       const std::string& start) override;
  bool ReadInfoCampoApplicativo(FieldInfo& info, const std::string& code) override;

  std::unique_ptr<SqlBuilder> SQLHelper_GetObject(int16_t main_table, bool distinct, int32_t top,
                                                  const SelectColumns* columns) override;
  std::unique_ptr<SelectColumns> SQLHelperSelectColumns_GetObject() override {
    return std::make_unique<SelectColumns>();
  }
  std::string GetTabCompleteName(int16_t table) override;
  bool SQLHelper_GetPosBlk(const std::string& blk, int16_t table, std::string& archive_value,
                           std::string& history_value) override;
  bool SQLHelper_Delete(int16_t table, const std::string& statement, SqlBuilder& builder) override;
  int64_t SQLHelper_GetCountResult(int16_t table, const std::string& statement,
                                   SqlBuilder& builder) override;
  bool SQLHelper_GetQueryResult(int16_t table, const std::string& statement, SqlBuilder& builder,
                                QueryResult& out) override;
  bool SQLHelper_GetQueryRecorset(int16_t table, const std::string& statement, SqlBuilder& builder,
                                  db::Recordset& out) override;
  bool SQLHelper_Update(int16_t table, const std::string& statement, SqlBuilder& builder) override;

 private:
  // Texts of the database and of this file are UTF-8; the system speaks
  // Windows-1252 (bytes that are not UTF-8 pass unchanged).
  int16_t Fail(int16_t status, const std::string& text) {
    text_error_sql_ = Utf8ToCp1252(text);
    return status;
  }
  int16_t DbFail(SqlCode code) {
    text_error_sql_ = Utf8ToCp1252(conn_->LastError());
    // A statement that could not even be prepared fails as kError; without
    // a connection that is the store's failure, not the statement's.
    if (code == SqlCode::kError && conn_->Lost()) code = SqlCode::kStorage;
    switch (code) {
      case SqlCode::kDuplicate: return kRsDuplicateKey;
      case SqlCode::kBusy: return kRsFileLocked;
      case SqlCode::kStorage: return kRsDiskFull;
      default: return kRsIoError;
    }
  }
  int ProcessIdValue() const { return sys_process_id_ ? sys_process_id_ : static_cast<int>(ProcessId()); }

  Cursor* CursorOf(const std::string& blk);
  void WriteBlock(std::string& blk, size_t cursor, int64_t pos);
  int16_t EnsureTable(int file, bool create, StoreTable** out, bool* created);
  int16_t CreateOrSync(StoreTable& t, bool& made);
  void RestoreSchemaAfterRollback();
  int16_t SyncTable(StoreTable& t, bool fresh);
  int16_t RebuildKeys(StoreTable& t, const std::string& old_signature, int old_keys);
  int16_t SyncFieldColumns(StoreTable& t);
  int16_t ForEachRow(StoreTable& t, const std::string& update_sql,
                     const std::function<void(std::string_view, std::vector<SqlValue>&)>& fill);
  int16_t WithSchemaTransaction(const std::function<int16_t()>& body);
  int16_t OpenMeta();

  // The prepared statement of `slot`, prepared from `make_sql()` on first use
  // (the text is built only then: most calls find it prepared).
  template <typename MakeSql>
  SqlStatement* Statement(SqlStatement*& slot, MakeSql&& make_sql, bool guarded) {
    if (!slot) {
      slot = conn_->Prepare(make_sql(), guarded);
      if (!slot) text_error_sql_ = Utf8ToCp1252(conn_->LastError());
    }
    return slot;
  }
  void ScopeArgs(const Cursor& c, std::vector<SqlArg>& args) const;
  int16_t Read(ReadKind kind, int16_t op, std::string& blk, std::string& data, int32_t& len,
               std::string& key, int16_t key_number);
  // The prepared read of `kind` on key `key_number` (key-only, and wrapped
  // to take the record's lock, as asked); null on failure (the text kept).
  SqlStatement* ReadStatement(StoreTable& t, ReadKind kind, int16_t key_number, bool key_only,
                              bool lock_in_read);
  // The arguments of a read by `search` (equal, greater, less...) after the
  // locking read's own.
  void SearchArgs(const Cursor& c, bool lock_in_read, const std::string& search,
                  std::vector<SqlArg>& args) const;
  SqlStatement* DirectStatement(StoreTable& t);
  int16_t FetchDirect(Cursor& c, int64_t pos, std::string& image);
  // Every write to `file` (-1: any) goes through here before it is sent:
  // what was seen or read ahead of it may no longer hold.
  void NoteWrite(int file) {
    ++write_serial_;
    if (conn_) conn_->ForgetReadsAhead(file);
  }
  int16_t WriteFoundNoRecord(const StoreTable& t, int64_t pos);
  int16_t TakeLock(Cursor& c, int64_t pos);
  int16_t AdoptReadLock(Cursor& c, int64_t pos, bool taken);
  void ReleaseLock(Cursor& c, int64_t pos);
  void ReleaseAll(Cursor& c);
  void RowArgs(const StoreTable& t, std::string_view image, std::vector<std::string>& keys,
               std::vector<SqlValue>& fields, std::vector<SqlArg>& args);
  int16_t InsertOne(Cursor& c, std::string_view image, int key_number, std::string& key_out,
                    int64_t& pos_out);
  bool CheckBuilder(int16_t table, const std::string& statement, SqlBuilder& builder,
                    StatementKind kind, StoreTable** t);
  // What a statement may name of a file's table: its complete name and columns.
  TableShape ShapeOf(int file) const;
  // The archive file whose table has this complete name (0: none).
  int FileNamed(const std::string& complete_name) const;
  // Runs a checked statement with the builder's values; its rows into `out`.
  bool RunQuery(const std::string& statement, SqlBuilder& builder, QueryResult& out);
  // The updates of SQLHelper_Update on the rows it reaches; a status.
  int16_t UpdateRows(StoreTable& t, SqlBuilder& builder);
  bool UpdateFailed(int16_t status, const std::string& text);

  // The journal's tables made when missing (4 on a store that never creates).
  int16_t EnsureJournal();
  int16_t JournalQuery(const std::string& sql, std::span<const SqlArg> args,
                       const std::function<void(SqlStatement&)>& row);
  // Whether a write on `t` is journaled now.
  bool Journaled(const StoreTable& t) const;
  // Run, unit, file, archive and the digest of `after` (NULL without one).
  void EntryArgs(const Cursor& c, std::string_view after, bool has_after, std::string& digest,
                 std::vector<SqlArg>& args) const;
  // A write and its journal entry in one statement (where the database can).
  bool EntryInStatement() const { return !sqlite_; }
  SqlStatement* CombinedWrite(StoreTable& t, int kind);
  void CombinedLeadArgs(const Cursor& c, std::string_view after, bool has_after, std::string& digest,
                        std::vector<SqlArg>& args) const;
  // The entry as a statement of its own, before an update or delete and
  // after an insert; DropEntry takes back one whose write changed nothing.
  int16_t EntryBefore(Cursor& c, int kind, std::string_view after, int64_t& entry);
  int16_t EntryWithoutBefore(Cursor& c, int kind, int64_t pos, std::string_view image);
  void DropEntry(int64_t entry);
  // SQLHelper_Delete of a run: the rows' entries made with the delete.
  bool JournaledBuilderDelete(StoreTable& t, const std::string& statement, SqlBuilder& builder);

  uint32_t stamp_ = 0;
  std::unique_ptr<SqlConnection> conn_;
  std::string db_label_;  // the database as named in messages
  bool sqlite_ = false;
  bool schema_changed_in_tx_ = false;  // schema work done inside a caller's transaction
  uint64_t transaction_serial_ = 0;    // counts the transactions begun
  uint64_t write_serial_ = 0;          // counts the writes of this store, any table
  StoreDictionary dict_;
  std::map<int, std::unique_ptr<StoreTable>> tables_;
  std::vector<Cursor> cursors_;
  std::map<std::pair<int, int64_t>, int> lock_counts_;  // this holder's locks, by record
  bool journal_ready_ = false;  // the journal's tables exist
  // The record locks' file number of the runs going on: no archive file's.
  static constexpr int kRunLockFile = 1000;
  bool insert_answered_later_ = false;  // InsertAnsweredLater asked, no insert since
  int64_t journal_run_ = 0;     // the run whose writes are journaled, 0 for none
  // Records whose rewrite the run has journaled (committed; and in the open
  // transaction): a rewrite with the same bytes again tells an undo nothing
  // more, and a record rewritten once per row would fill the journal.
  std::set<std::pair<int, int64_t>> rewritten_;
  std::vector<std::pair<int, int64_t>> rewritten_in_tx_;
  bool RewriteJournaled(int file, int64_t pos) const {
    return rewritten_.count({file, pos}) ||
           std::find(rewritten_in_tx_.begin(), rewritten_in_tx_.end(), std::make_pair(file, pos)) !=
               rewritten_in_tx_.end();
  }
  std::string journal_unit_;
};

}  // namespace qorvan::platform::store_service
