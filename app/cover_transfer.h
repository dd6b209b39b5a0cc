// FRONTE_: the declaration cover transfer.  A CU-ANA record (area 801) fills
// the cover of a new declaration (table 001, over the locked placeholder)
// with its status record (table 088), or replaces the address groups that the
// input flags as present in an existing cover.  StampDeclaration puts date,
// time and user of the change into the status record.
#pragma once
#include <cstdint>

namespace qorvan {

// Fills and writes the cover of a new declaration and creates its status
// record.  Expects BufState 1, KeyPadre of table 001 = the new declaration
// code, the placeholder locked.  Returns the first failing status of the
// preparation or the writes (0 = written).  Changes the current table and the
// form's table list; leaves areas 001 and 088 cleared.
int16_t CreateCover();

// Reads the cover (BufState 2, KeyPadre of table 001 = its code), replaces the
// flagged address groups (B, A, C, D, E) and rewrites it when a field
// changed.  Returns the read's or the write's status (0 = done); a failed
// read writes nothing.  Leaves area 001 cleared; 088 is not touched.
int16_t UpdateCover();

// False when the CU-ANA record in area 801 is of another subject (the type as
// the cover keeps it, after its list of allowed values) whose tax code is
// longer than the 11 characters the cover keeps of it: its declaration would
// carry a shorter key than the records that look for it.  Changes nothing.
bool CoverKeepsTaxCodeWhole();

// Date (DDMMYYYY), time (HHMMSS) and the user's alias into area 088.
void StampDeclaration();

}  // namespace qorvan
