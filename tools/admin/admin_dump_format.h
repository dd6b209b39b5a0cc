// The two forms `qorvan-admin dump` writes records in.
//
// JSON lines, one object a record:
//   {"table":"004","pos":12,"image":"...","fields":{"1":"I",...}}
// "image" is the record image with each byte written as the Unicode code
// point of the same number (character i of the text is byte i of the
// record); "fields" maps each field (its number, or its name) to its value:
// text as UTF-8, packed numbers as JSON numbers, null for a number that is
// not finite.
//
// CSV (RFC 4180, ';' between fields as the reference files have it, CR LF
// line ends, UTF-8): a header row "pos" and the fields' keys, then one row a
// record; a value holding ';', '"', CR or LF is quoted, its quotes doubled;
// the image is left out.
#pragma once
#include <string>
#include <vector>

namespace qorvan::admin {

struct DumpValue {
  enum class Kind { kText, kNumber, kNull };
  Kind kind = Kind::kNull;
  std::string text;  // UTF-8 text, or the number as written
};

std::string JsonRecordLine(const std::string& table_key, long long position, const std::string& image,
                           const std::vector<std::string>& keys, const std::vector<DumpValue>& values);
std::string CsvHeaderLine(const std::vector<std::string>& keys);
std::string CsvRecordLine(long long position, const std::vector<DumpValue>& values);

}  // namespace qorvan::admin
