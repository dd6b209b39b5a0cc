// Lib_NEWIND (archive files): the record store service and the archive
// files.  The service is created and initialised once per run
// (InitRecordStore); each dictionary file gets one position block, filled
// when the file is first opened (create before open, open on first use) and
// kept until CloseAllFiles.  The physical name of a file follows its kind
// (TAB, ARC, TMP, DB_, OLD) and the current archive number.  Every call of
// the archive layer into the store goes through DispatchOperation.
#pragma once
#include <cstdint>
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

// ---- The door to the store ------------------------------------------------------

// Sends operation `op` with its buffers to the record store, the current
// table as the store's ILIN (but for Close, 1): the store's status, 20 when
// there is no store.
int16_t DispatchOperation(int op, std::string& block, std::string& data, int32_t& data_len, std::string& key,
                          int16_t key_len, int key_number);

// Message 90016 for a failed operation (%1 current table, %2 operation code
// as sent, %3 status + CR LF + the store's error text), unless the quiet flag
// is set or the status is 0, 4, 9, 25 or 59.
void ShowOperationError(int file, int operation, int status);
// Message 90016 for a failure outside the operation codes (`operation` names
// it), with the error text on a line of its own, unless the quiet flag is set.
void ShowStoreFailure(const std::string& operation, int status, const std::string& text);

}  // namespace qorvan
