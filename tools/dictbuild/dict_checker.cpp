// Rules of a buildable dictionary.  Each rule says in its message what is
// wrong and where (table, field, characters), so the source line can be fixed
// without reading the builder.
#include "tools/dictbuild/dict_checker.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <set>

namespace qorvan::dictbuild {
namespace {

// CheckTable refuses a table whose len= is below 1 or above this value, for example len=40000.
constexpr int kMaxRecordLength = 32768;  // positions are 16-bit offsets
constexpr int kMaxFieldLength = 255;     // one byte in the field vector
constexpr int kMaxComboNameLength = 20;  // the allowed-value table keeps 20

// CheckFile accepts path= only when it equals one of these words exactly and with the same case,
// so "tab" is refused; a file without path= is read as an empty text and is refused too.
const char* const kPathKinds[] = {"TAB", "ARC", "TMP", "DB_", "OLD"};
// Columns the record store and the statement builder use themselves.
const char* const kReservedColumns[] = {"Sys_NumArc", "Sys_Storico", "Sys_NumDic", "pos", "image"};

// Inclusive range text: Chars(5, 12) gives "characters 5-12".
std::string Chars(int from, int to) {
  return "characters " + std::to_string(from) + "-" + std::to_string(to);
}

// Zero pads to three digits without cutting, so table 7 reads "table 007" and table 1234 reads
// "table 1234".
std::string TableName(const TableDef& t) { return "table " + Zero(t.id, 3); }
std::string FileName(const FileDef& f) { return "file " + Zero(f.id, 3); }
// A field with number 3, name Code, pos 5 and len 8 reads "field 3 (Code, characters 5-12)".
std::string FieldName(const FieldDef& f) {
  return "field " + std::to_string(f.number) + " (" + f.name + ", " + Chars(f.pos, f.End()) + ")";
}
// seg_index is zero-based and must lie inside k.segments, since operator[] does not check it; it
// is printed one-based, so index 0 of key 1 reads "key 01 segment 01 of file ...".
std::string SegName(const FileDef& f, const KeyDef& k, size_t seg_index) {
  const SegmentDef& s = k.segments[seg_index];
  return "key " + Zero(k.id, 2) + " segment " + Zero(static_cast<int>(seg_index) + 1, 2) + " of " +
         FileName(f) + " (" + Chars(s.pos, s.pos + s.len - 1) + ")";
}

std::string Lower(std::string s) {
  // Each byte goes through unsigned char so bytes above 127 never reach tolower as negative
  // values; only ASCII letters change, which is enough for the case-blind name comparisons below.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Number of characters of a UTF-8 text (each becomes one code-page byte).
int CharCount(const std::string& utf8) {
  int n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), so each multi-byte character
  // counts once: "café" is 5 bytes but 4 characters.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// Accepts one optional sign followed by at least one digit; "+12" passes, and there is no range
// check, so a very long digit string also passes.
bool IsIntegerText(const std::string& v) {
  size_t i = (!v.empty() && (v[0] == '-' || v[0] == '+')) ? 1 : 0;
  // After the sign nothing is left: an empty text or a lone "-" is not an integer.
  if (i >= v.size()) return false;
  for (; i < v.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(v[i]))) return false;
  }
  return true;
}

bool IsNumberText(const std::string& v) {
  // Without this test an empty text would pass, because strtod would stop at c_str() and that is
  // also c_str() + 0.
  if (v.empty()) return false;
  char* end = nullptr;
  std::strtod(v.c_str(), &end);
  // strtod must use up the whole text, so "1.5x" and "1.5 " are refused while "1.5" and "-2e3"
  // pass.
  return end == v.c_str() + v.size();
}

// One pass over a Dictionary: Run appends every refusal to out_ and then moves it out, so
// CheckDictionary builds a new Checker for each call.
class Checker {
 public:
  explicit Checker(const Dictionary& dict) : dict_(dict) {
    auto sets = dict.Sets();
    // Sets() lists every set that a file or table names, so each table's set is in set_order_ and
    // the .at lookups in LoadedBefore find it.
    for (size_t i = 0; i < sets.size(); ++i) set_order_[sets[i]] = static_cast<int>(i);
  }

  // Duplicate ids are checked first, then every table in source order, then every file, so table
  // refusals come before file refusals whatever their line numbers are.
  std::vector<Diagnostic> Run() {
    CheckDuplicates();
    for (const auto& t : dict_.tables) CheckTable(t);
    for (const auto& f : dict_.files) CheckFile(f);
    return std::move(out_);
  }

