// Lib_UTIWIN2 (next counter): the next free movement counter of a table's key 1
// under the parent and custom part that the area's key parts name.  The
// highest existing key of that prefix is found with one key-only read at or
// below the prefix followed by a counter of nines.
#include "framework/archive/next_counter.h"

#include <cmath>
#include <string>

#include "framework/archive/keyed_operations.h"
#include "framework/dictionary/descriptors.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "framework/records/buffer_services.h"
#include "framework/util/leading_number.h"
#include "framework/util/numbered_messages.h"
#include "platform/recordstore/record_store.h"

namespace qorvan {
namespace {


int SegmentLength(int16_t t, int segment) {
  const int si = FindDesSegOf(NRTABIDX(t), 1, segment);
  return si > 0 ? DesSegAt(si).len : 0;
}

void SetKeyMovText(int16_t t, const std::string& text) {
  if (ClsRs* area = GetArea(t)) area->SetKeyMov(text);
}

}  // namespace

int16_t SetNextProgressive(int table) {
  const int16_t t = static_cast<int16_t>(table);
  SetCurrentTable(t);
  const int flags = GETFLAGKEY(t);
  if ((flags & 4) == 0) return 0;  // key 1 has no counter to number

  // Counter position and width within key 1.
  const int parent_segments = LeadingInt16(GetKeyPadreSegCount());
  int position = 1;
  for (int s = 1; s <= parent_segments; ++s) position += SegmentLength(t, s);
  int counter_segment = parent_segments + 1;
  if ((flags & 2) != 0) position += SegmentLength(t, counter_segment++);
  const int width = SegmentLength(t, counter_segment);
  if (width <= 0) return 0;

  const std::string kept = GetKeyMov(t);
  // The highest key at or below the prefix followed by nines.  An empty file
  // answers "not found" just as a file without this prefix does, so no read
  // of the first key is needed to tell it (one wait for the server less).
  SetKeyMovText(t, std::string(static_cast<size_t>(width), '9'));
  const std::string key = InitialKey(1);
  std::string found;
  const int16_t last = ReadKeyLessOrEqual(1, key, found);
  if (last == 0 && GetKeyPrefix(found, 1) == GetKeyPrefix(key, 1)) {
    const std::string counter =
        static_cast<size_t>(position) <= found.size() ? found.substr(static_cast<size_t>(position - 1), width) : "";
    const double next = std::floor(LeadingNumber(counter)) + 1;
    if (width > 18 || next >= std::pow(10.0, width)) {
      // A wider counter would make a key longer than the key, a wrapped
      // one would break the order: refuse.
      SetKeyMovText(t, kept);
      if (!GetQuietFlag())
        ShowMessage(90016, std::to_string(t), "SetNextProgressive",
                    std::to_string(kCounterFullStatus) + "\r\nProgressivo oltre " + std::to_string(width) +
                        " cifre");
      return kCounterFullStatus;
    }
    SetKeyMovText(t, FormatDigits(static_cast<int64_t>(next), width));
    return 0;
  }
  if (last != 0 && last != platform::kRsKeyNotFound && last != platform::kRsEndOfFile) {
    SetKeyMov(t, 1);
    return last;
  }
  SetKeyMov(t, 1);
  return 0;
}

}  // namespace qorvan
