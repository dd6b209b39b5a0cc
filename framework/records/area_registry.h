// Lib_AREA (area registry): the collection of the run's record areas and the area cache: areas are
// registered by table number in creation order (the collection keyed by the
// three-digit table number, positions 1..n), and the last area found by table
// number is cached with its table and buffer number.  The registry owns the
// areas and their record memory; the run's module of areas fills it, the area
// operations (Lib_AREA) look areas up through FindArea.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

namespace qorvan {

class ClsRs;

// Adds `area` (already Init-ed on `memory`) under table number `table`
// (1..999) at the end of the collection; the registry keeps both until
// ClearAreas.  A table already registered is replaced in its position.
void RegisterArea(int16_t table, std::unique_ptr<ClsRs> area, std::unique_ptr<char[]> memory);

// Drops every area, its memory and the collection; the cache becomes
// "no area, table 0, buffer 0".
void ClearAreas();

// b = buffer, t = table, i = position.
// - t > 0: the area of table t, which becomes the cached area (table t,
//   buffer b); its NumBuffer := b.  nullptr when t has no area (cache unchanged).
// - t <= 0 and i > 0: the area at position i (1-based), NumBuffer := b, cache
//   unchanged; nullptr beyond the collection.
// - t <= 0 and i <= 0: nullptr — the whole collection is AreaList().
ClsRs* FindArea(int16_t b, int16_t t, int16_t i);

// The collection in registration order (the result of FindArea(b, 0, 0)).
const std::vector<ClsRs*>& AreaList();

// The cache.
void SetAreaCache(ClsRs* area, int16_t table, int16_t buffer);
ClsRs* CachedArea();
int16_t CachedTable();
int16_t CachedBuffer();

}  // namespace qorvan
