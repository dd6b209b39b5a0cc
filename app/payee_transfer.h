// PERCI_: the payee transfer.  A PERC-ANA record (area 802) becomes a new
// payee record of table 004, every field filled, or updates a known payee,
// where only the field groups the input flags as present (R, F, G, H) are
// replaced.  The driver finds the payee and numbers new ones.
#pragma once
#include <cstdint>

namespace qorvan {

// Fills and inserts a new payee.  Expects BufState 1 and KeyPadre of table 004
// = the new five-digit code.  Returns the write's record-store status (0 =
// written; 5 = the code was taken meanwhile).  Changes the current table (4)
// and the form's table list; leaves area 004 cleared.
int16_t InsertPayee();

// Reads the payee (BufState 2, KeyPadre of table 004 = its code), replaces the
// flagged groups and rewrites it when a field changed.  Returns the status of
// the read or of the write (0 = done, also when nothing changed); a failed
// read writes nothing.  Leaves area 004 cleared.
int16_t UpdatePayee();

}  // namespace qorvan
