// Lib_UTIWIN2 (next counter): the next free movement counter of a table's key 1.
#pragma once
#include <cstdint>

namespace qorvan {

// Sets KeyMov of the table's area to the next free counter under its parent
// (1 for a parent without records).  Returns 0, or a non-zero status when the
// next counter no longer fits the counter's width (message 90016; KeyMov is
// left unchanged).
int16_t SetNextProgressive(int table);

}  // namespace qorvan