 private:
  void Refuse(const SourcePos& at, const std::string& message) {
    // Refuse only records the message and never stops a check, so one run reports every broken
    // rule it finds.
    out_.push_back(Diagnostic{at, message});
  }

  // The first definition of an id stays in the map and each later one is reported at its own line,
  // naming the first one's file:line; three files with id 5 give two refusals, both pointing at
  // the first.
  void CheckDuplicates() {
    std::map<int, const FileDef*> files;
    for (const auto& f : dict_.files) {
      auto [it, fresh] = files.emplace(f.id, &f);
      if (!fresh) {
        Refuse(f.at, "duplicate file id: " + FileName(f) + " is already defined at " +
                         it->second->at.file + ":" + std::to_string(it->second->at.line));
      }
    }
    std::map<int, const TableDef*> tables;
    for (const auto& t : dict_.tables) {
      auto [it, fresh] = tables.emplace(t.id, &t);
      if (!fresh) {
        Refuse(t.at, "duplicate table id: " + TableName(t) + " is already defined at " +
                         it->second->at.file + ":" + std::to_string(it->second->at.line));
      }
    }
  }

  // The whole-table rules come first, then numbering, layout, each field and the key scheme; an
  // earlier refusal does not skip later checks, so one bad value can cause several messages.
  void CheckTable(const TableDef& t) {
    if (t.id < 1 || t.id > 999) Refuse(t.at, "table numbers run from 1 to 999");
    if (t.len < 1 || t.len > kMaxRecordLength) {
      Refuse(t.at, TableName(t) + ": record length " + std::to_string(t.len) +
                       " must lie between 1 and " + std::to_string(kMaxRecordLength));
    }
    // Only the bits 2, 4, 8 and 16 may be set: flags=6 (custom plus counter) passes, flags=1 or
    // flags=32 is refused.
    if ((t.flags & ~(2 | 4 | 8 | 16)) != 0) {
      Refuse(t.at, TableName(t) + ": key flags are a sum of 2, 4, 8 and 16");
    }
    if (!dict_.FindFile(t.file)) {
      Refuse(t.at, TableName(t) + ": file " + Zero(t.file, 3) + " is not defined");
    }
    // parent=0 means the table has no parent.
    if (t.parent != 0) {
      const TableDef* p = dict_.FindTable(t.parent);
      // A table that names itself as its parent is reported as undefined, since p is then the
      // table itself.
      if (!p || p == &t) {
        Refuse(t.at, TableName(t) + ": parent table " + Zero(t.parent, 3) + " is not defined");
      } else if (!LoadedBefore(*p, t)) {
        Refuse(t.at, TableName(t) + ": parent table " + Zero(t.parent, 3) +
                         " must be loaded before its child (lower number, or an earlier set)");
      }
    }
    if (t.memo != 0) {
      const TableDef* m = dict_.FindTable(t.memo);
      if (!m) {
        Refuse(t.at, TableName(t) + ": memo table " + Zero(t.memo, 3) + " is not defined");
      } else if (std::none_of(m->fields.begin(), m->fields.end(),
                              [](const FieldDef& f) { return f.name == "KeyMemo"; })) {
        Refuse(t.at, TableName(t) + ": memo table " + Zero(t.memo, 3) +
                         " has no field named KeyMemo, the column memo deletes select on");
      }
    }
    CheckFieldNumbers(t);
    CheckFieldLayout(t);
    for (const auto& f : t.fields) CheckField(t, f);
    CheckKeyScheme(t);
  }

  bool LoadedBefore(const TableDef& parent, const TableDef& child) const {
    // A table in an earlier set loads first; within one set the lower number loads first. With
    // sets CER then QVD, parent 12 in CER and child 5 in QVD passes (0 < 1), but parent 12 and
    // child 5 in the same set is refused.
    int ps = set_order_.at(parent.set), cs = set_order_.at(child.set);
    return ps < cs || (ps == cs && parent.id < child.id);
  }

