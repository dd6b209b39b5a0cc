// INITCLSAREE_: the run's record areas: one area for each CU table the import may touch
// and one for each of the four input layouts (26 in all), created once right
// after the dictionary is loaded, registered by table number in the area
// registry (where FindArea answers the lookups) and released at an early end.
#pragma once
#include <array>
#include <cstdint>

#include "framework/records/area_registry.h"

namespace qorvan {

// The 26 table numbers in creation and registration order ("001" ... "804").
const std::array<int16_t, 26>& RunAreaTables();

// Creates the 26 areas: each gets a zero-filled block of 2 x NRTABLEN(t) bytes
// (two buffers of one byte per character), Init(block, NRTABLEN(t), t,
// GetNumFields(t), 0), and is registered in list order; then the cache holds
// area "001" (table 1, buffer 1) and buffer 1 is current on every area.  Areas
// of an earlier call are released first.  Reads the dictionary and the vector
// tables; changes the area registry and the current buffer.
void CreateRunAreas();

// Drops every area, its memory, the collection and the cache.
void ReleaseRunAreas();

}  // namespace qorvan
