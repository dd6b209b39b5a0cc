// Small helpers of the dictionary model: type words, key attributes, lookups.
#include "tools/dictbuild/dict_model.h"

#include <algorithm>

namespace qorvan::dictbuild {
namespace {

struct TypeWord {
  const char* word;
  int code;
};

// The lookups in both directions scan this table and take the first match; a code that is not
// listed has no word.
constexpr TypeWord kTypeWords[] = {
    {"text", kTypeText},     {"digits", kTypeDigits}, {"mixed", kTypeMixed}, {"int", kTypeInteger},
    {"single", kTypeSingle}, {"double", kTypeDouble}, {"long", kTypeLong},   {"flag", kTypeFlag},
    {"date", kTypeDate},     {"memo", kTypeMemo},     {"money", kTypeMoney},
};

// The procedure's key scheme: these files append "000" to the custom part of
// key 1; files 21 and 69 are keyed by the table number.
constexpr int kSuffixFiles[] = {40, 41, 42, 45, 46, 47, 48, 49, 50, 51,
                                52, 57, 60, 62, 67, 72, 82, 84, 85, 91};

}  // namespace

std::string FormatDiagnostic(const Diagnostic& d) {
  if (d.at.file.empty()) return d.message;
  return d.at.file + ":" + std::to_string(d.at.line) + ": " + d.message;
}

// The match is exact and case-sensitive, so "Text" gives 0, which the parser reports as an unknown
// type.
int TypeCodeOfWord(const std::string& word) {
  for (const auto& t : kTypeWords) {
    if (word == t.word) return t.code;
  }
  return 0;
}

// A code with the list bias added (for example 106) is not in the table and gives "", so callers
// pass the code without the bias.
std::string TypeWordOfCode(int code) {
  for (const auto& t : kTypeWords) {
    if (code == t.code) return t.word;
  }
  return "";
}

// Flag, date and memo count as text types; CheckCombo depends on this to compare flag values by
// length.
bool IsTextType(int code) {
  return code == kTypeText || code == kTypeDigits || code == kTypeMixed || code == kTypeFlag ||
         code == kTypeDate || code == kTypeMemo;
}

int KeyDef::Length() const {
  // The total of all segment lengths; a key without segments has length 0.
  int sum = 0;
  for (const auto& s : segments) sum += s.len;
  return sum;
}

int KeyDef::Attr(const SegmentDef& seg) const {
  // Duplicates and modifiable come from the key and nocase from the segment, so segments of one
  // key can differ only in the 0x20 bit.
  return (duplicates ? kAttrDuplicates : 0) | (modifiable ? kAttrModifiable : 0) |
         (seg.nocase ? kAttrNoCase : 0);
}

const KeyDef* FileDef::FindKey(int key_id) const {
  // A linear search that returns the first key with the id, or null when there is none.
  for (const auto& k : keys) {
    if (k.id == key_id) return &k;
  }
  return nullptr;
}

const FileDef* Dictionary::FindFile(int id) const {
  // With duplicate file ids this always returns the first one; CheckDuplicates reports the others.
  for (const auto& f : files) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

const TableDef* Dictionary::FindTable(int id) const {
  // With duplicate table ids this always returns the first one, so parent and memo lookups resolve
  // to it.
  for (const auto& t : tables) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

std::vector<std::string> Dictionary::Sets() const {
  std::vector<std::string> sets;
  // The order from set statements comes first; the add calls then append, in file order and then
  // table order, any set seen only on an item, each set once.
  for (const auto& s : set_order) sets.push_back(s);
  auto add = [&](const std::string& s) {
    if (std::find(sets.begin(), sets.end(), s) == sets.end()) sets.push_back(s);
  };
  for (const auto& f : files) add(f.set);
  for (const auto& t : tables) add(t.set);
  return sets;
}

bool FileGetsCustomSuffix(int file) {
  return std::find(std::begin(kSuffixFiles), std::end(kSuffixFiles), file) !=
         std::end(kSuffixFiles);
}

bool FileKeyedByTableNumber(int file) { return file == 21 || file == 69; }

std::string Zero(int value, int width) {
  std::string s = std::to_string(value);
  // Pads only and never cuts: Zero(1234, 3) gives "1234".
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

}  // namespace qorvan::dictbuild
