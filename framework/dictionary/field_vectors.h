// Lib_GETVET: the vector tables — the field vector (VET_ file: 8-byte field
// descriptors) and its index (ILI_ file: for tables 1..999 the first
// descriptor and the number of fields).  They give each table its number of
// fields and each field its type, length, decimals and position (in the
// record area's offset unit).  The second pair loaded is appended to the first.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// The descriptor cells: the fields of the descriptor loaded last.
struct FieldDescriptor {
  int16_t unused = 0;    // byte 0
  int16_t number = 0;    // bytes 1-2: field number
  int16_t type = 0;      // byte 3: raw type code (NormFieldType folds it)
  int16_t length = 0;    // byte 4: characters
  int16_t decimals = 0;  // byte 5
  int16_t position = 0;  // bytes 6-7: 2 x (character position - 1)
};

// Loads (first call) or appends (later calls) "VET_" + code + ".TAB" and
// "ILI_" + code + ".TAB" from drive + program folder + "\" (no folder when the
// drive is empty).  A missing or empty file shows "File <path> non trovato"
// with the error icon and runs the end-of-application hook; a table described
// by both sets shows "Errore caricamento del file <ILI path> Tabella n. <i>" the
// same way.  Returns false after such a failure (when the hook returns).
// Appending shifts the new set's firsts by the descriptors loaded before.
bool LoadVectorTables(const std::string& code, const std::string& drive);

// Loads the descriptor of field d of the CURRENT table (GetCurrentTable) into
// the cells, from byte (first(t) + d - 1) x 8 of the vector, whatever table
// the bytes there belong to (callers check the field number they get).  Bytes
// outside the loaded vector leave all cells 0.
void GetFieldDescriptor(int d);
const FieldDescriptor& CurrentFieldDescriptor();

// Number of fields of table t in the index; 0 for tables not described or
// outside 1..999.
int GetNumFields(int t);

bool VectorTablesLoaded();
// Back to the program-start state (nothing loaded).
void ResetVectorTables();

}  // namespace qorvan
