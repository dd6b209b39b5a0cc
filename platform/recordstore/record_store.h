// The keyed-record store service: the archives' record manager.  It offers
// the Btrieve operation set (get equal / next / previous ..., insert, update,
// delete, record locks, transactions) by operation code over SQL tables, one
// table per archive file of the dictionary, on one of two backends chosen at
// Initialize from ServerConfig.ini: an embedded SQLite database file (the
// default) or a PostgreSQL server shared by several workstations.
//
// Calling shape of every keyed operation (the record manager's own):
//   status = MyBtrCall_X(op code, position block, data buffer, data length,
//                        key buffer, key length, key number 0-based)
// The op code tells the variant: +50 = key only (no data returned), +400 =
// take a record lock (multiple-record, no wait).  The position block is the
// 128-character text that MyBtrCall_OpenExt filled; the caller keeps it and
// hands it back unchanged.  After every successful operation its last four
// characters are the current record's position (little-endian bytes).
//
// Storage, as other tools see it: table "f" + file number in three digits
// (file 4 -> f004), columns Sys_NumArc (files of kind ARC, and OLD with DB;
// TMP files too, beside Sys_Owner), pos (never reused), image (the record as
// written, the source of truth), k1..kN (key values, byte-ordered) and one
// column per field that CODCAMPIQVD.XML names for the file's tables.
//
// Text crossing this interface is Windows-1252 bytes.  Nothing here throws;
// failures are statuses, with the backend's own text in TextERRORSQL.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/recordset.h"
#include "platform/recordstore/import_journal.h"
#include "platform/recordstore/sql_builder.h"

namespace qorvan::platform {

// Statuses (the record manager's numbering).
inline constexpr int16_t kRsOk = 0;
inline constexpr int16_t kRsInvalidOperation = 1;   // operation not supported
inline constexpr int16_t kRsIoError = 2;            // database error (text in TextERRORSQL)
inline constexpr int16_t kRsFileNotOpen = 3;        // block not from an open file
inline constexpr int16_t kRsKeyNotFound = 4;
inline constexpr int16_t kRsDuplicateKey = 5;
inline constexpr int16_t kRsInvalidKeyNumber = 6;
inline constexpr int16_t kRsNoCurrentRecord = 8;    // update/delete/next without a current record
inline constexpr int16_t kRsEndOfFile = 9;
inline constexpr int16_t kRsFileNotFound = 12;      // file not in the dictionary / not created
inline constexpr int16_t kRsDiskFull = 18;          // the database cannot store: disk full, write
                                                    // error, read-only database, lost server
inline constexpr int16_t kRsStoreInactive = 20;     // not initialised, database unavailable
inline constexpr int16_t kRsDataBufferShort = 22;   // record longer than the buffer
inline constexpr int16_t kRsTransactionActive = 37;
inline constexpr int16_t kRsNoTransaction = 39;
inline constexpr int16_t kRsInvalidPosition = 43;   // get direct on a position that holds no record
inline constexpr int16_t kRsAccessDenied = 46;      // write on a file opened read-only (mode -2)
inline constexpr int16_t kRsFileExists = 59;
inline constexpr int16_t kRsConflict = 80;          // record gone since it was read
inline constexpr int16_t kRsRecordLocked = 84;
inline constexpr int16_t kRsFileLocked = 85;        // database busy beyond the wait

// Statuses of the system's own, beside the record manager's: a lock file of
// user management that could not be released, and a placeholder record
// inserted but not locked after it.
inline constexpr int16_t kRsCreateError = 25;       // the file could not be created
inline constexpr int16_t kRsLockFileKept = 81;
inline constexpr int16_t kRsIncompatibleMode = 88;  // an exclusive open refused
inline constexpr int16_t kRsPlaceholderNotLocked = 999;

// Operation codes (the record manager's numbering).  A read's code plus
// kOpKeyOnly reads the key alone (50 is Get Greater Or Equal key-only, as
// 59 is); plus kLockBias it takes the record's lock as it reads.
inline constexpr int16_t kOpOpen = 0, kOpClose = 1, kOpInsert = 2, kOpUpdate = 3, kOpDelete = 4,
                         kOpGetEqual = 5, kOpGetNext = 6, kOpGetPrevious = 7, kOpGetGreater = 8,
                         kOpGetGreaterOrEqual = 9, kOpGetLessThan = 10, kOpGetLessOrEqual = 11,
                         kOpGetFirst = 12, kOpGetLast = 13, kOpCreate = 14, kOpBeginTransaction = 19,
                         kOpEndTransaction = 20, kOpAbortTransaction = 21, kOpGetPosition = 22,
                         kOpGetDirect = 23, kOpUnlock = 27, kOpGetNextExtended = 36, kOpInsertExtended = 40;
inline constexpr int16_t kOpKeyOnly = 50;
inline constexpr int16_t kLockBias = 400;
// Key number of Unlock that frees every lock of the position block.
inline constexpr int16_t kUnlockAllOfBlock = -2;

inline constexpr size_t kPosBlockSize = 128;

// One field of the field-code dictionary (CODCAMPIQVD.XML).
struct FieldInfo {
  std::string Codice;     // "T001.015"
  std::string NomeCampo;  // column name
  std::string Tabella;    // "001"
  int16_t Numero = 0;
  int16_t Posizione = 0;  // 1-based character
  int16_t Lunghezza = 0;
  int16_t Tipo = 0;       // folded type: 1,2,4,10 text; 6 int16; 7 float; 8/28 double; 9 int32; 11 date; 12 memo
  int16_t Decimali = 0;
};

class RecordStore {
 public:
  virtual ~RecordStore() = default;

