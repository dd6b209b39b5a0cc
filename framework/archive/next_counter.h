// Lib_UTIWIN2 (next counter): the next free movement counter of a table's key 1.
#pragma once
#include <cstdint>

namespace qorvan {

// Status of SetNextProgressive when every counter of the width is taken: the
// record manager's duplicate-key status, since the only keys left under the
// parent are the ones that exist.
inline constexpr int16_t kCounterFullStatus = 5;

// Current table := `table`.  Sets KeyMov of the table's area to the next free
// counter under its parent and custom part (the highest existing counter of
// that prefix plus one; 1 for a parent without records or an empty file).
// Returns 0; kCounterFullStatus when the next counter no longer fits the
// counter's width (message 90016 unless quiet; KeyMov is left unchanged); the
// status of a key read that failed with an error (KeyMov is then 1, as for an
// empty file).  A table without a counter segment is left alone (0).  Changes
// the area's KeyPadre / KeyCustom as the initial-key hook does.
int16_t SetNextProgressive(int table);

}  // namespace qorvan
