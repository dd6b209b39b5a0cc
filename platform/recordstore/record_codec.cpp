// Key values and field-column values of a record image (see the header).
#include "platform/recordstore/record_codec.h"

#include <cmath>

#include "platform/coding.h"
#include "platform/cp1252.h"

namespace qorvan::platform {
namespace {

// Upper-cases the segments of `value` (laid out segment after segment) that
// compare upper-cased.
void UpperSegments(const StoreKey& key, std::string& value) {
  size_t at = 0;
  for (const StoreSegment& s : key.segments) {
    if (s.attr & kSegUpperCase) {
      for (size_t i = at; i < at + s.len && i < value.size(); ++i)
        value[i] = static_cast<char>(UpperChar(static_cast<unsigned char>(value[i])));
    }
    at += s.len;
  }
}

}  // namespace

std::string KeyValue(const StoreKey& key, std::string_view image) {
  std::string v;
  v.reserve(key.length);
  for (const StoreSegment& s : key.segments) {
    size_t from = static_cast<size_t>(s.pos - 1);
    size_t take = from < image.size() ? std::min<size_t>(s.len, image.size() - from) : 0;
    v.append(image.data() + (take ? from : 0), take);
    v.append(s.len - take, '\0');
  }
  UpperSegments(key, v);
  return v;
}

std::string SearchKey(const StoreKey& key, std::string_view key_buffer) {
  std::string v(key_buffer.substr(0, key.length));
  v.resize(key.length, '\0');
  UpperSegments(key, v);
  return v;
}

std::string ColumnText(std::string_view cp1252) {
  bool plain = true;
  for (char c : cp1252) plain = plain && c != '\0' && static_cast<unsigned char>(c) < 0x80;
  if (plain) return std::string(cp1252);
  std::string t(cp1252);
  for (char& c : t)
    if (c == '\0') c = ' ';
  return Cp1252ToUtf8(t);
}

FieldColumnType FieldType(const FieldInfo& f) {
  switch (f.Tipo) {
    case 6: case 9: return FieldColumnType::kInteger;
    case 7: case 8: case 28: return FieldColumnType::kDouble;
    case 12: return FieldColumnType::kBlob;
    default: return FieldColumnType::kText;
  }
}

SqlValue FieldValue(const FieldInfo& f, std::string_view image) {
  size_t from = static_cast<size_t>(f.Posizione - 1);
  if (f.Posizione <= 0 || from >= image.size()) return SqlValue::Null();
  std::string_view bytes = image.substr(from, static_cast<size_t>(f.Lunghezza));
  switch (f.Tipo) {
    case 6: return SqlValue::Integer(CVI(bytes));
    case 9: return SqlValue::Integer(CVL(bytes));
    case 7: {
      double d = CVS(bytes);
      return std::isfinite(d) ? SqlValue::Double(d) : SqlValue::Null();
    }
    case 8: case 28: {
      double d = CVD(bytes);
      return std::isfinite(d) ? SqlValue::Double(d) : SqlValue::Null();
    }
    case 12: return SqlValue::Blob(std::string(bytes));
    default: return SqlValue::Text(ColumnText(bytes));
  }
}

}  // namespace qorvan::platform