  // Times the store has waited for its database server so far (0 for the
  // embedded database): what a record costs on a distant server.
  virtual int64_t ServerRoundTrips() const { return 0; }
  // For a caller that keeps sending, record after record, with nobody to
  // answer in between (an automatic import): the release of a record lock
  // then travels with the next statement instead of waiting for the server
  // on its own.  Turning it off sends what is still owed.
  virtual void SetUnlocksWithNextStatement(bool /*on*/) {}

  // Asks that the read `op` (a read by key: equal, greater, less, or their
  // key-only and locking variants; or a read by position, with the position
  // in data[0..3]) would make on `pos_block` with `key` and `key_number`
  // travel with the next wait for the server, inside the current
  // transaction: that read, when it comes with the same arguments and
  // nothing was written to its file in between, is then answered without a
  // wait of its own.  For a caller that knows what it will read next.
  // Nothing changes in what any read answers; a read ahead that is never
  // asked for is dropped at the end of the transaction (a lock it took
  // released).  A no-op for the embedded database, outside a transaction,
  // and for operations it cannot read ahead.
  virtual void ReadAhead(int16_t /*op*/, const std::string& /*pos_block*/, const std::string& /*data*/,
                         const std::string& /*key*/, int16_t /*key_number*/) {}

  // For a caller whose next insert, update or delete is the last write of the
  // current transaction and who ends the transaction (EndTransaction) at
  // once when that write succeeds: on a server the commit then travels with
  // the write, one wait less.  A write that fails commits nothing.  Reads
  // asked ahead after this call (ReadAhead, without a lock) are those of the
  // next transaction: they travel behind the commit and answer that
  // transaction's reads as reads ahead of its own.
  virtual void CommitWithNextWrite() {}
  // For a caller that does nothing with the next insert of the current
  // transaction but go on to its next write: on a server the insert travels
  // with that write (or the commit), one wait less.  The insert answers 0 at
  // once, without a position (its block has no current record then); if the
  // server refuses it, the next operation answers that refusal instead, and
  // the transaction can only be aborted.
  virtual void InsertAnsweredLater() {}

  // ---- The import journal (import_journal.h) ----
  // The journal of the open database: its runs, files and writes.  Null
  // before Initialize.  On a store that never creates, a database without a
  // journal answers as one with no runs.
  virtual ImportJournal* Journal() { return nullptr; }
  // From now on every record write (insert, update, delete; not of temporary
  // files) is journaled under run `run` and the declaration code `unit` ("" for
  // writes that belong to no declaration), in the write's own statement or
  // transaction, so the entry is as durable as the write; run 0 stops
  // journaling.  Writes outside a run are not journaled.  Sends nothing.
  virtual void SetJournaledRun(int64_t /*run*/, const std::string& /*unit*/) {}
  // Puts a deleted record back at its old position `pos` in the block's file
  // (the undo of a delete: positions are never reused, so it is free), its
  // key and field columns made from `image`; the block is then on it.  0, 3
  // (block not open), 5 (a key is another record's now), 46 (read-only), 2.
  virtual int16_t RestoreDeleted(std::string& /*pos_block*/, const std::string& /*image*/, int64_t /*pos*/) {
    return kRsInvalidOperation;
  }

