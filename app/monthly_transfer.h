// QUADRI_: the monthly sections transfer.  A CU-MEN1 record (area 803)
// replaces the section (table 031) of its declaration, period and period
// flag; a CU-MEN2 record (area 804) adds one payee row (table 037) under the
// section of its period, creating the section when it is missing.  Both mark
// the declaration's status record (area 088) when they wrote.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// The declaration is locked and KeyPadre of table 001 holds its code.
// Returns the first failing status of the delete, the numbering, the
// preparation or the write (0 = done).  Leaves area 031 cleared.  With
// `answer_section_later` the section's insert is answered with the caller's
// next write (InsertAnsweredLater), which must follow in the same transaction.
int16_t TransferMonthly1(const std::string& declaration_code, bool answer_section_later);
// Same preconditions; leaves areas 031 and 037 cleared (area 004 may hold the
// payee found for the row).  With `answer_row_later` the row's insert is
// answered with the caller's next write (InsertAnsweredLater), which must
// follow in the same transaction.
int16_t TransferMonthly2(const std::string& declaration_code, bool answer_row_later);

// Sends ahead (ReadAheadEqual) the first reads of TransferMonthly1 or 2 for
// the record in area `input_table` (803 or 804): its section's search and,
// for a row, its payee's.  The current table is kept.
void ReadAheadMonthly(int16_t input_table, const std::string& declaration_code);

// True when table 031 holds the section of the declaration, period and flag
// (searched by key 2 exactly as given); `key` is then its 14-character key 1.
// Restores the current table; leaves area 031 cleared either way.
bool FindSectionRecord(const std::string& declaration_code, const std::string& period, const std::string& flag,
                       std::string& key);

// Current table := 4 (not restored).  Reads the payee by key 3 with the
// taxpayer key when it is not blank, else by key 4 with the alternate key;
// true when found (the payee is then in area 004).  When both keys are blank
// nothing is searched: a row without any payee identification belongs to no
// payee.
bool FindPayeeForRow(const std::string& payee_key, const std::string& alternate_key);

}  // namespace qorvan
