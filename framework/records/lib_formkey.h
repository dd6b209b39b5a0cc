// Lib_FORMKEY: key formation.  A key value is the concatenation of the record's
// key segments described by the dictionary; key 1 is split into the parent
// part (KeyPadre), the custom part (KeyCustom) and the movement counter
// (KeyMov).  All operations work on the current table number.
#pragma once
#include <string>

namespace qorvan {

std::string GetAreaKey(int key_number);
std::string GetParentKeyOfArea();
std::string GetKeyPadreSegCount();   // two characters, "03"
std::string GetKeyPrefix(const std::string& key, int key_number);
std::string GetKeyMovPart(const std::string& key);
void GetKeyMovLength(int table, int& width, int& segment_count);
std::string BuildParentKey();
// Fills the current table's area by a key read unless it holds a read record;
// not_found 1 when the record does not exist (a new record is then prepared).
// Returns the read's status (0 also when nothing had to be read).
int ReadAreaByKey(int key_number, int& not_found);

}  // namespace qorvan