  // Properties written by the framework before Initialize (Sys_NumArc may
  // change later: it binds the files opened afterwards).
  const std::string& PartialNameDB() const { return partial_name_db_; }
  void SetPartialNameDB(const std::string& v) { partial_name_db_ = v; }
  const std::string& Sys_NumArc() const { return sys_num_arc_; }
  void SetSys_NumArc(const std::string& v) { sys_num_arc_ = v; }
  int16_t Sys_UserNumber() const { return sys_user_number_; }
  void SetSys_UserNumber(int16_t v) { sys_user_number_ = v; }
  int32_t Sys_ProcessId() const { return sys_process_id_; }
  void SetSys_ProcessId(int32_t v) { sys_process_id_ = v; }
  const std::string& PathProgramma() const { return path_programma_; }
  void SetPathProgramma(const std::string& v) { path_programma_ = v; }
  int16_t ILIN() const { return ilin_; }
  void SetILIN(int16_t v) { ilin_ = v; }
  // Existing archives only, for readers (set before Initialize): nothing is
  // created - no database file or its folder, no schema, no bookkeeping or
  // file table - and a file's existing table is read as it stands, not
  // brought in line with the dictionary.  What is missing answers 12 (a file
  // or the embedded database file) or 20 (the schema), with TextERRORSQL
  // naming it.  Only the empty lock file of the record locks beside an
  // embedded database is still made when missing.
  bool NeverCreate() const { return never_create_; }
  void SetNeverCreate(bool v) { never_create_ = v; }
  // The last error text of the database or of the service; emptied at the
  // start of every call.
  const std::string& TextERRORSQL() const { return text_error_sql_; }

  // Reads the dictionary (PathProgramma\FIL_, IND_ and, when present, TAB_ of
  // `cer_code` and then of `procedure_code`), reads root\ServerConfig.ini and
  // opens the database (creating the SQLite file or the PostgreSQL schema on
  // first use).  `root` is a Windows path ("D:\MERA-STD").  Returns 0, or
  // 12 (dictionary file missing or invalid), 20 (database unreachable, not a
  // database of ours, unsupported dialect) with TextERRORSQL saying why.
  virtual int16_t Initialize(const std::string& root, const std::string& cer_code,
                             const std::string& procedure_code) = 0;

  // Opens file `file_number` for the current Sys_NumArc (ARC files) and fills
  // `pos_block`.  Returns 0, 12 (not in the dictionary or never created), 20.
  // Mode -2 opens read-only; other modes behave as normal.
  virtual int16_t MyBtrCall_OpenExt(int16_t file_number, int16_t open_mode,
                                    std::string& pos_block) = 0;
  // Creates the file's table when it does not exist: 0, or 59 when it does.
  // `pos_block` is left as given (create does not open).
  virtual int16_t MyBtrCall_CreateExt(int16_t file_number, bool replace_flag,
                                      std::string& pos_block) = 0;

#define QV_RS_OP(name)                                                                 \
  virtual int16_t MyBtrCall_##name(int16_t op, std::string& pos_block, std::string& data, \
                                   int32_t& data_len, std::string& key, int16_t key_len,  \
                                   int16_t key_number) = 0
  QV_RS_OP(Close);               // 1: frees the block, releases its locks
  QV_RS_OP(Insert);              // 2: data_len bytes of data; 5 on a duplicate
  QV_RS_OP(Update);              // 3: the block's current record; 8 without one
  QV_RS_OP(Delete);              // 4: the block's current record; 8 without one
  QV_RS_OP(GetEqual);            // 5, 55, 405
  QV_RS_OP(GetNext);             // 6, 56
  QV_RS_OP(GetPrevious);         // 7, 57
  QV_RS_OP(GetGreater);          // 8, 58
  QV_RS_OP(GetGreaterOrEqual);   // 9, 50, 59, 409
  QV_RS_OP(GetLessThan);         // 10, 60
  QV_RS_OP(GetLessOrEqual);      // 11, 61
  QV_RS_OP(GetFirst);            // 12, 62
  QV_RS_OP(GetLast);             // 13, 63
  QV_RS_OP(BeginTransaction);    // 19
  QV_RS_OP(EndTransaction);      // 20
  QV_RS_OP(AbortTransaction);    // 21
  QV_RS_OP(GetPosition);         // 22: position in data[0..3]
  QV_RS_OP(GetDirect);           // 23, 423: position taken from data[0..3]
  QV_RS_OP(Unlock);              // 27: key number -2 = all locks of the block
  QV_RS_OP(GetNextExt);          // 36, 86: not supported (status 1)
  QV_RS_OP(InsertExt);           // 40: data = count(2) + (len(2) + record)...
#undef QV_RS_OP

  // Picks the method by operation code; a code without a method answers 0
  // and calls nothing.
  virtual int16_t Dispatch(int16_t op, std::string& pos_block, std::string& data,
                           int32_t& data_len, std::string& key, int16_t key_len,
                           int16_t key_number) = 0;

  // Holds the numbering of new records of the block's file for this holder
  // until the current transaction ends: another holder asking the same for
  // the same file waits until then, so the highest key read after this call
  // stays the highest until this transaction's new record is committed (or
  // rolled back).  Returns 0, 3 (block not from an open file), 39 (no
  // transaction), 18 (database lost) or 2.  Where a transaction keeps every
  // other writer out already (SQLite) there is nothing more to hold.
  virtual int16_t HoldNumbering(const std::string& pos_block) = 0;

