// Lib_NEWIND: archive files and keyed record operations.
//
// Archive files: the record store service is created and initialised once per
// run (InitRecordStore); each dictionary file gets one position block, filled
// when the file is first opened (create before open, open on first use) and
// kept until CloseAllFiles.  The physical name of a file follows its kind
// (TAB, ARC, TMP, DB_, OLD) and the current archive number.
//
// Every keyed operation works on the process-wide current table number: it
// finds the table's file through the dictionary, opens it on first use, builds
// the key and data buffers, calls the record store, moves the record between
// the store and the table's record area, and returns the store's 16-bit
// status (0 success, 4 key not found, 9 end of file, 80 conflict, 84 record
// locked, 85 file locked, 88 incompatible mode, 20 store not available).
// Unexpected statuses are shown as message 90016 (with the store's own error
// text) unless the quiet flag is set; they are returned in every case.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/util/run_context.h"

namespace qorvan {

namespace platform {
class RecordStore;
}


// ---- Archive files -------------------------------------------------------------

// Why the record store could not be started ("" when it started well, or
// before InitRecordStore): the database's own text.
const std::string& RecordStoreStartError();

// Creates the record store once (no-op when it exists): the run folders, the
// store component, the run's database-access object (CreateRunAccessoAdo, for
// application 26) when there is none yet, the
// store's PartialNameDB, Sys_NumArc, Sys_UserNumber, Sys_ProcessId and
// PathProgramma, then Initialize.  A store that cannot be created or
// initialised (database missing, unreachable, not ours) is reported as message
// 90016 with the database's own text; every later operation then answers a
// status (20 when no store exists) and repeats that text.
void InitRecordStore();
// Disposes of the store and drops it; no-op when none.
void DisposeRecordStore();
platform::RecordStore* GetRecordStore();     // null before InitRecordStore
// Wires the archive layer into the rest of the system: registers the record
// store's creator under its ProgID and InitRecordStore as the record-store
// starter of user management.  Called once by the program at start-up.
void InstallArchiveHooks();

void SetPathProgramma(const std::string& drive);
const std::string& GetPathProgrammaDrive();
const std::string& GetSysNumArc();
// Stores the archive number; a changed value also goes to the store's
// Sys_NumArc (it binds the files opened afterwards).
void SetSysNumArc(const std::string& archive_number);
int CountPosBlk();
void ResizePosBlk(int n);
// Beyond the table: message 90042 ("POSBLK", file); reading gives 128 NULs,
// storing does nothing.
std::string GetPosBlk(int file);
void SetPosBlk(int file, const std::string& block);
// 0 when already open (no store call).  Otherwise creates the file first (its
// status only reported, 59 and 25 silently), then opens it with the
// descriptor's OPEN mode when not 0, else `open_mode`; mode -4 first tries the
// physical file with an exclusive hold (88 when refused).  A failed open
// leaves the slot empty, so the next operation tries again.  Reports the
// status with operation code 0 and returns it.
int16_t OpenArchiveFile(int file, int open_mode);
// The store's create status (20 without a store); makes the archive folder first.
int16_t CreateArchiveFile(int file, bool flag);
std::string GetPhysicalName(int file);
// Closes every open file (operation 1, each status reported), empties the
// slots, then ClearTabTmp(false).
void CloseAllFiles();
void ClearTabTmp(bool flag);
// The store's LoadCodCampiAlternativo(program drive + path, name); a failure
// is shown as message 90016 naming LoadCodCampiAlternativo.
void LoadCodCampi(const std::string& path, const std::string& name);
void CreateRunFolders();
// Descriptor fields of a file (PATH and NAME trimmed); beyond the descriptor
// table message 90042 ("g_aDesFile") and blank / 0.
std::string GetFilePathKind(int file);
int GetFileOpenMode(int file);
int GetFileDb(int file);
std::string GetFileName(int file);
int GetFileRecLen(int file);

// The folder of an archive number.  The application supplies it
// (Hooks().archive_folder, its GetArchiveFolder); without one: ArchiveDrive +
// the archive-number template with the first "xxx" overwritten by the number
// ("001" when empty).
std::string ArchiveFolderOf(const std::string& archive_number);


// Test seam: makes `store` (already initialised) the run's record store, as
// InitRecordStore would; null drops it.
void SetRecordStoreForTesting(std::unique_ptr<platform::RecordStore> store);

// ---- Keyed record operations (current table) -------------------------------
// Reads by key: out position (4 characters), key number (1-based), key value,
// out key, lock bias (0 or 400), lock-check program number, year flag, archive.

int16_t ReadEqual(std::string& position, int key_number, const std::string& key, std::string& key_out,
                  int lock_bias = 0, int program = 0, int year_flag = 0, const std::string& archive = "");
int16_t ReadGreater(std::string& position, int key_number, const std::string& key, std::string& key_out,
                    int lock_bias = 0, int program = 0, int year_flag = 0, const std::string& archive = "");
int16_t ReadGreaterOrEqual(std::string& position, int key_number, const std::string& key, std::string& key_out,
                           int lock_bias = 0, int program = 0, int year_flag = 0,
                           const std::string& archive = "");
int16_t ReadLessThan(std::string& position, int key_number, const std::string& key, std::string& key_out,
                     int lock_bias = 0, int program = 0, int year_flag = 0, const std::string& archive = "");
int16_t ReadLessOrEqual(std::string& position, int key_number, const std::string& key, std::string& key_out,
                        int lock_bias = 0, int program = 0, int year_flag = 0, const std::string& archive = "");
int16_t ReadNext(std::string& position, int key_number, const std::string& key, std::string& key_out,
                 int lock_bias = 0, int program = 0, int year_flag = 0, const std::string& archive = "");
int16_t ReadPrevious(std::string& position, int key_number, const std::string& key, std::string& key_out);
int16_t ReadFirst(std::string& position, int key_number, std::string& key_out);
int16_t ReadLast(std::string& position, int key_number, std::string& key_out);
// Reads the record at `position` (4 characters) into the area.
int16_t ReadDirect(const std::string& position, int key_number, std::string& key_out, int lock_bias = 0,
                   int program = 0, int year_flag = 0, const std::string& archive = "");

// Key-only reads: the area is not touched.
int16_t ReadKeyEqual(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyNext(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyPrevious(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyGreater(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyGreaterOrEqual(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyLessThan(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyLessOrEqual(int key_number, const std::string& key, std::string& key_out);
int16_t ReadKeyFirst(int key_number, std::string& key_out);
int16_t ReadKeyLast(int key_number, std::string& key_out);

// Writes of the current table's area.  Insert retries at once while the
// store answers 85 (at most 4 inserts); update and delete re-read the record
// by position and retry on 80 or 85 (at most 4 attempts).  Before writing,
// NULs become blanks in the text key segments (TYPE 0, in the area itself)
// and, for an insert, in the text fields of the written copy.
int16_t InsertRecord(std::string& position, int key_number, std::string& key_out);
int16_t UpdateRecord(const std::string& position, int key_number, std::string& key_out);
int16_t DeleteRecord(const std::string& position, int key_number);

// One input record's changes as one store transaction (record-manager
// operations 19, 20, 21): the status, a failure also shown as 90016.
int16_t BeginTransaction();
int16_t EndTransaction();
int16_t AbortTransaction();

// Holds the numbering of new records of the current table's file until the
// transaction ends (the store's HoldNumbering), so that several workstations
// creating records at once never compute the same new key: the file is
// opened on first use.  The status; a failure is shown as 90016.
int16_t HoldNumbering();

// Message 90016 for a failed operation (%1 current table, %2 operation code
// as sent, %3 status + CR LF + the store's error text), unless the quiet flag
// is set or the status is 0, 4, 9, 25 or 59.
void ShowOperationError(int file, int operation, int status);

}  // namespace qorvan
