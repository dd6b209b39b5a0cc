// Lib_UTITAB: table writes.  The transfer code fills record areas, declares the
// tables and the buffer state in the form state, and asks this module to store
// them: a group of tables at once, one record as new, or one over the stored one.
// Failures are returned as record-store statuses (0 = success) so that the
// caller can report them; they are also shown as messages unless quiet.
// Before every insert and rewrite the application's derived-fields hook runs
// on the current table's area.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace qorvan {

// Writes every table of ColTabDb (up to a 0) by BufState: 1 = new records
// (table 1 is rewritten over the placeholder its lock created, the others
// inserted) when any area changed or the first table is 1 or 2; 2 = every
// table rewritten when any area changed; other states: nothing.  Every table
// is attempted; returns the first non-zero status, or 0.  Leaves the current
// table on the last table of the list (0 when the list holds a 0).
int16_t SaveTables();
// Inserts the current table's area as a new record (under the next free
// counter when the form asks for progressive keys); on success BtrRecIdx :=
// its position.  AreaUpd is reset either way.  Returns the insert's status;
// 0 without writing for BufState 4 and 999.
int16_t WriteRecord();
// Updates the stored record (at the area's position) with the current table's
// area; the stored record is read first by position and the area's image put
// back.  Returns the update's or that read's status; 0 without writing for
// BufState 4; 8 (no current record) when the area holds no record read from
// the archive (message 90005 when it was not changed either).  AreaUpd is
// reset after an update; message 90001 when the stored key belongs to another
// parent (the update is made all the same).
int16_t RewriteRecord();
// Sends ahead (ReadAheadDirect) the re-read by position that RewriteRecord of
// the current table will make; nothing when its area holds no record read.
void ReadAheadRewrite();
// Clears the areas of table t and its sub-tables (position, record, change
// mark) and deletes their memo records whose key begins with `key`.  Siblings
// of the starting table (level 1) are left alone.  Returns the first failed
// memo delete's status, or 0.  Leaves the current table on the last table
// visited.
int16_t ClearTableTree(int table, const std::string& key, int level);
// Deletes the memo records of the current table's record (KeyMemo beginning
// with `key` + the table number) and on success clears the memo table's area.
// Returns 0 (also for a table without memo table), or a non-zero status when
// the delete could not be built or failed (message 90016 unless quiet).
int16_t DeleteMemoRecords(const std::string& key);

}  // namespace qorvan
