// FORMROO_: the procedure's key scheme (application key hook): the initial key of the
// current table and the removal of a record with its dependent areas.
#pragma once
#include <string>

namespace qorvan {

// Initial key of the current table for key number k: the declaration code
// (KeyPadre of table 001) for the declaration file, the three-digit table
// number for files 21 and 69, otherwise for k = 1 the stem of BuildKeyOneStem
// followed by KeyMov when the table has a counter, and "" for other keys.
// Changes the area's KeyPadre / KeyCustom as BuildKeyOneStem does.
std::string GetInitialKey(int key_number);
// Parent key and custom part of key 1 of the current table.  Stores the
// parent's full key (when there is a parent) as the area's KeyPadre and the
// custom part (key flag 2) as its KeyCustom.
std::string BuildKeyOneStem(int key_number, int unused);
// Deletes the records of table t whose key 1 begins with `key` (current
// archive only) and those of its dependent tables (all levels, whatever
// file holds them), then clears the areas of the table and its dependent tables
// and deletes their memo records.  Returns 0; the first failed memo delete's
// status; 2 when the delete could not be built or run (message 90016 unless
// quiet; the areas are then left as they were); 4 for an empty key, which
// would select the whole table and deletes nothing.  The current table
// number is restored.
int DeleteRecordTree(int table, const std::string& key, int unused);
// Installs GetInitialKey as the record areas' initial-key hook,
// SetDerivedFields as the table writes' derived-fields hook and the record
// locks' check into the keyed reads.  Called once at program start.
void InstallApplicationHooks();

}  // namespace qorvan