  void CheckFieldNumbers(const TableDef& t) {
    // Both maps keep the first field for each number and for each lower-cased name, so each later
    // repeat is reported at its own line, and "Code" and "CODE" count as the same name.
    std::map<int, const FieldDef*> numbers;
    std::map<std::string, const FieldDef*> names;
    for (const auto& f : t.fields) {
      if (f.number < 1) Refuse(f.at, TableName(t) + ": field numbers begin at 1");
      if (!numbers.emplace(f.number, &f).second) {
        Refuse(f.at,
               TableName(t) + ": field number " + std::to_string(f.number) + " is given twice");
      }
      if (!names.emplace(Lower(f.name), &f).second) {
        Refuse(f.at, TableName(t) + ": field name " + f.name + " is used twice");
      }
    }
    // This runs after the loop because with no fields the loop reports nothing.
    if (t.fields.empty()) {
      Refuse(t.at, TableName(t) + " describes no field");
      return;
    }
    // The map gives the numbers sorted and once each, so counting up from 1 finds the first gap:
    // numbers 1, 2, 4 give "3 is missing". The break reports only that first gap, and numbers
    // below 1 are skipped because they were refused above.
    int expected = 1;
    for (const auto& [n, f] : numbers) {
      if (n < 1) continue;
      if (n != expected) {
        Refuse(t.at, TableName(t) + ": field numbers must run from 1 without a gap; " +
                         std::to_string(expected) + " is missing");
        break;
      }
      ++expected;
    }
  }

  // Fields inside the record and apart from each other.
  void CheckFieldLayout(const TableDef& t) {
    std::vector<const FieldDef*> inside;
    for (const auto& f : t.fields) {
      // A field that is placed or sized wrongly is left out of the layout checks so it causes no
      // false overlaps.
      if (f.pos < 1 || f.len < 1) continue;  // reported by CheckField
      // A field with pos 30 and len 8 ends at character 37; in a table of length 36 it is refused
      // and also left out of the overlap check.
      if (f.End() > t.len) {
        Refuse(f.at, FieldName(f) + " lies outside the record of " + TableName(t) + " (length " +
                         std::to_string(t.len) + ")");
        continue;
      }
      inside.push_back(&f);
    }
    // std::sort is not stable, so fields with the same position come out in no set order; each of
    // them is still reported against whichever came first.
    std::sort(inside.begin(), inside.end(),
              [](const FieldDef* a, const FieldDef* b) { return a->pos < b->pos; });
    // For each field, the loop looks for the furthest end among all the fields before it, which
    // costs quadratic time. With A 1-20, B 5-8 and C 10-12, both B and C are reported against A;
    // comparing C only with B (which ends at 8) would miss the overlap.
    for (size_t i = 1; i < inside.size(); ++i) {
      // Compare with the furthest-reaching field so far, so a long field that
      // swallows several short ones is reported for each of them.
      const FieldDef* reach = inside[0];
      for (size_t j = 0; j < i; ++j) {
        if (inside[j]->End() > reach->End()) reach = inside[j];
      }
      // Sharing even one character counts as an overlap; a field that starts at reach->End() + 1
      // is fine.
      if (inside[i]->pos <= reach->End()) {
        Refuse(inside[i]->at,
               FieldName(*inside[i]) + " overlaps " + FieldName(*reach) + " of " + TableName(t));
      }
    }
  }

  void CheckField(const TableDef& t, const FieldDef& f) {
    const std::string who = TableName(t) + " " + FieldName(f);
    // A name must start with an ASCII letter or _, and every character must be a letter, a digit
    // or _; an empty name fails at once.
    bool name_ok = !f.name.empty() &&
                   (std::isalpha(static_cast<unsigned char>(f.name[0])) || f.name[0] == '_');
    for (char c : f.name) {
      name_ok = name_ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
    }
    // The 30-character limit is measured in bytes.
    if (!name_ok || f.name.size() > 30) {
      Refuse(f.at, who +
                       ": a field name is a column name: a letter or _, then letters, "
                       "digits or _, at most 30 characters");
    }
    // The reserved names are compared without case, so a field named "POS" or "Image" is refused.
    for (const char* r : kReservedColumns) {
      if (Lower(f.name) == Lower(r))
        Refuse(f.at, who + ": the name " + r + " is the record store's own column");
    }
    if (f.pos < 1) Refuse(f.at, who + ": positions begin at character 1");
    if (f.len < 1 || f.len > kMaxFieldLength) {
      Refuse(f.at,
             who + ": a field is 1 to " + std::to_string(kMaxFieldLength) + " characters long");
    }
    // want stays 0 for text, digits, mixed, date and memo, which have no single fixed length;
    // dates are checked on their own just below.
    int want = 0;
    switch (f.type) {
      case kTypeInteger:
        want = 2;
        break;
      case kTypeLong:
      case kTypeSingle:
        want = 4;
        break;
      case kTypeDouble:
      case kTypeMoney:
        want = 8;
        break;
      case kTypeFlag:
        want = 1;
        break;
      default:
        break;
    }
    if (want != 0 && f.len != want) {
      // TypeWordOfCode gives the source word, so a 3-character int field reads "a int field is 2
      // characters long".
      Refuse(f.at, who + ": a " + TypeWordOfCode(f.type) + " field is " + std::to_string(want) +
                       " characters long");
    }
    if (f.type == kTypeDate && f.len != 4 && f.len != 6 && f.len != 8) {
      Refuse(f.at, who + ": a date field is 4, 6 or 8 characters long");
    }
    // Only single, double and money fields may have decimals: an int with dec=2 is refused, and
    // dec=16 is refused for any type.
    bool decimal = f.type == kTypeSingle || f.type == kTypeDouble || f.type == kTypeMoney;
    if (f.dec < 0 || f.dec > 15 || (!decimal && f.dec != 0)) {
      Refuse(f.at, who + ": decimals belong to single, double and money fields (0 to 15)");
    }
    // combo is set only when the source line had values=, so fields without a list skip these
    // checks.
    if (f.combo) CheckCombo(t, f, who);
  }

