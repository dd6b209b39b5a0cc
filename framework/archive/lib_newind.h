// Lib_NEWIND: archive files and keyed record operations.
//
// Every keyed operation works on the process-wide current table number: it
// finds the table's file through the dictionary, opens it on first use, builds
// the key and data buffers, calls the record store, moves the record between
// the store and the table's record area, and returns the store's 16-bit
// status (0 success, 4 key not found, 9 end of file, 80 conflict, 84 record
// locked, 85 file locked, 88 incompatible mode).  Unexpected statuses are shown
// as message 90016 unless the quiet flag is set.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

namespace platform {
class RecordStore;
}

// ---- Process-wide state ------------------------------------------------------

// The current table number: every keyed record operation works on it; callers
// set it before the call and restore their own value afterwards.
int16_t GetCurrentTable();
void SetCurrentTable(int16_t table);

// While set, record-operation errors are not shown.
bool GetQuietFlag();
void SetQuietFlag(bool quiet);

// Message 90042 for an index outside one of the internal tables.
void ShowIndexError(const std::string& array_name, int index);

// ---- Archive files -------------------------------------------------------------

void InitRecordStore();                      // creates and initialises the store once
void DisposeRecordStore();
platform::RecordStore* GetRecordStore();     // null before InitRecordStore
void SetPathProgramma(const std::string& drive);
const std::string& GetPathProgrammaDrive();
const std::string& GetSysNumArc();
void SetSysNumArc(const std::string& archive_number);
int CountPosBlk();
void ResizePosBlk(int n);
std::string GetPosBlk(int file);
void SetPosBlk(int file, const std::string& block);
int16_t OpenArchiveFile(int file, int open_mode);
int16_t CreateArchiveFile(int file, bool flag);
std::string GetPhysicalName(int file);
void CloseAllFiles();
void ClearTabTmp(bool flag);
void LoadCodCampi(const std::string& path, const std::string& name);
void CreateRunFolders();
void MakePath(const std::string& path);
std::string GetFilePathKind(int file);
int GetFileOpenMode(int file);
int GetFileDb(int file);
std::string GetFileName(int file);
int GetFileRecLen(int file);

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

// Writes of the current table's area.
int16_t InsertRecord(std::string& position, int key_number, std::string& key_out);
int16_t UpdateRecord(const std::string& position, int key_number, std::string& key_out);
int16_t DeleteRecord(const std::string& position, int key_number);

// One input record's changes as one store transaction (record-manager
// operations 19, 20, 21).
int16_t BeginTransaction();
int16_t EndTransaction();
int16_t AbortTransaction();

// Message 90016 for a failed operation, unless quiet or a tolerated status.
void ShowOperationError(int file, int operation, int status);

}  // namespace qorvan