  // Empties the temporary (TMP) files of this process; with `all_of_user`
  // also the user's shared temporary files (names beginning MULTI_).
  virtual void DeleteFromTabTmp(bool all_of_user) = 0;
  // Closes every file, drops every lock, rolls back an open transaction and
  // closes the database.  Safe to call twice; the destructor calls it.
  virtual void Dispose() = 0;

  // Reads the field-code dictionary: `path` is its folder (the file is
  // path\name.XML) or the file itself.  Files opened later get a column per
  // field; files already open get theirs at once (values filled from the
  // stored images).  False when the file is missing or invalid.
  virtual bool LoadCodCampiAlternativo(const std::string& path, const std::string& name) = 0;
  // Field of table `table_dot` ("001.") starting at character `start` ("13").
  virtual bool ReadInfoCampoByProgrApplicativo(FieldInfo& info, const std::string& table_dot,
                                               const std::string& start) = 0;
  // Field by code ("T001.015").
  virtual bool ReadInfoCampoApplicativo(FieldInfo& info, const std::string& code) = 0;

  // Statement builder on table `main_table` (a table number; its file's SQL
  // table).  Null when the table has no file (SQLHelper_LastError says why).
  virtual std::unique_ptr<SqlBuilder> SQLHelper_GetObject(int16_t main_table, bool distinct,
                                                          int32_t top,
                                                          const SelectColumns* columns) = 0;
  virtual std::unique_ptr<SelectColumns> SQLHelperSelectColumns_GetObject() = 0;
  // SQL name of a table's file table, schema-qualified and quoted on
  // PostgreSQL ("qxstudio"."f001"), quoted on SQLite ("f001"); "" when the
  // table has no file.
  virtual std::string GetTabCompleteName(int16_t table) = 0;
  // Archive-number and history values bound to an open file's block.  False
  // when the block is not an open file's.
  virtual bool SQLHelper_GetPosBlk(const std::string& pos_block, int16_t table,
                                   std::string& archive_value, std::string& history_value) = 0;
  // Runs the builder's DELETE with its bound values.  `statement` must be the
  // builder's own CreateSQL text (anything else is refused, so no outside
  // text ever runs).  False on failure, with SQLHelper_LastError set.
  virtual bool SQLHelper_Delete(int16_t table, const std::string& statement,
                                SqlBuilder& builder) = 0;
  // Runs the builder's SELECT COUNT(*): the count, or -1 with
  // SQLHelper_LastError set.
  virtual int64_t SQLHelper_GetCountResult(int16_t table, const std::string& statement,
                                           SqlBuilder& builder) = 0;
  // Runs the builder's SELECT: the rows in `out` (texts Windows-1252).
  // False on failure, with SQLHelper_LastError set.
  virtual bool SQLHelper_GetQueryResult(int16_t table, const std::string& statement, SqlBuilder& builder,
                                        QueryResult& out) = 0;
  // The same rows as a disconnected recordset, on its first row.
  virtual bool SQLHelper_GetQueryRecorset(int16_t table, const std::string& statement, SqlBuilder& builder,
                                          db::Recordset& out) = 0;
  // Runs the builder's UPDATE as the keyed Update would, one record at a
  // time in one transaction (within the caller's, when one is open): each
  // record's image gets the new values at its fields' places and its key
  // and field columns follow.  All or nothing: a value that does not fit its
  // field, a key made a duplicate of another record's (status 5) or a
  // record locked by another holder (84) leaves every record as it was.
  // False on failure, with SQLHelper_LastError set (and the status of the
  // record manager in SQLHelper_LastStatus).
  virtual bool SQLHelper_Update(int16_t table, const std::string& statement, SqlBuilder& builder) = 0;
  // The record manager's status of the last SQLHelper_Update (0 after success).
  int16_t SQLHelper_LastStatus() const { return sql_helper_last_status_; }
  // Empty after a successful SQLHelper_* call.
  const std::string& SQLHelper_LastError() const { return sql_helper_last_error_; }

 protected:
  std::string partial_name_db_;
  bool never_create_ = false;
  std::string sys_num_arc_;
  int16_t sys_user_number_ = 0;
  int32_t sys_process_id_ = 0;
  std::string path_programma_;
  int16_t ilin_ = 0;
  std::string text_error_sql_;
  std::string sql_helper_last_error_;
  int16_t sql_helper_last_status_ = 0;
};

// A new, uninitialised service; the backend is chosen by Initialize.
std::unique_ptr<RecordStore> CreateRecordStore();

}  // namespace qorvan::platform