  void CheckCombo(const TableDef&, const FieldDef& f, const std::string& who) {
    // Returning here skips every other list check, so a date list gives only this one message.
    if (f.type == kTypeDate || f.type == kTypeMemo) {
      Refuse(f.at, who + ": date and memo fields take no value list");
      return;
    }
    // The 20-character limit is measured in bytes of the name.
    if (static_cast<int>(f.name.size()) > kMaxComboNameLength) {
      Refuse(f.at, who + ": a field with a value list has a name of at most 20 characters");
    }
    for (const auto& v : f.values) {
      if (v.find('"') != std::string::npos) Refuse(f.at, who + ": a value may not hold a quote");
      // Flag fields count as text here as well; date and memo were already turned away above.
      if (IsTextType(f.type)) {
        // The allowed-value check compares whole field texts.
        if (CharCount(v) != f.len) {
          Refuse(f.at, who + ": value \"" + v + "\" must be written at the field's full length (" +
                           std::to_string(f.len) + " characters, blanks included)");
        }
      } else if (f.type == kTypeInteger || f.type == kTypeLong) {
        if (!IsIntegerText(v)) Refuse(f.at, who + ": value \"" + v + "\" is not an integer");
      } else if (!IsNumberText(v)) {
        Refuse(f.at, who + ": value \"" + v + "\" is not a number");
      }
    }
  }

  // Key 1 as the procedure's key scheme builds it for this table.
  void CheckKeyScheme(const TableDef& t) {
    const FileDef* file = dict_.FindFile(t.file);
    // A missing file was already reported by CheckTable.
    if (!file) return;
    const KeyDef* key1 = file->FindKey(1);
    if (!key1 || key1->segments.empty()) return;  // reported with the file
    const int nseg = static_cast<int>(key1->segments.size());
    // Key 1 is read as the parent part first, then one custom segment when flag 2 is set, then one
    // counter segment when flag 4 is set. For example, 3 segments with flags=6 leave n = 1 parent
    // segment.
    const int n = nseg - (t.HasFlag(kFlagCustom) ? 1 : 0) - (t.HasFlag(kFlagCounter) ? 1 : 0);
    const std::string who = TableName(t) + " (key flags " + std::to_string(t.flags) + ")";
    // With 2 segments and flags=6, n is 0 and no segment is left for the parent part, so the later
    // checks, which index segments[n - 1] and segments[n], are skipped.
    if (n < 1) {
      Refuse(t.at, who + ": key 01 of " + FileName(*file) +
                       " needs a parent segment before its custom and counter segments");
      return;
    }
    // Files 21 and 69 are keyed by the table number alone, so the total length of their key 1 must
    // be exactly 3.
    if (FileKeyedByTableNumber(t.file) && key1->Length() != 3) {
      Refuse(t.at, who + ": " + FileName(*file) +
                       " is keyed by the three-digit table number, so its key 01 is 3 characters");
    }
    if (t.parent != 0) {
      const TableDef* p = dict_.FindTable(t.parent);
      // Each lookup depends on the one before it, so a missing parent, parent file or parent key 1
      // leaves pk null and skips the comparison; p is used only when pk is set.
      const FileDef* pf = p ? dict_.FindFile(p->file) : nullptr;
      const KeyDef* pk = pf ? pf->FindKey(1) : nullptr;
      int parent_part = 0;
      // The parent part is the summed length of the first n segments: lengths 3, 4 and 6 with
      // flags=4 give n = 2 and a parent part of 7, which must equal the total length of the
      // parent's key 1.
      for (int i = 0; i < n; ++i) parent_part += key1->segments[i].len;
      if (pk && !FileKeyedByTableNumber(t.file) && t.file != kDeclarationFile &&
          parent_part != pk->Length()) {
        Refuse(t.at, who + ": the parent part of key 01 is " + std::to_string(parent_part) +
                         " characters, but key 01 of parent table " + Zero(p->id, 3) + " is " +
                         std::to_string(pk->Length()));
      }
    }
    if (t.HasFlag(kFlagCustom) && !FileKeyedByTableNumber(t.file) && t.file != kDeclarationFile) {
      const std::string custom = ExpectedCustomPart(t);
      // segments[n] exists because the custom flag made n at most nseg - 1. Table 7 in a suffix
      // file without racc= expects "007000", so that segment must be 6 characters long.
      if (key1->segments[n].len != static_cast<int>(custom.size())) {
        Refuse(t.at, who + ": the custom part \"" + custom + "\" does not fit key 01 segment " +
                         Zero(n + 1, 2) + " of " + FileName(*file) + " (" +
                         std::to_string(key1->segments[n].len) + " characters)");
      }
    }
  }

