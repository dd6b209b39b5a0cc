// Lib_GETBUF: loading of the areas of the tables a transfer works on, by the
// buffer state of the form (1 new records; 2 or 4 the stored records).
#pragma once
#include <cstdint>

namespace qorvan {

// Loads the areas of ColTabDb by BufState.  Returns the status that stopped the
// loop (0 when every table was loaded); message 90043 and -1 for an unknown state.
int16_t LoadFormBuffers();

}  // namespace qorvan
