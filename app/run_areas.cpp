/*
 * Builds one record area per table in RunAreaTables. For each table it allocates a zero-filled
 * block of twice NRTABLEN, initialises the area on it, and hands both to the registry, which then
 * owns them. Area 001 is then cached and buffer 1 made current.
 */
#include "app/run_areas.h"

#include <memory>

#include "framework/dictionary/descriptors.h"
#include "framework/dictionary/field_vectors.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"

namespace qorvan {

const std::array<int16_t, 26>& RunAreaTables() {
  static const std::array<int16_t, 26> kTables = {1,  4,  18, 31, 37, 40, 41, 43, 45,  47,  48,  54,  58,
                                                  61, 62, 63, 64, 65, 68, 71, 88, 148, 801, 802, 803, 804};
  return kTables;
}

void CreateRunAreas() {
  ReleaseRunAreas();
  for (int16_t t : RunAreaTables()) {
    const int16_t len = NRTABLEN(t);
    // A non-positive length gives an empty block, but one byte is still allocated so Init never
    // receives a null pointer.
    const size_t bytes = 2 * static_cast<size_t>(len > 0 ? len : 0);
    auto memory = std::make_unique<char[]>(bytes > 0 ? bytes : 1);  // value-initialised: all NUL
    auto area = std::make_unique<ClsRs>();
    area->Init(memory.get(), len, t, static_cast<int16_t>(GetNumFields(t)), 0);
    RegisterArea(t, std::move(area), std::move(memory));
  }
  SetAreaCache(FindArea(1, 0, 1), 1, 1);
  SetCurrentBuffer(1);
}

void ReleaseRunAreas() { ClearAreas(); }

}  // namespace qorvan
