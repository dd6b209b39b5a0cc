// FRONTE_ and QUADRI_ (reference lookups): the two reference lookups of the declaration transfer: the description of a
// nation code (table T149Nazioni) and of an INPS office code (table
// T248CodiciSediInps) in the reference database KVBD2004TAB.  The code comes
// from an input file, so it goes to the database as a bound parameter: no
// code, whatever it holds, can change what the statement does.
#pragma once
#include <string>

namespace qorvan {

// Nation code trimmed and formatted "000" (7 -> "007"; a text that is not a
// number stays as it is); the column T149_Descrizione of its row, "" when
// there is none or the query fails (the database access shows its messages).
std::string LookupNationName(const std::string& code);

// Office code trimmed and right-aligned with blanks in 4 characters (a longer
// code keeps its first 4, as a fixed-length assignment does); the column
// T248_DescrizioneSede of its row, "" when there is none.
std::string LookupInpsOfficeName(const std::string& code);

}  // namespace qorvan
