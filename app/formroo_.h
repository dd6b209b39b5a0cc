// The procedure's key scheme (application key hook): the initial key of the
// current table and the removal of a record with its dependent areas.
#pragma once
#include <string>

namespace qorvan {

// Initial key of the current table for key number k.
std::string GetInitialKey(int key_number);
// Parent key and custom part of key 1 of the current table; stores them in the area.
std::string BuildKeyOneStem(int key_number, int unused);
// Deletes the records of table t whose key 1 begins with `key`, then clears the
// areas of the table and its dependent tables.  Returns the delete's status (0 ok).
int DeleteRecordTree(int table, const std::string& key, int unused);
// Installs GetInitialKey / SetDerivedFields as the framework's hooks.
void InstallApplicationHooks();

}  // namespace qorvan
