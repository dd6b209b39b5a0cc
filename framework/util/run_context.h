// The run context: the process-wide "current" values that the layers of the
// framework share — the current table number that every keyed record
// operation works on, the quiet flag that silences record-operation errors,
// and the user record filled at program start (user number, name, archive
// drive, alias stamped on declarations).  They live in one struct at the
// bottom of the framework, so that every layer reads them without reaching
// into the layer that happens to change them.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// ---- Current table and quiet flag ----------------------------------------------

// The current table number: every keyed record operation works on it; callers
// set it before the call and restore their own value afterwards.
int16_t GetCurrentTable();
void SetCurrentTable(int16_t table);

// While set, record-operation errors are not shown.  Operations set it
// around their work and clear it when they end; clearing falls back to the
// run's own quietness (SetRunQuiet), so that a run nobody watches (started
// for a user number) stays quiet from its start to its end: its per-record
// outcomes go to the transfer report, not to message boxes.
bool GetQuietFlag();
void SetQuietFlag(bool quiet);
// The run's own quietness, and the flag with it (false until set).
void SetRunQuiet(bool quiet);

// The current buffer: the record areas of every table are kept in buffers 1
// to n, and the one in use is the same for all (SetCurrentBuffer of the
// record areas changes it together with the areas).
int16_t GetCurrentBuffer();
void SetCurrentBufferNumber(int16_t n);

// ---- The user record ----------------------------------------------------------------

int16_t UserNumber();             // 0 = no user: the import does nothing
void SetUserNumber(int16_t number);
const std::string& UserName();
void SetUserName(const std::string& name);
const std::string& ArchiveDrive();  // two characters, e.g. "D:"
void SetArchiveDrive(const std::string& drive);
const std::string& Alias();
void SetAlias(const std::string& alias);
void ResetUserRecord();

// Every value back to its start (tests).
void ResetRunContext();

}  // namespace qorvan
