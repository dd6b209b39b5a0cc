// The data dictionary as the builder holds it between the readable source and
// the generated files: archive files with their keys and segments, tables with
// their fields.  One model carries every dictionary set ("CER", "QVD"); each
// item remembers its set and the source line it came from, so a refusal can
// point at the line to fix.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace qorvan::dictbuild {

// Where a statement stands in the source ("cer_001.dict", line 12).
struct SourcePos {
  std::string file;
  int line = 0;
};

// One refusal: where and why.
struct Diagnostic {
  SourcePos at;
  std::string message;
};
// "cer_001.dict:12: message" (or the message alone without a position).
std::string FormatDiagnostic(const Diagnostic& d);

// Field type codes as the record areas fold them.  A field with an allowed-
// value list is stored in the field vector as 100 + its code.
constexpr int kTypeText = 1;
constexpr int kTypeDigits = 2;  // numeric text
constexpr int kTypeMixed = 4;   // text kept as written (lower case allowed)
constexpr int kTypeInteger = 6;
constexpr int kTypeSingle = 7;
constexpr int kTypeDouble = 8;
constexpr int kTypeLong = 9;
constexpr int kTypeFlag = 10;  // one-character "X" flag
constexpr int kTypeDate = 11;
constexpr int kTypeMemo = 12;
constexpr int kTypeMoney = 28;  // Double rounded to its decimals before a compare
constexpr int kComboBias = 100;

// Key segment attributes as the record store reads them.
constexpr int kAttrDuplicates = 0x01;
constexpr int kAttrModifiable = 0x02;
constexpr int kAttrNoCase = 0x20;

// Type code of a source type word ("text", "int" ...); 0 when unknown.
int TypeCodeOfWord(const std::string& word);
// Source type word of a folded type code; "" when unknown.
std::string TypeWordOfCode(int code);
// True for the codes whose values are texts (1, 2, 4, 10, 11, 12).
bool IsTextType(int code);

struct SegmentDef {
  int pos = 0;  // 1-based character position in the record
  int len = 0;
  bool nocase = false;
  int type = 0;  // 0 = text segment
  SourcePos at;
};

struct KeyDef {
  int id = 0;
  bool duplicates = false;
  bool modifiable = false;
  std::string description;
  std::vector<SegmentDef> segments;
  SourcePos at;

  int Length() const;
  int Attr(const SegmentDef& seg) const;
};

struct FileDef {
  std::string set;
  int id = 0;
  std::string name;
  std::string path_kind;
  int db = -1;  // -1: 1 for "ARC" files, 0 otherwise
  int page = 4096;
  int reclen = 0;  // 0: the longest table of the file
  int open = 0;
  bool compressed = false;
  bool variable = false;
  int minv = 1;
  int actv = 1;
  bool chkv = false;
  std::string year_db = "2023";
  std::string prefix_tab = "CU";
  std::string description;
  std::vector<KeyDef> keys;
  SourcePos at;

  const KeyDef* FindKey(int key_id) const;
};

struct FieldDef {
  int number = 0;
  std::string name;
  int type = 0;  // folded code
  int len = 0;
  int dec = 0;
  int pos = 0;  // 1-based character position
  bool combo = false;
  std::vector<std::string> values;
  std::string description;
  SourcePos at;

  int End() const { return pos + len - 1; }     // last character
  int Offset() const { return 2 * (pos - 1); }  // offset unit of the areas
  int RawType() const { return combo ? kComboBias + type : type; }
};

struct TableDef {
  std::string set;
  int id = 0;
  int file = 0;
  int len = 0;
  int parent = 0;
  int flags = 0;
  int maxmov = -1;  // -1: derived from the counter width
  int memo = 0;
  bool txt = false;
  bool skipcmb = false;
  bool layout = false;  // an input layout, never stored in an archive
  std::optional<std::string> id_racc;
  std::string description;
  std::vector<FieldDef> fields;
  SourcePos at;

  bool HasFlag(int f) const { return (flags & f) != 0; }
};

struct Dictionary {
  std::vector<FileDef> files;
  std::vector<TableDef> tables;
  std::vector<std::string> set_order;  // as the sources name them first

  const FileDef* FindFile(int id) const;
  const TableDef* FindTable(int id) const;
  // The set names in the order the sources first name them (the order in
  // which the program loads them), then any set only items name.
  std::vector<std::string> Sets() const;
};

// Key flags of a table (the number in its DEF attribute).
constexpr int kFlagCustom = 2;
constexpr int kFlagCounter = 4;

// Files whose key-1 custom part gets the suffix "000", and the files keyed by
// their table number alone: the procedure's key scheme, which the builder
// checks the key layouts against.
bool FileGetsCustomSuffix(int file);
bool FileKeyedByTableNumber(int file);
constexpr int kDeclarationFile = 1;

// Leading-zero text of a number ("7", 3 -> "007").
std::string Zero(int value, int width);

}  // namespace qorvan::dictbuild
