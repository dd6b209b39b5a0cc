// Lib_GESBUF: the buffer-level services around the record areas — the reading
// of one field as number and display text, and the switch that lets the
// allowed-value check report what it does.  Its number formats (the value
// mask, the rounding to decimals, the folded field types) are in
// framework/util/number_formats.h, below the dictionary that uses them too.
#pragma once
#include <cstdint>
#include <string>

#include "framework/util/number_formats.h"

namespace qorvan {

// The field whose descriptor was loaded last (GetFieldDescriptor), read from
// the current table's area as `number` and display `text`.  A field number
// beyond the area's field count shows message 90004 (%1 table) and gives 0 and
// ""; a field of length 0 gives 0 and ""; an unknown folded type shows message
// 90055 and leaves both as they are after the read.  Text fields leave
// `number` unchanged; numeric fields give "" for 0.
void GetFieldValue(double& number, std::string& text);


}  // namespace qorvan
