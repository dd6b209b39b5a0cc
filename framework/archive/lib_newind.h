// Lib_NEWIND: keyed record operations and archive files.
// (Foundation part: the process-wide current table number and quiet flag,
// which every keyed operation works with.)
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// The current table number: every keyed record operation works on it; callers
// set it before the call and restore their own value afterwards.
int16_t GetCurrentTable();
void SetCurrentTable(int16_t table);

// While set, record-operation errors are not shown.
bool GetQuietFlag();
void SetQuietFlag(bool quiet);

// Creates every missing level of a folder path (Windows path, drive first).
// A level that cannot be created shows message 95205 (%1 error number and
// description, %2 the whole path) and the walk goes on with the next level.
void MakePath(const std::string& path);

}  // namespace qorvan
