// The import journal: what each import run did to the archives, kept in the
// archive database beside the records, so that a second import of the same
// files can be refused and any run can be undone record by record.
//
// Tables (the store's own, beside qv_meta; made on first use):
//   qv_runs       one row per run: number (never reused), archive, workstation,
//                 user, start, end, outcome (the exit status; NULL while the
//                 run is going on or when it never ended), when it was undone;
//   qv_run_files  the input files of a run: name, size, SHA-256 of the
//                 content, records read and transferred, whether it was read
//                 to its end;
//   qv_journal    one row per record write of a run, in the write's own
//                 statement (PostgreSQL) or transaction (SQLite): the file,
//                 archive and position of the record, the kind of write, the
//                 image before (NULL for an insert) and the SHA-256 of the
//                 image after (NULL for a delete), so an undo can tell a
//                 record changed since.
//
// Writes are journaled only while a run is set (RecordStore::SetJournaledRun)
// and only for files kept per archive or shared; temporary files are not.
// Texts are Windows-1252; times "YYYY-MM-DD HH:MM:SS", local.  Every call
// returns a record-manager status (0 success; 20 store not started; 2 or 18
// for a database that refused, with TextERRORSQL saying why).  None of them
// may run inside an open transaction except where said.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace qorvan::platform {

// Kinds of journaled writes (the record manager's operation codes), and a
// rewrite with the bytes the record holds already: nothing written, nothing
// to put back, but the run relied on the record as it was (no image before).
inline constexpr int kJournalInsert = 2, kJournalUpdate = 3, kJournalDelete = 4, kJournalKept = 5;

struct JournalRun {
  int64_t run = 0;
  std::string archive;      // "001"
  std::string workstation;  // host and system root of the workstation
  int user_number = 0;
  std::string user_name;
  std::string started, ended;  // ended "" while going on (or killed)
  int outcome = -1;            // exit status; -1 while going on (or killed)
  std::string undone;          // when it was undone, "" when it was not
  int64_t writes = 0;          // record writes journaled (filled by ListRuns)
};

struct JournalFile {
  int64_t run = 0;
  int seq = 0;  // 1, 2 ... in the order of the run
  std::string name;
  int64_t size = 0;
  std::string sha256;  // 64 hexadecimal digits
  int64_t records = 0, transferred = 0;
  bool complete = false;  // read to its end (not stopped, not killed)
};

struct JournalWrite {
  int64_t seq = 0;  // the journal's order of writes
  int64_t run = 0;
  std::string unit;  // the declaration code the write belongs to, "" for none
  int file = 0;
  std::string arc;  // archive number of the record's file, "" for a shared file
  int64_t pos = 0;
  int kind = 0;     // kJournalInsert / Update / Delete
  bool has_before = false;
  std::string before;      // image before (update, delete)
  std::string after_hash;  // SHA-256 (32 bytes) of the image after (insert, update)
};

class ImportJournal {
 public:
  virtual ~ImportJournal() = default;
  // Writes a new run's entry (committed at once) and sets `run.run`.
  // `run.started` is filled with the time now when empty.  The run is held
  // as going on (a record lock other workstations see) until CloseRun, or
  // until this store's process ends however it ends.
  virtual int16_t OpenRun(JournalRun& run) = 0;
  // Adds an input file to a run (committed at once; `file.seq` chosen by the
  // caller, unique within the run).
  virtual int16_t AddRunFile(const JournalFile& file) = 0;
  // Records how far a file of a run got.
  virtual int16_t FinishRunFile(int64_t run, int seq, int64_t records, int64_t transferred, bool complete) = 0;
  // Ends a run's entry: its end time (now) and outcome; no longer going on.
  virtual int16_t CloseRun(int64_t run, int outcome) = 0;
  // True while another process's store holds `run` as going on: a run
  // without an end that is not going on was killed.
  virtual bool RunGoingOn(int64_t run) = 0;
  // The newest run not undone that read a file of content `sha256` to its end
  // into `archive`: 0 with `found` filled (its run and files: `file` the one
  // matching), 4 when there is none.
  virtual int16_t FindImportedFile(const std::string& archive, const std::string& sha256, JournalRun& found,
                                   JournalFile& file) = 0;
  // The runs of `archive` ("" for every archive), oldest first, and their files.
  virtual int16_t ListRuns(const std::string& archive, std::vector<JournalRun>& runs,
                           std::vector<JournalFile>& files) = 0;
  // The writes of a run in the order they were made.
  virtual int16_t RunWrites(int64_t run, std::vector<JournalWrite>& writes) = 0;
  // Drops the writes of `run` that belong to declaration `unit`, inside the
  // caller's transaction: the undo of that declaration commits with it, so
  // an undo stopped part way goes on later from the declarations left.
  virtual int16_t DropUnitWrites(int64_t run, const std::string& unit) = 0;
  // Marks a run undone (now); its files no longer count as imported.
  virtual int16_t MarkUndone(int64_t run) = 0;
  // Drops the entries, files and writes of runs that started before
  // `before` ("YYYY-MM-DD HH:MM:SS"); `dropped` the number of runs.
  virtual int16_t PruneRuns(const std::string& before, int64_t& dropped) = 0;
};

}  // namespace qorvan::platform
