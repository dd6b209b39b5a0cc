/*
 * Owns every record area and its memory in parallel vectors (owning areas, owning memory, raw
 * pointers) that share positions, plus a direct table-number array and a one-entry cache.
 * RegisterArea fills them, FindArea looks up by table (setting the cache) or by position, and
 * ClearAreas empties them all together.
 */
#include "framework/records/area_registry.h"

#include <array>

#include "framework/records/record_area.h"

namespace qorvan {
namespace {

constexpr int kMaxTable = 999;

struct Registry {
  std::vector<std::unique_ptr<ClsRs>> areas;
  std::vector<std::unique_ptr<char[]>> memory;
  std::vector<ClsRs*> list;
  // Table number -> area: the collection's key lookup in one step, since the
  // lookup sits on the path of every field access.
  std::array<ClsRs*, kMaxTable + 1> by_table{};
  ClsRs* cached = nullptr;
  int16_t cached_table = 0;
  int16_t cached_buffer = 0;
};

Registry& R() {
  static Registry r;
  return r;
}

}  // namespace

void RegisterArea(int16_t table, std::unique_ptr<ClsRs> area, std::unique_ptr<char[]> memory) {
  // A table outside 1..999 or a null area is ignored, and the memory is released with the
  // arguments.
  if (table < 1 || table > kMaxTable || !area) return;
  Registry& r = R();
  ClsRs* raw = area.get();
  // Replacement keeps the position in all three vectors. The cache is moved to the new area before
  // the move-assignment destroys the old one, so it never points at a freed area.
  if (ClsRs* old = r.by_table[static_cast<size_t>(table)]) {
    for (size_t k = 0; k < r.list.size(); ++k) {
      if (r.list[k] != old) continue;
      if (r.cached == old) r.cached = raw;
      r.list[k] = raw;
      r.areas[k] = std::move(area);
      r.memory[k] = std::move(memory);
    }
  } else {
    r.list.push_back(raw);
    r.areas.push_back(std::move(area));
    r.memory.push_back(std::move(memory));
  }
  r.by_table[static_cast<size_t>(table)] = raw;
}

void ClearAreas() {
  Registry& r = R();
  r.cached = nullptr;
  r.cached_table = 0;
  r.cached_buffer = 0;
  r.by_table.fill(nullptr);
  r.list.clear();
  r.areas.clear();
  r.memory.clear();
}

ClsRs* FindArea(int16_t b, int16_t t, int16_t i) {
  Registry& r = R();
  if (t > 0) {
    ClsRs* area = t <= kMaxTable ? r.by_table[static_cast<size_t>(t)] : nullptr;
    if (!area) return nullptr;
    r.cached = area;
    r.cached_table = t;
    r.cached_buffer = b;
    area->SetNumBuffer(b);
    return area;
  }
  // Positions are 1-based: i = 1 gives list[0].
  if (i <= 0 || static_cast<size_t>(i) > r.list.size()) return nullptr;
  ClsRs* area = r.list[static_cast<size_t>(i - 1)];
  area->SetNumBuffer(b);
  return area;
}

const std::vector<ClsRs*>& AreaList() { return R().list; }

void SetAreaCache(ClsRs* area, int16_t table, int16_t buffer) {
  R().cached = area;
  R().cached_table = table;
  R().cached_buffer = buffer;
}
ClsRs* CachedArea() { return R().cached; }
int16_t CachedTable() { return R().cached_table; }
int16_t CachedBuffer() { return R().cached_buffer; }

}  // namespace qorvan
