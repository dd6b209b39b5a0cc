// QORVAN_ (store statistics): for measuring, not for the operator.  When the
// environment names a file in QORVAN_STORE_STATS, each input file transferred
// appends one line to it: the file's name, its records and the times the
// record store waited for its server meanwhile ("CU-MEN2 1836 22032").  The
// benchmark of the import reads it to show the waits per record by file.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// Before the first record of an input file.
void StoreStatisticsFileStarted();
// After its last record: `records` read.
void StoreStatisticsFileFinished(const std::string& file, int64_t records);

}  // namespace qorvan
