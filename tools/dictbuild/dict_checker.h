// The builder's refusals: every rule a dictionary must keep before files are
// generated from it.  A field or key segment outside its record, overlapping
// fields, a key segment that no field covers, a table or file number used
// twice, and the key-1 layout that the procedure's key scheme needs (parent
// part, custom part, counter) are all refused here, so a generated dictionary
// never carries them to the program.
#pragma once
#include <vector>

#include "tools/dictbuild/dict_model.h"

namespace qorvan::dictbuild {

// Checks the whole dictionary (all sets together, since the program loads them
// one after the other into the same tables).  Returns one diagnostic per
// broken rule, in source order as far as possible; empty when the dictionary
// may be built.  Changes nothing.
std::vector<Diagnostic> CheckDictionary(const Dictionary& dict);

// The record length of a file: its own reclen= or, when not given, the
// longest of its tables.
int EffectiveRecLen(const Dictionary& dict, const FileDef& file);
// The DB attribute of a file: its own db= or 1 for "ARC" files, 0 otherwise.
int EffectiveDb(const FileDef& file);
// The MAXMOV attribute of a table: its own maxmov= or, for a table whose key 1
// ends with a counter, the highest counter its width holds (9999 for 4).
int EffectiveMaxMov(const Dictionary& dict, const TableDef& table);
// The custom part that the key hook gives key 1 of a table with flag 2:
// ID_RACC or the three-digit table number, plus "000" for the listed files.
std::string ExpectedCustomPart(const TableDef& table);

}  // namespace qorvan::dictbuild