  void CheckFile(const FileDef& f) {
    if (f.id < 1 || f.id > 999) Refuse(f.at, "file numbers run from 1 to 999");
    // The 12-character limit is measured in bytes.
    if (f.name.empty() || f.name.size() > 12) {
      Refuse(f.at, FileName(f) + ": the file name is 1 to 12 characters");
    }
    if (std::none_of(std::begin(kPathKinds), std::end(kPathKinds),
                     [&](const char* k) { return f.path_kind == k; })) {
      Refuse(f.at, FileName(f) + ": path= must be TAB, ARC, TMP, DB_ or OLD");
    }
    // Tables are collected by file number across all sets, in source order.
    std::vector<const TableDef*> tables;
    for (const auto& t : dict_.tables) {
      if (t.file == f.id) tables.push_back(&t);
    }
    if (tables.empty()) Refuse(f.at, FileName(f) + " holds no table");
    // When reclen= is not given, the derived length is the longest table, so the check below can
    // only trigger for an explicit reclen=.
    const int reclen = EffectiveRecLen(dict_, f);
    for (const TableDef* t : tables) {
      if (t->len > reclen) {
        Refuse(t->at, TableName(*t) + " is longer (" + std::to_string(t->len) +
                          ") than the records of " + FileName(f) + " (" + std::to_string(reclen) +
                          ")");
      }
    }
    // Without keys there is nothing more to check, so this returns.
    if (f.keys.empty()) {
      Refuse(f.at, FileName(f) + " has no key; key 01 identifies its records");
      return;
    }
    // Keys must be numbered 1, 2, 3... in the order they are written; only the first mismatch is
    // reported, for example key 03 where 02 was expected.
    for (size_t i = 0; i < f.keys.size(); ++i) {
      if (f.keys[i].id != static_cast<int>(i) + 1) {
        Refuse(f.keys[i].at, FileName(f) +
                                 ": keys are numbered 01, 02 ... in order; expected key " +
                                 Zero(static_cast<int>(i) + 1, 2));
        break;
      }
    }
    // Each key is checked against every table of the file, because each table's record is stored
    // under the same keys.
    for (const auto& k : f.keys) CheckKey(f, k, tables, reclen);
  }

