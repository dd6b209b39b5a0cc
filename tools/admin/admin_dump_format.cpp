// JSON lines and CSV rows of dumped records (see admin_dump_format.h).
#include "tools/admin/admin_dump_format.h"

#include <cstdio>

namespace qorvan::admin {
namespace {

void AppendEscape(std::string& out, unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "\\u%04x", code);
  out += buf;
}

// A JSON string of bytes taken as code points 0..255, so that character i is
// byte i.
std::string JsonBytes(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      // Control bytes and the C1 range 0x7F to 0x9F are escaped, not written as raw characters.
      AppendEscape(out, c);
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Bytes 0xA0 to 0xFF become the two-byte UTF-8 of the same code point: 0xE9 gives 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out + "\"";
}

// A JSON string of UTF-8 text.
std::string JsonText(const std::string& utf8) {
  std::string out = "\"";
  // Goes byte by byte: multi-byte UTF-8 sequences pass through unchanged, since all their bytes
  // are 0x80 or above.
  for (char ch : utf8) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20) {
      AppendEscape(out, c);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

std::string JsonValue(const DumpValue& v) {
  switch (v.kind) {
    case DumpValue::Kind::kText: return JsonText(v.text);
    // A number goes out as its text, unquoted, so the text must already be a valid JSON number.
    case DumpValue::Kind::kNumber: return v.text;
    // kNull, and any other kind, becomes JSON null.
    default: return "null";
  }
}

std::string CsvField(const std::string& text) {
  // Text without a separator, quote or line end is written bare; otherwise it is quoted with each
  // quote doubled, so a"b becomes "a""b".
  if (text.find_first_of(";\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string JsonRecordLine(const std::string& table_key, long long position, const std::string& image,
                           const std::vector<std::string>& keys, const std::vector<DumpValue>& values) {
  std::string line = "{\"table\":" + JsonText(table_key) + ",\"pos\":" + std::to_string(position) +
                     ",\"image\":" + JsonBytes(image) + ",\"fields\":{";
  // Stops at the shorter of keys and values, so extra entries in either are dropped.
  for (size_t i = 0; i < keys.size() && i < values.size(); ++i)
    line += (i == 0 ? "" : ",") + JsonText(keys[i]) + ":" + JsonValue(values[i]);
  return line + "}}\n";
}

std::string CsvHeaderLine(const std::vector<std::string>& keys) {
  std::string line = "pos";
  for (const std::string& k : keys) line += ";" + CsvField(k);
  return line + "\r\n";
}

std::string CsvRecordLine(long long position, const std::vector<DumpValue>& values) {
  std::string line = std::to_string(position);
  // A null value leaves an empty field between the separators.
  for (const DumpValue& v : values) line += ";" + (v.kind == DumpValue::Kind::kNull ? std::string() : CsvField(v.text));
  return line + "\r\n";
}

}  // namespace qorvan::admin
