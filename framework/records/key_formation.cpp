// Lib_FORMKEY: key formation.  Key values are cut from a record (or from a key
// text) segment by segment as the dictionary describes them; key 1 is further
// split into its parent part, its custom part (key flag 2) and its movement
// counter (key flag 4).  Segment descriptors are found through the indexed
// lookups of the dictionary, so nothing here scans the descriptor tables.
#include "framework/records/key_formation.h"

#include <algorithm>
#include <vector>

#include "framework/util/run_context.h"
#include "framework/dictionary/descriptors.h"
#include "framework/records/area_operations.h"
#include "framework/records/buffer_services.h"

namespace qorvan {
namespace {

std::string FileCode(int t) { return FormatDigits(NRTABIDX(t), 3); }

bool HasFlag(int t, int flag) { return (GETFLAGKEY(t) & flag) != 0; }

// Segment count of key 1 of table t (0 without a key descriptor).
int KeyOneSegCount(int t) {
  const int ki = FindDesKeyOf(NRTABIDX(t), 1);
  return ki > 0 ? DesKeyAt(ki).nseg : 0;
}

// Number of parent-part segments of key 1 of table t; never below 0, so a key
// with fewer segments than its flags ask for has an empty parent part.
int ParentSegCount(int t) {
  const int n = KeyOneSegCount(t) - (HasFlag(t, 2) ? 1 : 0) - (HasFlag(t, 4) ? 1 : 0);
  return std::clamp(n, 0, 99);
}

// Segments of key `k` of table t in descriptor order (they follow each other).
std::span<const DesSeg> KeySegments(int t, int k) { return KeySegmentsOf(NRTABIDX(t), k); }

// The parent-part scan: consecutive segment descriptors from FFF0101 while
// their code lies between FFF0101 and FFF01nn (as texts).
std::span<const DesSeg> ParentSegments(int t) {
  const std::string file = FileCode(t);
  const std::string low = file + "0101";
  const std::string high = file + "01" + FormatDigits(ParentSegCount(t), 2);
  const std::span<const DesSeg> rest = SegmentsFrom(FindDesSegOf(NRTABIDX(t), 1, 1));
  size_t n = 0;
  while (n < rest.size() && rest[n].code >= low && rest[n].code <= high) ++n;
  return rest.first(n);
}

// Length of segment `seg` of key 1 of table t (0 when it does not exist).
int SegmentLength(int t, int seg) {
  const int si = FindDesSegOf(NRTABIDX(t), 1, seg);
  return si > 0 ? DesSegAt(si).len : 0;
}

// Mid$(text, start, length): "" past the end, shorter at the end.
std::string Mid(const std::string& text, size_t start, size_t length) {
  if (start < 1 || start > text.size()) return std::string();
  return text.substr(start - 1, length);
}

}  // namespace

std::string GetAreaKey(int key_number) {
  const int16_t t = GetCurrentTable();
  std::string key;
  for (const DesSeg& s : KeySegments(t, key_number)) key += GetValueMid(t, s.pos, s.len);
  return key;
}

std::string GetParentKeyOfArea() {
  const int16_t t = GetCurrentTable();
  std::string key;
  for (const DesSeg& s : ParentSegments(t)) key += GetValueMid(t, s.pos, s.len);
  return key;
}

std::string GetKeyPadreSegCount() { return FormatDigits(ParentSegCount(GetCurrentTable()), 2); }

std::string GetKeyPrefix(const std::string& key, int /*key_number*/) {
  const int16_t t = GetCurrentTable();
  std::string prefix;
  size_t start = 1;
  for (const DesSeg& s : ParentSegments(t)) {
    prefix += Mid(key, start, static_cast<size_t>(std::max<int16_t>(s.len, 0)));
    start += static_cast<size_t>(std::max<int16_t>(s.len, 0));
  }
  if (HasFlag(t, 2)) {
    const int custom_len = SegmentLength(t, ParentSegCount(t) + 1);
    prefix += Mid(key, start, static_cast<size_t>(std::max(custom_len, 0)));
  }
  return prefix;
}

std::string GetKeyMovPart(const std::string& key) {
  const int16_t t = GetCurrentTable();
  const size_t w = static_cast<size_t>(std::max(SegmentLength(t, KeyOneSegCount(t)), 0));
  return key.size() <= w ? key : key.substr(key.size() - w);
}

void GetKeyMovLength(int table, int& width, int& segment_count) {
  segment_count = KeyOneSegCount(table);
  width = SegmentLength(table, segment_count);
}

std::string BuildParentKey() {
  const int16_t p = GETPADRE(GetCurrentTable());
  if (p <= 0) return std::string();
  std::string key = GetKeyPadre(p);
  if (HasFlag(p, 2)) key += GetKeyCustom(p);
  if (HasFlag(p, 4)) key += GetKeyMov(p);
  return key;
}

}  // namespace qorvan
