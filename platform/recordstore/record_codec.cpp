// Key values and field-column values of a record image (see the header).
#include "platform/recordstore/record_codec.h"

#include <cmath>
#include <cstdint>

#include "platform/coding.h"
#include "platform/cp1252.h"

namespace qorvan::platform {
namespace {

// Upper-cases the segments of `value` (laid out segment after segment) that
// compare upper-cased.
void UpperSegments(const StoreKey& key, std::string& value) {
  // at is where the current segment starts in the joined value; segments lie back to back, so each
  // one moves it on by its length. Example: with segments of length 3 and 5 where only the second
  // is upper-case, bytes 3 to 7 are upper-cased.
  size_t at = 0;
  for (const StoreSegment& s : key.segments) {
    if (s.attr & kSegUpperCase) {
      // The bound on value.size() keeps a value shorter than the key's total length from being
      // written past its end.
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
    // Segment positions are 1-based. A segment that runs past the image keeps the bytes it has,
    // and the rest becomes NULs. Example: for a 10-byte image and a segment at position 9 of
    // length 4, from is 8 and take is 2, so two image bytes and two NULs are added.
    size_t from = static_cast<size_t>(s.pos - 1);
    size_t take = from < image.size() ? std::min<size_t>(s.len, image.size() - from) : 0;
    // When take is 0, from may lie beyond the image, so the start of the image is used instead; an
    // append of zero bytes adds nothing.
    v.append(image.data() + (take ? from : 0), take);
    v.append(s.len - take, '\0');
  }
  // Upper-casing runs after the padding, so segment offsets follow the segment lengths and not the
  // image's size.
  UpperSegments(key, v);
  return v;
}

std::string SearchKey(const StoreKey& key, std::string_view key_buffer) {
  // The buffer is cut or NUL-padded to exactly key.length bytes, the same size KeyValue builds, so
  // a search value compares byte for byte with stored key values.
  std::string v(key_buffer.substr(0, key.length));
  v.resize(key.length, '\0');
  UpperSegments(key, v);
  return v;
}

std::string ColumnText(std::string_view cp1252) {
  bool plain = true;
  // Text that is pure ASCII with no NUL is returned as it is, with no copy-and-convert pass.
  for (char c : cp1252) plain = plain && c != '\0' && static_cast<unsigned char>(c) < 0x80;
  if (plain) return std::string(cp1252);
  std::string t(cp1252);
  for (char& c : t)
    if (c == '\0') c = ' ';
  return Cp1252ToUtf8(t);
}

FieldColumnType FieldType(const FieldInfo& f) {
  // This mapping must agree with the cases in FieldValue, so that each column's SQL type matches
  // the kind of value written into it.
  switch (f.Tipo) {
    case 6: case 9: return FieldColumnType::kInteger;
    case 7: case 8: case 28: return FieldColumnType::kDouble;
    case 12: return FieldColumnType::kBlob;
    default: return FieldColumnType::kText;
  }
}

SqlValue FieldValue(const FieldInfo& f, std::string_view image) {
  size_t from = static_cast<size_t>(f.Posizione - 1);
  // The check on Posizione runs first, so a position of zero or below never reaches the unsigned
  // offset. A field that starts beyond the image becomes NULL.
  if (f.Posizione <= 0 || from >= image.size()) return SqlValue::Null();
  // substr stops at the end of the image, so a field cut short by a short image yields fewer bytes
  // than Lunghezza.
  std::string_view bytes = image.substr(from, static_cast<size_t>(f.Lunghezza));
  switch (f.Tipo) {
    case 6: return SqlValue::Integer(CVI(bytes));
    case 9: return SqlValue::Integer(CVL(bytes));
    case 7: {
      double d = CVS(bytes);
      // isfinite turns infinities, as well as NaN, into NULL.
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

SqlValue FieldImageValue(const FieldInfo& f, std::string_view image) {
  if (FieldType(f) != FieldColumnType::kText) return FieldValue(f, image);
  const size_t from = static_cast<size_t>(f.Posizione - 1);
  if (f.Posizione <= 0 || from >= image.size()) return SqlValue::Null();
  std::string_view bytes = image.substr(from, static_cast<size_t>(f.Lunghezza));
  // Trailing blanks and NULs are both trimmed. A field made only of them gives npos, and so empty
  // text.
  const size_t end = bytes.find_last_not_of(std::string_view(" \0", 2));
  return SqlValue::Text(std::string(bytes.substr(0, end == std::string_view::npos ? 0 : end + 1)));
}

bool PutFieldValue(const FieldInfo& f, const SqlValue& value, std::string& image, std::string& error) {
  const std::string name = f.NomeCampo.empty() ? f.Codice : f.NomeCampo;
  if (f.Posizione <= 0 || f.Lunghezza <= 0) {
    error = "Campo " + name + " senza posizione nel record";
    return false;
  }
  // Every refusal returns before the image is touched, so on failure only error changes.
  if (value.type == SqlValue::Type::kNull) {
    error = "Valore nullo per il campo " + name;
    return false;
  }
  const size_t length = static_cast<size_t>(f.Lunghezza);
  std::string bytes;
  const bool number = value.type == SqlValue::Type::kInteger || value.type == SqlValue::Type::kDouble;
  // as_double is read only when number is true; for other value types it is never used.
  const double as_double = value.type == SqlValue::Type::kInteger ? static_cast<double>(value.i) : value.d;
  switch (f.Tipo) {
    case 6: case 9: {
      // Type 6 takes 16-bit values and type 9 takes 32-bit values. Example: 40000 is refused for
      // type 6, 12.0 passes the floor test, and 12.5 is refused.
      const int64_t low = f.Tipo == 6 ? INT16_MIN : INT32_MIN, high = f.Tipo == 6 ? INT16_MAX : INT32_MAX;
      if (!number || as_double != std::floor(as_double) || as_double < static_cast<double>(low) ||
          as_double > static_cast<double>(high)) {
        error = "Valore non ammesso per il campo intero " + name;
        return false;
      }
      // An integer value is taken as it is. A double is converted only after the range and
      // whole-number checks have passed.
      const int64_t v = value.type == SqlValue::Type::kInteger ? value.i : static_cast<int64_t>(as_double);
      bytes = f.Tipo == 6 ? MKI(static_cast<int16_t>(v)) : MKL(static_cast<int32_t>(v));
      break;
    }
    case 7: case 8: case 28:
      if (!number) {
        error = "Valore non numerico per il campo " + name;
        return false;
      }
      // Type 7 narrows the value to a 4-byte float; types 8 and 28 keep the 8-byte double.
      bytes = f.Tipo == 7 ? MKS(static_cast<float>(as_double)) : MKD(as_double);
      break;
    case 12:
      if (value.type != SqlValue::Type::kBlob && value.type != SqlValue::Type::kText) {
        error = "Valore non ammesso per il campo " + name;
        return false;
      }
      bytes = value.s;
      if (bytes.size() > length) {
        error = "Valore troppo lungo per il campo " + name;
        return false;
      }
      bytes.resize(length, '\0');
      break;
    default: {
      if (value.type == SqlValue::Type::kInteger) {
        // An integer for a text field is written in decimal figures, for example 42 as "42".
        bytes = std::to_string(value.i);
      } else if (value.type == SqlValue::Type::kText) {
        bytes = value.s;
      } else {
        error = "Valore non testuale per il campo " + name;
        return false;
      }
      // Trailing blanks are dropped before the length check, so "AB   " still fits a 2-character
      // field.
      const size_t end = bytes.find_last_not_of(' ');
      bytes.resize(end == std::string::npos ? 0 : end + 1);
      if (bytes.size() > length) {
        error = "Valore troppo lungo per il campo " + name + " (" + std::to_string(length) + " caratteri)";
        return false;
      }
      bytes.resize(length, ' ');
    }
  }
  // This catches a binary encoding longer than the field, such as a double's 8 bytes in a 4-byte
  // field; a shorter encoding is NUL-padded on the next line.
  if (bytes.size() > length) {
    error = "Campo " + name + " troppo corto per il suo tipo";
    return false;
  }
  bytes.resize(length, '\0');
  const size_t from = static_cast<size_t>(f.Posizione - 1);
  // A short image grows with NULs up to the field's end, so replace always overwrites exactly
  // length bytes.
  if (image.size() < from + length) image.resize(from + length, '\0');
  image.replace(from, length, bytes);
  return true;
}

}  // namespace qorvan::platform
