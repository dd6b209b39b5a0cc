// Lib_FORMKEY: key formation.  A key value is the concatenation of the record's
// key segments described by the dictionary; key 1 is split into the parent
// part (KeyPadre), the custom part (KeyCustom, key flag 2) and the movement
// counter (KeyMov, key flag 4).  All operations work on the current table
// number.  A table whose file has no descriptor for a key gives empty texts
// and zero widths; nothing here shows a message of its own.
#pragma once
#include <string>

namespace qorvan {

// Key k cut from the current table's record (Value); "" for an empty area.
std::string GetAreaKey(int key_number);
// The parent part of key 1 cut from the current table's record.
std::string GetParentKeyOfArea();
// The number of parent-part segments of key 1 as two characters ("03"); a
// key with fewer segments than its flags ask for gives "00".
std::string GetKeyPadreSegCount();
// The parent part followed (key flag 2) by the custom part of a key 1 text:
// the key without its counter.  A short text gives what it has.
std::string GetKeyPrefix(const std::string& key, int key_number);
// The counter part of a key 1 text: its last w characters, w = the length of
// key 1's last segment (the whole text when shorter).
std::string GetKeyMovPart(const std::string& key);
// For key 1 of `table`: the length of its last segment and its segment count
// (0 and 0 without a key descriptor).
void GetKeyMovLength(int table, int& width, int& segment_count);
// The full key 1 of the current table's parent record, from the parent's area
// (KeyPadre, then KeyCustom / KeyMov by the parent's flags); "" without a parent.
std::string BuildParentKey();

}  // namespace qorvan
