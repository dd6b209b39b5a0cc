// Lib_GETBUF: loading of the areas of the tables a transfer works on, by the
// buffer state of the form (1 new records; 2 or 4 the stored records), and the
// reading of one area by its initial key (ReadAreaByKey of Lib_FORMKEY, which
// reads the archive and so sits above the record areas).
#pragma once
#include <cstdint>

namespace qorvan {

// Loads the areas of ColTabDb (up to a 0) by BufState.
// - 1: every table gets a new record under its initial key (PrepareNewRecord).
// - 2, 4: every table whose area holds no read record is looked up by its
//   initial key (the first key at or after it, of the same parent and custom
//   part, when the main table is a movement table) and read into the area, its
//   position in BtrRecIdx and, for a counter table, KeyMov from the key found;
//   a missing record is prepared and inserted at once (WriteRecord).  A main
//   table with key flag 8 reads every table again (by position when it holds
//   a read record), a failed read putting the previous record back.
// The loop ends at the first non-zero status, which is returned: the lookup's
// status when the record did not exist (4, 9: the new record was inserted),
// the insert's when a new record could not be written, the read's otherwise;
// 0 when every table was loaded.  Message 90043 and -1 for an
// unknown state.  Changes the current table number (left on the last table).
int16_t LoadFormBuffers();

// Fills the current table's area by a key read (ReadEqual of the initial key)
// unless it already holds a read record.  not_found is 1 when the record does
// not exist or the store answered a neighbour: the area then holds a new
// record under the initial key (flags and position reset).  Returns 0 when the
// area holds the record, else the read's status (4 for a neighbour).
int ReadAreaByKey(int key_number, int& not_found);

}  // namespace qorvan
