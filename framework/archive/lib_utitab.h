// Lib_UTITAB: table writes.  The transfer code fills record areas, declares the
// tables and the buffer state in the form state, and asks this module to store
// them: a group of tables at once, one record as new, or one over the stored one.
// Failures are returned as record-store statuses (0 = success) so that the
// caller can report them; they are also shown as messages unless quiet.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// Writes every table of ColTabDb by BufState; the first non-zero status, or 0.
// Leaves the current table on the last table of the list.
int16_t SaveTables();
// Inserts the current table's area as a new record; status.
int16_t WriteRecord();
// Updates the stored record with the current table's area; status (0 also
// when nothing had to be written).
int16_t RewriteRecord();
// Clears the areas of table t and its sub-tables and deletes their memo records.
void ClearTableTree(int table, const std::string& key, int level);
// Deletes the memo records of the current table's record; status.
int16_t DeleteMemoRecords(const std::string& key);

}  // namespace qorvan