  void CheckKey(const FileDef& f, const KeyDef& k, const std::vector<const TableDef*>& tables,
                int reclen) {
    const std::string who = "key " + Zero(k.id, 2) + " of " + FileName(f);
    if (k.segments.empty()) {
      Refuse(k.at, who + " has no segment");
      return;
    }
    // Key 1 is the identifying key: it may not allow duplicates, may not start at character 1, and
    // its segments must follow one another.
    if (k.id == 1) {
      if (k.duplicates) Refuse(k.at, who + " identifies a record and must be unique");
      // A new record gets key 1 written as one stretch from its first segment,
      // after the status mark in character 1.
      if (k.segments[0].pos == 1) {
        Refuse(k.at, who + " starts at character 1, where a new record carries its status mark");
      }
      // Segments must follow one another without a gap: 2-5 then 6-9 passes, but a next segment at
      // 11 is refused.
      for (size_t i = 1; i < k.segments.size(); ++i) {
        const auto& prev = k.segments[i - 1];
        if (k.segments[i].pos != prev.pos + prev.len) {
          Refuse(k.segments[i].at, SegName(f, k, i) +
                                       " must follow the segment before it: key 01 "
                                       "is written into a new record as one stretch");
        }
      }
    }
    for (size_t i = 0; i < k.segments.size(); ++i) {
      const SegmentDef& s = k.segments[i];
      // A bad segment is reported once, and its range checks are skipped.
      if (s.pos < 1 || s.len < 1) {
        Refuse(s.at, SegName(f, k, i) + ": position and length begin at 1");
        continue;
      }
      const int end = s.pos + s.len - 1;
      // A segment that goes past the file's record length is not checked against the tables, so it
      // gives one message and not one per table.
      if (end > reclen) {
        Refuse(s.at, SegName(f, k, i) + " lies outside the record of " + FileName(f) + " (length " +
                         std::to_string(reclen) + ")");
        continue;
      }
      for (const TableDef* t : tables) {
        // A segment that goes past one shorter table is refused for that table only, and the loop
        // goes on with the next table.
        if (end > t->len) {
          Refuse(s.at, SegName(f, k, i) + " lies outside the record of " + TableName(*t) +
                           " (length " + std::to_string(t->len) + ")");
          continue;
        }
        // Every character of the segment must lie inside some field of the table, so the key reads
        // only real field data.
        int uncovered = FirstUncovered(*t, s.pos, end);
        if (uncovered != 0) {
          Refuse(s.at, SegName(f, k, i) + " is not covered by a field of " + TableName(*t) +
                           " (character " + std::to_string(uncovered) + ")");
        }
      }
    }
  }

  // First character of from..to that no field of the table holds; 0 when none.
  static int FirstUncovered(const TableDef& t, int from, int to) {
    // Every character in the range is checked against all fields. A field with len 0 has End()
    // before pos and holds nothing. With fields 1-4 and 6-9, the range 3-7 gives 5.
    for (int c = from; c <= to; ++c) {
      bool held = std::any_of(t.fields.begin(), t.fields.end(),
                              [&](const FieldDef& f) { return f.pos <= c && c <= f.End(); });
      if (!held) return c;
    }
    return 0;
  }

  // dict_ is a reference to the caller's dictionary, which must outlive the Checker; every pointer
  // collected by the checks points into its vectors.
  const Dictionary& dict_;
  // set_order_ maps a set name to its load position (0 = loaded first).
  std::map<std::string, int> set_order_;
  std::vector<Diagnostic> out_;
};

}  // namespace

int EffectiveRecLen(const Dictionary& dict, const FileDef& file) {
  // An explicit reclen above 0 wins. Otherwise the longest table that names this file id is used,
  // across all sets: tables of 120 and 200 give 200, and a file with no table gives 0.
  if (file.reclen > 0) return file.reclen;
  int longest = 0;
  for (const auto& t : dict.tables) {
    if (t.file == file.id) longest = std::max(longest, t.len);
  }
  return longest;
}

int EffectiveDb(const FileDef& file) {
  // An explicit db=0 is kept; only the default -1 falls back to the path kind.
  if (file.db >= 0) return file.db;
  return file.path_kind == "ARC" ? 1 : 0;
}

int EffectiveMaxMov(const Dictionary& dict, const TableDef& table) {
  // An explicit maxmov=0 is kept; only the default -1 is derived.
  if (table.maxmov >= 0) return table.maxmov;
  if (!table.HasFlag(kFlagCounter)) return 0;
  const FileDef* f = dict.FindFile(table.file);
  const KeyDef* k = f ? f->FindKey(1) : nullptr;
  if (!k || k->segments.empty()) return 0;
  // The width is taken from the last segment of key 1, the counter's place in the key scheme. It
  // is limited to 9 so the result fits in an int: width 4 gives 9999, and width 12 gives
  // 999999999.
  int width = std::min(k->segments.back().len, 9);
  int max = 0;
  for (int i = 0; i < width; ++i) max = max * 10 + 9;
  return max;
}

std::string ExpectedCustomPart(const TableDef& table) {
  std::string custom =
      table.id_racc && !table.id_racc->empty() ? *table.id_racc : Zero(table.id, 3);
  if (FileGetsCustomSuffix(table.file)) custom += "000";
  return custom;
}

// A new Checker for each call, since Run moves its results out.
std::vector<Diagnostic> CheckDictionary(const Dictionary& dict) { return Checker(dict).Run(); }

}  // namespace qorvan::dictbuild
