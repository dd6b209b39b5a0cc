// Checks the generated dictionary files (QV_DICTIONARY_OUT) for what the
// import relies on: the input layout lengths, the key layouts of the tables it
// writes, every field offset its transfers read or write, the value lists,
// the field vectors and their index, and the field-code dictionary.  The files
// are read the way the program reads them (XML by attribute, the vectors as
// raw bytes, the QVD vectors appended after the CER ones).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <set>
#include <string>
#include <vector>

namespace {

// QV_DICTIONARY_OUT is a compile definition naming the folder of the generated files.
const std::string kOut = QV_DICTIONARY_OUT;
// The order matters: CER is loaded first, and the QVD vectors are appended after it, as the
// program appends them.
const char* const kSets[] = {"CER", "QVD"};

// A missing file reads as an empty string. Parse then refuses it because the XML declaration is
// absent, and the vector size check refuses an empty VET.
std::string ReadBytes(const std::string& name) {
  std::ifstream in(kOut + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes little-endian, with the byte at at+3 the most significant. The bytes 01 00 00
// 00 give 1.
uint32_t U32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
// Reads two bytes little-endian. The bytes 48 00 give 72.
int U16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

struct Seg {
  // pos is a 1-based character position and len a count of characters, as written in the IND file.
  int pos, len, attr, type;
};
struct FileInfo {
  std::string path, name;
  int reclen = 0, db = 0;
  std::map<int, std::vector<Seg>> keys;
};
struct TableInfo {
  std::string set;
  int file = 0, parent = 0, len = 0, def = 0, memo = 0;
  bool has_racc = false;
  // has_racc tells an absent ID_RACC from one that is present but empty. CustomPart uses only
  // whether racc is non-empty.
  std::string racc;
};
struct Field {
  int number, raw, len, dec, offset;
  // Strips the value-list bands, testing the highest first. 106 folds to 6, 228 to 28 and 101 to
  // 1; 200 is not above 200, so it folds to 100.
  int Folded() const {
    if (raw > 200) return raw - 200;
    if (raw > 100) return raw - 100;
    if (raw > 50) return raw - 50;
    return raw;
  }
  // The offset counts two per character. Offset 72 gives position 37; with length 2, End() gives
  // 38.
  int Pos() const { return offset / 2 + 1; }
  int End() const { return Pos() + len - 1; }
};
struct Combo {
  int type;
  std::string disable;
  std::vector<std::string> values;
};

// The whole dictionary as the program holds it after loading both sets.
class Dictionary {
 public:
  // Stops at the first set that fails, leaving its reason in error. A failure in QVD can therefore
  // leave CER's data already loaded.
  bool Load(std::string& error) {
    for (const char* set : kSets) {
      if (!LoadSet(set, error)) return false;
    }
    return true;
  }

  // Keyed by file ID and shared by both sets. The same ID in both sets merges into one entry, with
  // the later FIL attributes overwriting the earlier ones.
  std::map<int, FileInfo> files;
  std::map<int, TableInfo> tables;
  std::map<int, std::vector<Field>> fields;  // by table, in field-number order
  // Keyed by the pair (Ilin, Ip), which the tests use as the table number and the field number.
  std::map<std::pair<int, int>, Combo> combos;
  std::string vet;  // CER then QVD, as appended
  // Has 1000 slots so that table numbers 1-999 index directly; slot 0 is never filled. A first of
  // 0 means the table has no descriptors.
  std::vector<std::pair<uint32_t, uint32_t>> index =
      std::vector<std::pair<uint32_t, uint32_t>>(1000);

 private:
  bool Parse(const std::string& name, pugi::xml_document& doc, std::string& error) {
    const std::string data = ReadBytes(name);
    // The declaration must start at byte 0 exactly, so a byte-order mark, a different encoding
    // name or different quoting is refused.
    if (data.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0) != 0) {
      error = name + " lacks the UTF-8 XML declaration";
      return false;
    }
    // parse_ws_pcdata keeps text nodes that hold only whitespace.
    auto r = doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!r) error = name + ": " + r.description();
    return static_cast<bool>(r);
  }

  bool LoadSet(const std::string& set, std::string& error) {
    pugi::xml_document fil, ind, tab, cmb;
    // The || chain stops at the first file that fails, so error names that file.
    if (!Parse("FIL_" + set + ".XML", fil, error) || !Parse("IND_" + set + ".XML", ind, error) ||
        !Parse("TAB_" + set + ".XML", tab, error) || !Parse("CMB_" + set + ".XML", cmb, error)) {
      return false;
    }
    for (auto x : fil.select_nodes("//FILE")) {
      auto n = x.node();
      FileInfo& f = files[n.attribute("ID").as_int()];
      f.path = n.attribute("PATH").value();
      f.name = n.attribute("NAME").value();
      f.reclen = n.attribute("RECLEN").as_int();
      f.db = n.attribute("DB").as_int();
    }
    // files[] creates an entry for an IND file that FIL did not define. Its keys are merged by key
    // ID into whatever entry exists.
    for (auto x : ind.select_nodes("//FILE")) {
      auto file = x.node();
      FileInfo& f = files[file.attribute("ID").as_int()];
      for (auto key : file.children("KEY")) {
        auto& segs = f.keys[key.attribute("ID").as_int()];
        for (auto seg : key.children("SEG")) {
          segs.push_back(Seg{seg.attribute("POS").as_int(), seg.attribute("LEN").as_int(),
                             seg.attribute("ATTR").as_int(), seg.attribute("TYPE").as_int()});
        }
      }
    }
    for (auto x : tab.select_nodes("//TAB")) {
      auto n = x.node();
      TableInfo& t = tables[n.attribute("ID").as_int()];
      t.set = set;
      t.file = n.attribute("FILE").as_int();
      // pugixml's as_int returns 0 for a missing attribute, so a table without PADRE reads as
      // having no parent.
      t.parent = n.attribute("PADRE").as_int();
      t.len = n.attribute("LEN").as_int();
      t.def = n.attribute("DEF").as_int();
      t.memo = n.attribute("T_MEMO").as_int();
      t.has_racc = !n.attribute("ID_RACC").empty();
      t.racc = n.attribute("ID_RACC").value();
    }
    for (auto x : cmb.select_nodes("//Combo")) {
      auto n = x.node();
      Combo c;
      c.type = n.attribute("FieldType").as_int();
      c.disable = n.attribute("DisableCheck").value();
      std::string v = n.attribute("Values").value();
      // Splits on '|' and keeps every piece, spaces included. "0|1" gives {"0", "1"}, and an empty
      // Values gives one empty string. When no bar is left, substr with npos takes the rest.
      for (size_t start = 0;;) {
        size_t bar = v.find('|', start);
        c.values.push_back(v.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      combos[{n.attribute("Ilin").as_int(), n.attribute("Ip").as_int()}] = c;
    }
    // The vectors, appended as the program appends a second set.
    const std::string v = ReadBytes("VET_" + set + ".TAB");
    const std::string ili = ReadBytes("ILI_" + set + ".TAB");
    // Each set must have a non-empty VET made of whole 8-byte descriptors and an ILI of exactly
    // 999 entries.
    if (v.empty() || v.size() % 8 != 0 || ili.size() != 999 * 8) {
      error = "VET_/ILI_" + set + " have wrong sizes";
      return false;
    }
    // ILI entries count descriptors within their own set's VET, so the second set's entries are
    // shifted by the descriptors already loaded. If CER held 300 descriptors, QVD's descriptor 1
    // would become 301.
    const uint32_t base = static_cast<uint32_t>(vet.size() / 8);
    vet += v;
    for (int t = 1; t <= 999; ++t) {
      uint32_t first = U32(ili, (t - 1) * 8), count = U32(ili, (t - 1) * 8 + 4);
      // A first of 0 marks a table that this set does not describe.
      if (first == 0) continue;
      // A table described by both sets is refused, because one index slot could hold only one of
      // the two ranges.
      if (index[t].first != 0) {
        error = "table " + std::to_string(t) + " is described by two sets";
        return false;
      }
      index[t] = {first + base, count};
      auto& fs = fields[t];
      for (uint32_t d = 1; d <= count; ++d) {
        // Descriptor d of the table sits at index first + base + d - 1 in the combined vector,
        // eight bytes per descriptor.
        size_t at = (first + base + d - 1) * 8;
        if (at + 8 > vet.size()) {
          error = "descriptor beyond VET_" + set;
          return false;
        }
        // Byte 0 is not read. Bytes 1-2 hold the number, byte 3 the raw type, byte 4 the length,
        // byte 5 the decimals and bytes 6-7 the offset.
        fs.push_back(Field{U16(vet, at + 1), static_cast<unsigned char>(vet[at + 3]),
                           static_cast<unsigned char>(vet[at + 4]),
                           static_cast<unsigned char>(vet[at + 5]), U16(vet, at + 6)});
      }
    }
    return true;
  }
};

class DictionaryFilesTest : public ::testing::Test {
 protected:
  // The files are loaded once for the whole suite. Each SetUp then fails with the stored reason
  // instead of letting a test read a partly loaded dictionary.
  static void SetUpTestSuite() {
    dict_ = new Dictionary;
    loaded_ = dict_->Load(error_);
  }
  static void TearDownTestSuite() { delete dict_; }
  void SetUp() override { ASSERT_TRUE(loaded_) << error_; }

  // A linear search that matches only a field starting exactly at offset. An offset inside a field
  // returns nullptr.
  static const Field* FieldAt(int table, int offset) {
    for (const auto& f : dict_->fields[table]) {
      if (f.offset == offset) return &f;
    }
    return nullptr;
  }
  // operator[] at every step means an unknown table, file or key yields an empty segment list, and
  // that empty entry is added to the maps.
  static const std::vector<Seg>& Key(int table, int key) {
    return dict_->files[dict_->tables[table].file].keys[key];
  }

  static Dictionary* dict_;
  static bool loaded_;
  static std::string error_;
};
Dictionary* DictionaryFilesTest::dict_ = nullptr;
bool DictionaryFilesTest::loaded_ = false;
std::string DictionaryFilesTest::error_;

// The tables a run uses. DefinesExactlyTheRunTablesInTheirSets compares against it exactly, and
// the memo check requires every memo table to be among them.
const int kRunTables[] = {1,  4,  18, 31, 37, 40, 41, 43, 45,  47,  48,  54,  58,
                          61, 62, 63, 64, 65, 68, 71, 88, 148, 801, 802, 803, 804};

TEST_F(DictionaryFilesTest, DefinesExactlyTheRunTablesInTheirSets) {
  std::set<int> want(std::begin(kRunTables), std::end(kRunTables)), have;
  for (const auto& [id, t] : dict_->tables) {
    have.insert(id);
    // Table numbers from 801 up must come from QVD and all others from CER. A table's length may
    // not exceed its file's record length.
    EXPECT_EQ(t.set, id >= 801 ? "QVD" : "CER") << "table " << id;
    EXPECT_TRUE(dict_->files.count(t.file)) << "table " << id << " names an undefined file";
    EXPECT_LE(t.len, dict_->files[t.file].reclen) << "table " << id;
  }
  EXPECT_EQ(have, want);
}

TEST_F(DictionaryFilesTest, InputLayoutsHaveTheirRecordLengths) {
  const std::pair<int, int> lengths[] = {{801, 940}, {802, 331}, {803, 45}, {804, 140}};
  for (auto [table, len] : lengths) {
    EXPECT_EQ(dict_->tables[table].len, len) << "table " << table;
    // Each layout lies in a work file of its own that is never opened.
    const int file = dict_->tables[table].file;
    // The input layouts all have path TMP. The inner loop requires that no two of the four share a
    // file.
    EXPECT_EQ(dict_->files[file].path, "TMP") << "table " << table;
    for (auto [other, _] : lengths) {
      if (other != table) {
        EXPECT_NE(dict_->tables[other].file, file);
      }
    }
  }
}

// What the key formation needs of key 1 of every table: unique, one stretch
// from its first segment, not over the status mark in character 1, covered by
// fields; the other keys allow duplicates.
TEST_F(DictionaryFilesTest, EveryKeyIsFormedFromDescribedFields) {
  for (const auto& [id, t] : dict_->tables) {
    const auto& keys = dict_->files[t.file].keys;
    ASSERT_TRUE(keys.count(1)) << "table " << id;
    for (const auto& [k, segs] : keys) {
      ASSERT_FALSE(segs.empty()) << "table " << id << " key " << k;
      for (size_t i = 0; i < segs.size(); ++i) {
        const Seg& s = segs[i];
        EXPECT_EQ(s.type, 0);
        // Bit 0x01 of the attribute must be clear on key 1 and set on every other key.
        EXPECT_EQ(s.attr & 0x01, k == 1 ? 0 : 1) << "table " << id << " key " << k;
        if (k == 1 && i > 0) {
          // Key 1's segments must be contiguous. After "13 4" the next segment must start at 17.
          EXPECT_EQ(s.pos, segs[i - 1].pos + segs[i - 1].len) << "table " << id;
        }
        EXPECT_LE(s.pos + s.len - 1, t.len) << "table " << id << " key " << k;
        // Checks every character of every segment against every field's Pos()..End() range, so a
        // gap inside a segment is caught at the exact character.
        for (int c = s.pos; c < s.pos + s.len; ++c) {
          bool covered = false;
          for (const auto& f : dict_->fields[id])
            covered = covered || (f.Pos() <= c && c <= f.End());
          EXPECT_TRUE(covered) << "table " << id << " key " << k << " character " << c;
        }
      }
    }
    // A first position above 1 keeps key 1 off character 1.
    EXPECT_GT(keys.at(1)[0].pos, 1) << "table " << id;
  }
}

// Keeps only position and length, so the layout comparisons below ignore the attributes and the
// type.
std::vector<std::pair<int, int>> Layout(const std::vector<Seg>& segs) {
  std::vector<std::pair<int, int>> out;
  for (const auto& s : segs) out.emplace_back(s.pos, s.len);
  return out;
}
using PL = std::vector<std::pair<int, int>>;

TEST_F(DictionaryFilesTest, DeclarationAndPayeeKeys) {
  // 001 in the declaration file, key 1 the code at offset 24, key 3 the
  // taxpayer key at offset 112.
  EXPECT_EQ(dict_->tables[1].file, 1);
  // Offsets map to positions as offset / 2 + 1: the code at offset 24 is position 13, and the
  // taxpayer key at offset 112 is position 57.
  EXPECT_EQ(dict_->tables[1].def, 0);
  EXPECT_EQ(Layout(Key(1, 1)), (PL{{13, 4}}));
  EXPECT_EQ(Layout(Key(1, 3)), (PL{{57, 17}}));
  EXPECT_EQ(Key(1, 3)[0].attr & 0x03, 0x03);
  // 004 in a file of its own, no parent, flags 0.
  EXPECT_NE(dict_->tables[4].file, 1);
  EXPECT_EQ(dict_->tables[4].parent, 0);
  EXPECT_EQ(dict_->tables[4].def, 0);
  EXPECT_EQ(Layout(Key(4, 1)), (PL{{13, 5}}));
  EXPECT_EQ(Layout(Key(4, 3)), (PL{{58, 17}}));
  EXPECT_EQ(Layout(Key(4, 4)), (PL{{75, 23}}));
  for (int k : {3, 4}) EXPECT_EQ(Key(4, k)[0].attr & 0x23, 0x23) << "key " << k;
}

// The custom part that the key hook builds for a table with key flag 2.
std::string CustomPart(int table, const TableInfo& t) {
  static const std::set<int> kSuffix = {40, 41, 42, 45, 46, 47, 48, 49, 50, 51,
                                        52, 57, 60, 62, 67, 72, 82, 84, 85, 91};
  // Uses ID_RACC when it is not empty, otherwise the table number padded to three digits. Tables
  // in the files listed in kSuffix get "000" appended: table 31 gives "031000" here, while a table
  // 88 without ID_RACC outside those files would give "088".
  std::string c = !t.racc.empty()
                      ? t.racc
                      : std::string(3 - std::to_string(table).size(), '0') + std::to_string(table);
  if (kSuffix.count(t.file)) c += "000";
  return c;
}

TEST_F(DictionaryFilesTest, SectionRowAndStatusKeys) {
  const TableInfo& s = dict_->tables[31];
  EXPECT_EQ(s.parent, 1);
  EXPECT_EQ(s.def, 6);
  // The offsets convert to positions 13, 17 and 23; key 2's offsets 86 and 60 convert to positions
  // 44 and 31.
  EXPECT_EQ(Layout(Key(31, 1)), (PL{{13, 4}, {17, 6}, {23, 4}}));  // offsets 24, 32, 44
  EXPECT_EQ(CustomPart(31, s), "031000");
  EXPECT_EQ(Layout(Key(31, 2)), (PL{{13, 4}, {17, 6}, {44, 6}, {31, 1}}));  // offsets 86, 60

  const TableInfo& r = dict_->tables[37];
  EXPECT_EQ(r.parent, 31);
  EXPECT_EQ(r.def, 4);
  // Length 14 is 4 + 6 + 4, the whole of table 31's key 1, followed by the counter at 27.
  EXPECT_EQ(Layout(Key(37, 1)), (PL{{13, 14}, {27, 4}}));  // the section's key + counter

  const TableInfo& st = dict_->tables[88];
  EXPECT_EQ(st.parent, 1);
  ASSERT_FALSE(Key(88, 1).empty());
  EXPECT_EQ(Key(88, 1)[0].pos, 13);
  EXPECT_EQ(Key(88, 1)[0].len, 4);  // the declaration code
  // The second segment is checked only when DEF bit 2 is set, the case where it holds the custom
  // part.
  if (st.def & 2) {
    EXPECT_EQ(Key(88, 1)[1].len, static_cast<int>(CustomPart(88, st).size()));
  }
  // The status field at offset 610 is position 306, so the record must be at least 306 characters
  // long.
  EXPECT_GE(st.len, 610 / 2 + 1);
}

// The parent part of every key 1 is as long as its parent's key 1, and the
// custom part the hook builds fits its segment: the key scheme of all tables.
TEST_F(DictionaryFilesTest, KeyOnePartsMatchTheKeyScheme) {
  for (const auto& [id, t] : dict_->tables) {
    // Tables in files 1, 21 and 69 are skipped by this check.
    if (t.file == 1 || t.file == 21 || t.file == 69) continue;
    const auto& segs = Key(id, 1);
    // The parent part is what remains after removing one segment for each of DEF bits 2 and 4.
    // Table 31 (DEF 6) has three segments, leaving n = 1, a segment of 4 that equals table 1's
    // key. Table 37 (DEF 4) keeps one segment of 14, equal to table 31's key.
    const int n = static_cast<int>(segs.size()) - ((t.def & 2) ? 1 : 0) - ((t.def & 4) ? 1 : 0);
    ASSERT_GE(n, 1) << "table " << id;
    if (t.parent != 0) {
      int parent_part = 0, parent_len = 0;
      for (int i = 0; i < n; ++i) parent_part += segs[i].len;
      for (const auto& s : Key(t.parent, 1)) parent_len += s.len;
      EXPECT_EQ(parent_part, parent_len) << "table " << id;
    }
    if (t.def & 2) {
      EXPECT_EQ(segs[n].len, static_cast<int>(CustomPart(id, t).size())) << "table " << id;
    }
  }
  // Tables 18 and 71 must each have a single three-character key 1 at position 13.
  for (int id : {18, 71}) EXPECT_EQ(Layout(Key(id, 1)), (PL{{13, 3}})) << "table " << id;
}

// Every offset the transfers read or write: table, offset, length, form.
enum Kind { kText, kDigits, kInteger, kComboInt, kComboText, kComboDigits, kDouble };
// offset uses the two-per-character form, as Field::offset does. A non-zero combo_field is the
// field number that the value list belongs to.
struct Use {
  int table, offset, len;
  Kind kind;
  int combo_field;
};

// clang-format off
const Use kUses[] = {
    // Payee transfer and its derived fields (table 004).
    {4, 24, 5, kDigits, 0}, {4, 34, 40, kText, 0}, {4, 114, 17, kText, 0}, {4, 148, 23, kText, 0},
    {4, 370, 16, kText, 0}, {4, 402, 1, kText, 0}, {4, 248, 2, kComboInt, 13}, {4, 246, 1, kText, 0},
    {4, 252, 41, kText, 0}, {4, 334, 18, kText, 0}, {4, 404, 11, kDigits, 0}, {4, 426, 8, kDigits, 0},
    {4, 442, 1, kComboText, 20}, {4, 444, 4, kText, 0}, {4, 452, 28, kText, 0}, {4, 508, 2, kText, 0},
    {4, 718, 22, kText, 0}, {4, 762, 1, kText, 0}, {4, 1058, 50, kText, 0}, {4, 512, 4, kText, 0},
    {4, 520, 28, kText, 0}, {4, 576, 2, kText, 0}, {4, 580, 30, kText, 0}, {4, 640, 5, kDigits, 0},
    {4, 650, 1, kText, 0}, {4, 658, 30, kText, 0}, {4, 652, 3, kDigits, 0}, {4, 940, 8, kDouble, 0},
    {4, 1036, 2, kDigits, 0}, {4, 1040, 3, kDigits, 0}, {4, 1046, 2, kText, 0}, {4, 1050, 4, kText, 0},
    // Declaration cover and its derived fields (table 001).
    {1, 24, 4, kDigits, 0}, {1, 32, 40, kText, 0}, {1, 112, 17, kText, 0},
    {1, 152, 2, kComboInt, 10}, {1, 656, 14, kDigits, 0}, {1, 684, 14, kDigits, 0},
    {1, 544, 6, kText, 0}, {1, 556, 50, kText, 0}, {1, 1942, 16, kText, 0},
    {1, 2002, 2, kComboInt, 115}, {1, 1768, 24, kText, 0}, {1, 1816, 20, kText, 0},
    {1, 1974, 14, kDigits, 0}, {1, 1856, 1, kComboText, 108}, {1, 1858, 8, kDigits, 0},
    {1, 1874, 4, kText, 0}, {1, 1882, 28, kText, 0}, {1, 1938, 2, kText, 0}, {1, 2144, 50, kText, 0},
    {1, 2792, 4, kDigits, 0}, {1, 2800, 40, kText, 0}, {1, 2880, 6, kText, 0},
    {1, 2892, 3, kDigits, 0}, {1, 2898, 40, kText, 0}, {1, 3136, 50, kText, 0},
    {1, 712, 16, kText, 0}, {1, 146, 1, kText, 0}, {1, 744, 11, kDigits, 0}, {1, 766, 60, kText, 0},
    {1, 886, 20, kText, 0}, {1, 926, 20, kText, 0}, {1, 966, 1, kComboText, 66},
    {1, 968, 8, kDigits, 0}, {1, 984, 4, kText, 0}, {1, 992, 28, kText, 0}, {1, 1048, 2, kText, 0},
    {1, 1208, 11, kText, 0}, {1, 1230, 1, kText, 0}, {1, 1232, 11, kDigits, 0},
    {1, 1254, 60, kText, 0}, {1, 1680, 2, kComboDigits, 99},
    // Address groups A to E.
    {1, 392, 1, kText, 0}, {1, 402, 2, kDigits, 0}, {1, 394, 4, kDigits, 0}, {1, 406, 4, kText, 0},
    {1, 414, 28, kText, 0}, {1, 470, 5, kDigits, 0}, {1, 480, 2, kText, 0}, {1, 484, 30, kText, 0},
    {1, 1052, 1, kText, 0}, {1, 1054, 8, kDigits, 0}, {1, 1070, 4, kText, 0},
    {1, 1078, 28, kText, 0}, {1, 1134, 5, kDigits, 0}, {1, 1144, 2, kText, 0},
    {1, 1148, 30, kText, 0}, {1, 1374, 1, kText, 0}, {1, 1384, 2, kDigits, 0},
    {1, 1376, 4, kDigits, 0}, {1, 1388, 4, kText, 0}, {1, 1396, 28, kText, 0},
    {1, 1452, 5, kDigits, 0}, {1, 1462, 2, kText, 0}, {1, 1466, 30, kText, 0},
    {1, 1526, 1, kText, 0}, {1, 1536, 2, kDigits, 0}, {1, 1528, 4, kDigits, 0},
    {1, 1540, 4, kText, 0}, {1, 1548, 28, kText, 0}, {1, 1604, 5, kDigits, 0},
    {1, 1614, 2, kText, 0}, {1, 1618, 30, kText, 0}, {1, 2006, 4, kText, 0},
    {1, 2014, 28, kText, 0}, {1, 2070, 5, kDigits, 0}, {1, 2080, 2, kText, 0},
    {1, 2084, 30, kText, 0},
    // Status record (table 088).
    {88, 38, 8, kDigits, 0}, {88, 54, 6, kDigits, 0}, {88, 66, 10, kText, 0}, {88, 586, 1, kText, 0},
    {88, 610, 1, kText, 0},
    // Monthly section (031) and row (037).
    {31, 52, 2, kComboInt, 8}, {31, 56, 2, kComboInt, 9}, {31, 60, 1, kText, 0},
    {31, 86, 6, kDigits, 0}, {31, 98, 4, kDigits, 0}, {31, 124, 40, kText, 0},
    {31, 106, 8, kDouble, 0},
    {37, 140, 5, kDigits, 0}, {37, 60, 40, kText, 0}, {37, 150, 2, kInteger, 0},
    {37, 154, 6, kDigits, 0}, {37, 166, 1, kText, 0}, {37, 168, 1, kText, 0},
    {37, 170, 2, kText, 0}, {37, 174, 2, kDigits, 0}, {37, 178, 8, kDouble, 0},
    {37, 194, 8, kDouble, 0}, {37, 210, 8, kDouble, 0}, {37, 226, 8, kDigits, 0},
    {37, 242, 8, kDigits, 0}, {37, 258, 3, kDigits, 0}, {37, 264, 2, kText, 0},
    {37, 268, 3, kComboText, 24}, {37, 274, 2, kComboDigits, 25}, {37, 278, 8, kDouble, 0},
    // Input layouts: the common head and every field read.
    {801, 6, 16, kText, 0}, {801, 38, 1, kText, 0}, {801, 40, 1, kDigits, 0},
    {801, 42, 14, kDigits, 0}, {801, 70, 14, kDigits, 0}, {801, 98, 50, kText, 0},
    {801, 198, 1, kText, 0}, {801, 200, 2, kDigits, 0}, {801, 204, 4, kDigits, 0},
    {801, 212, 4, kText, 0}, {801, 220, 28, kText, 0}, {801, 276, 5, kDigits, 0},
    {801, 286, 2, kText, 0}, {801, 290, 30, kText, 0}, {801, 350, 6, kText, 0},
    {801, 362, 50, kText, 0}, {801, 462, 11, kDigits, 0}, {801, 484, 60, kText, 0},
    {801, 604, 20, kText, 0}, {801, 644, 20, kText, 0}, {801, 684, 1, kText, 0},
    {801, 686, 8, kDigits, 0}, {801, 702, 4, kText, 0}, {801, 710, 28, kText, 0},
    {801, 766, 2, kText, 0}, {801, 770, 1, kText, 0}, {801, 772, 8, kDigits, 0},
    {801, 788, 4, kText, 0}, {801, 796, 28, kText, 0}, {801, 852, 5, kDigits, 0},
    {801, 862, 2, kText, 0}, {801, 866, 30, kText, 0}, {801, 926, 11, kDigits, 0},
    {801, 948, 60, kText, 0}, {801, 1068, 2, kDigits, 0}, {801, 1072, 1, kText, 0},
    {801, 1074, 2, kDigits, 0}, {801, 1078, 4, kDigits, 0}, {801, 1086, 4, kText, 0},
    {801, 1094, 28, kText, 0}, {801, 1150, 5, kDigits, 0}, {801, 1160, 2, kText, 0},
    {801, 1164, 30, kText, 0}, {801, 1224, 1, kText, 0}, {801, 1226, 2, kDigits, 0},
    {801, 1230, 4, kDigits, 0}, {801, 1238, 4, kText, 0}, {801, 1246, 28, kText, 0},
    {801, 1302, 5, kDigits, 0}, {801, 1312, 2, kText, 0}, {801, 1316, 30, kText, 0},
    {801, 1376, 16, kText, 0}, {801, 1408, 2, kDigits, 0}, {801, 1412, 24, kText, 0},
    {801, 1460, 20, kText, 0}, {801, 1500, 14, kDigits, 0}, {801, 1528, 8, kDigits, 0},
    {801, 1544, 1, kText, 0}, {801, 1546, 4, kText, 0}, {801, 1554, 28, kText, 0},
    {801, 1610, 2, kText, 0}, {801, 1614, 1, kText, 0}, {801, 1616, 4, kText, 0},
    {801, 1624, 28, kText, 0}, {801, 1680, 5, kDigits, 0}, {801, 1690, 2, kText, 0},
    {801, 1694, 30, kText, 0}, {801, 1754, 50, kText, 0}, {801, 1854, 4, kDigits, 0},
    {801, 1862, 6, kText, 0}, {801, 1874, 3, kDigits, 0},
    {802, 6, 16, kText, 0}, {802, 38, 1, kText, 0}, {802, 40, 22, kText, 0},
    {802, 84, 1, kText, 0}, {802, 86, 1, kDigits, 0}, {802, 88, 1, kText, 0},
    {802, 90, 41, kText, 0}, {802, 172, 18, kText, 0}, {802, 208, 11, kDigits, 0},
    {802, 230, 8, kDigits, 0}, {802, 246, 1, kText, 0}, {802, 248, 4, kText, 0},
    {802, 256, 28, kText, 0}, {802, 312, 2, kText, 0}, {802, 316, 1, kText, 0},
    {802, 318, 4, kText, 0}, {802, 326, 28, kText, 0}, {802, 382, 2, kText, 0},
    {802, 386, 30, kText, 0}, {802, 446, 5, kDigits, 0}, {802, 456, 1, kText, 0},
    {802, 458, 1, kText, 0}, {802, 460, 30, kText, 0}, {802, 520, 3, kDigits, 0},
    {802, 526, 1, kText, 0}, {802, 528, 5, kDigits, 0}, {802, 538, 1, kText, 0},
    {802, 540, 2, kDigits, 0}, {802, 544, 3, kDigits, 0}, {802, 550, 2, kText, 0},
    {802, 554, 4, kText, 0}, {802, 562, 50, kText, 0},
    {803, 6, 16, kText, 0}, {803, 38, 1, kText, 0}, {803, 40, 6, kDigits, 0},
    {803, 52, 1, kText, 0}, {803, 54, 1, kDigits, 0}, {803, 56, 4, kDigits, 0},
    {803, 64, 13, kDigits, 0},
    {804, 6, 16, kText, 0}, {804, 38, 1, kText, 0}, {804, 40, 6, kDigits, 0},
    {804, 52, 1, kText, 0}, {804, 54, 16, kText, 0}, {804, 86, 1, kText, 0},
    {804, 88, 22, kText, 0}, {804, 132, 1, kText, 0}, {804, 134, 1, kText, 0},
    {804, 136, 1, kText, 0}, {804, 138, 2, kText, 0}, {804, 142, 2, kDigits, 0},
    {804, 146, 12, kDigits, 0}, {804, 170, 5, kDigits, 0}, {804, 180, 12, kDigits, 0},
    {804, 204, 8, kDigits, 0}, {804, 220, 8, kDigits, 0}, {804, 236, 3, kDigits, 0},
    {804, 242, 2, kText, 0}, {804, 246, 3, kText, 0}, {804, 252, 2, kDigits, 0},
    {804, 256, 12, kDigits, 0},
};
// clang-format on

bool IsTextKind(int folded) { return folded == 1 || folded == 4 || folded == 10; }

// Each use must fall on a field that begins at exactly that offset, has the same length, lies
// inside the table's record and has a raw type fitting the form. kText tests the raw type without
// folding, so a text field with a value list fails it.
TEST_F(DictionaryFilesTest, EveryTransferOffsetLiesOnAFieldOfItsForm) {
  for (const Use& u : kUses) {
    SCOPED_TRACE("table " + std::to_string(u.table) + " offset " + std::to_string(u.offset));
    const Field* f = FieldAt(u.table, u.offset);
    // ASSERT ends the whole test at the first offset where no field begins, not only this entry.
    ASSERT_NE(f, nullptr) << "no field begins there";
    EXPECT_EQ(f->len, u.len);
    EXPECT_LE(f->End(), dict_->tables[u.table].len);
    switch (u.kind) {
      case kText:
        EXPECT_TRUE(IsTextKind(f->raw)) << "raw type " << f->raw;
        break;
      case kDigits:
        EXPECT_EQ(f->raw, 2);
        break;
      case kInteger:
        EXPECT_EQ(f->raw, 6);
        break;
      case kComboInt:
        EXPECT_EQ(f->raw, 106);
        break;
      case kComboText:
        // A text value-list field has a raw type above 100 that folds to 1, 4 or 10, such as 101
        // or 104.
        EXPECT_TRUE(f->raw > 100 && IsTextKind(f->Folded())) << f->raw;
        break;
      case kComboDigits:
        EXPECT_EQ(f->raw, 102);
        break;
      case kDouble:
        // A double field's folded type must be 8 or 28.
        EXPECT_TRUE(f->Folded() == 8 || f->Folded() == 28) << f->raw;
        break;
    }
    if (u.combo_field != 0) {
      EXPECT_EQ(f->number, u.combo_field);
    }
  }
}

bool Has(const Combo& c, const std::string& v) {
  return std::find(c.values.begin(), c.values.end(), v) != c.values.end();
}

// Each list must have the expected type, DisableCheck "0" and at least the values the import
// writes. Text values keep their padding, so "A  " is three characters for the three-character
// field at table 37, offset 268.
TEST_F(DictionaryFilesTest, ValueListsHoldTheValuesTheImportWrites) {
  struct Want {
    int table, field, type;
    std::vector<std::string> values;
  };
  const Want wants[] = {
      {1, 10, 6, {"0", "1"}},
      {4, 13, 6, {"0", "1"}},
      {1, 66, 1, {"M", "F", " "}},
      {1, 108, 1, {"M", "F", " "}},
      {4, 20, 1, {"M", "F", " "}},
      {1, 99, 2, {" 1", " 7", "50", "  "}},
      {1, 115, 6, {"0", "1", "15"}},
      {31, 8, 6, {"2"}},
      {31, 9, 6, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
      {37, 24, 1, {"A  ", "L1 ", "ZO ", "   "}},
      {37, 25, 2, {"01", "04", "94"}},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE("table " + std::to_string(w.table) + " field " + std::to_string(w.field));
    ASSERT_TRUE(dict_->combos.count({w.table, w.field}));
    const Combo& c = dict_->combos[{w.table, w.field}];
    EXPECT_EQ(c.type, w.type);
    EXPECT_EQ(c.disable, "0");
    for (const auto& v : w.values) EXPECT_TRUE(Has(c, v)) << "missing \"" << v << "\"";
  }
  const std::vector<std::string> kinds = {"01", "04", "94"};
  // For table 37 field 25 the list must be exactly these three values, in this order, with nothing
  // more.
  EXPECT_EQ((dict_->combos[{37, 25}].values), kinds);
}

// A field has a value list exactly when its raw type is 101-199, the list's
// type is the folded field type, and text values are written at full length.
TEST_F(DictionaryFilesTest, ValueListsMatchTheFieldVector) {
  std::set<std::pair<int, int>> listed;
  for (const auto& [table, fs] : dict_->fields) {
    for (const auto& f : fs) {
      // Strict bounds: only raw types 101-199 count as having a value list, so 200 and above do
      // not.
      if (f.raw > 100 && f.raw < 200) listed.insert({table, f.number});
    }
  }
  std::set<std::pair<int, int>> combos;
  for (const auto& [key, c] : dict_->combos) {
    combos.insert(key);
    const auto& fs = dict_->fields[key.first];
    ASSERT_LE(key.second, static_cast<int>(fs.size()));
    // Indexing by number - 1 relies on the fields being numbered from 1 without gaps, which
    // VectorIndexIsSane checks.
    const Field& f = fs[key.second - 1];
    EXPECT_EQ(c.type, f.Folded()) << key.first << "." << key.second;
    // Text and digit values must be as long as their field. Field 25 of table 37 has length 2, so
    // "01" fits.
    if (IsTextKind(f.Folded()) || f.Folded() == 2) {
      for (const auto& v : c.values) {
        EXPECT_EQ(static_cast<int>(v.size()), f.len)
            << key.first << "." << key.second << " \"" << v << "\"";
      }
    }
  }
  // The sets must be equal both ways: every list belongs to a field with a list type, and every
  // such field has a list.
  EXPECT_EQ(listed, combos);
}

TEST_F(DictionaryFilesTest, VectorIndexIsSane) {
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (int t = 1; t <= 999; ++t) {
    auto [first, count] = dict_->index[t];
    if (!dict_->tables.count(t)) {
      // A table that is not defined must have no index entry.
      EXPECT_EQ(first, 0u) << "table " << t << " is described but not defined";
      continue;
    }
    SCOPED_TRACE("table " + std::to_string(t));
    // first can never be 0, which is both the unused descriptor and the marker for an undescribed
    // table.
    ASSERT_GT(first, 0u);  // never the unused descriptor 0
    ASSERT_GT(count, 0u);
    // The table's last descriptor must end within the combined vector.
    EXPECT_LE((first + count) * 8, dict_->vet.size());
    ranges.emplace_back(first, first + count);
    const auto& fs = dict_->fields[t];
    for (size_t d = 0; d < fs.size(); ++d) {
      EXPECT_EQ(fs[d].number, static_cast<int>(d) + 1);
      EXPECT_EQ(fs[d].offset % 2, 0);
      EXPECT_GT(fs[d].len, 0);
      EXPECT_LE(fs[d].End(), dict_->tables[t].len) << "field " << fs[d].number;
      const int folded = fs[d].Folded();
      EXPECT_TRUE(std::set<int>({1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 28}).count(folded)) << folded;
    }
    for (size_t a = 0; a < fs.size(); ++a) {
      for (size_t b = a + 1; b < fs.size(); ++b) {
        // Every pair of fields is compared, so any two overlapping character ranges are reported
        // by their numbers.
        EXPECT_TRUE(fs[a].End() < fs[b].Pos() || fs[b].End() < fs[a].Pos())
            << "fields " << fs[a].number << " and " << fs[b].number << " overlap";
      }
    }
  }
  std::sort(ranges.begin(), ranges.end());
  // Once the ranges are sorted by their first descriptor, each must end where or before the next
  // begins, so no two tables share a descriptor.
  for (size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].second, ranges[i].first);
}

TEST_F(DictionaryFilesTest, FieldCodesNameEveryArchiveField) {
  pugi::xml_document doc;
  const std::string data = ReadBytes("CODCAMPIQVD.XML");
  ASSERT_EQ(data.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  ASSERT_TRUE(doc.load_buffer(data.data(), data.size()));
  std::map<int, std::map<int, pugi::xml_node>> campi;
  for (auto x : doc.select_nodes("/CodCampi/Campo")) {
    auto n = x.node();
    int table = n.attribute("Tabella").as_int(), number = n.attribute("Numero").as_int();
    char code[16];
    // The code must follow the table and number. Table 1, field 10 gives "T001.010".
    std::snprintf(code, sizeof code, "T%03d.%03d", table, number);
    EXPECT_STREQ(n.attribute("Codice").value(), code);
    EXPECT_EQ(std::string(n.attribute("Tabella").value()).size(), 3u);
    // emplace refuses a second entry for the same table and number, which reports the field code
    // as duplicated.
    EXPECT_TRUE(campi[table].emplace(number, n).second) << code << " twice";
  }
  for (const auto& [table, t] : dict_->tables) {
    SCOPED_TRACE("table " + std::to_string(table));
    // Layouts numbered 801 and up must have no field codes.
    if (table >= 801) {
      EXPECT_FALSE(campi.count(table)) << "an input layout is not an archive table";
      continue;
    }
    const auto& fs = dict_->fields[table];
    // Each archive table must have exactly as many codes as it has fields in the vector.
    ASSERT_EQ(campi[table].size(), fs.size());
    std::set<std::string> names;
    for (const auto& f : fs) {
      pugi::xml_node n = campi[table][f.number];
      ASSERT_TRUE(n) << "field " << f.number;
      // Position, length, type and decimals must match the vector: the position via Pos(), and the
      // folded type rather than the raw one.
      EXPECT_EQ(n.attribute("Posizione").as_int(), f.Pos());
      EXPECT_EQ(n.attribute("Lunghezza").as_int(), f.len);
      EXPECT_EQ(n.attribute("Tipo").as_int(), f.Folded());
      EXPECT_EQ(n.attribute("Decimali").as_int(), f.dec);
      std::string name = n.attribute("NomeCampo").value();
      ASSERT_FALSE(name.empty());
      EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_') << name;
      for (char c : name)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << name;
      std::string lower = name;
      for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // Names are compared in lower case, so "Nome" and "NOME" in one table count as the same
      // name.
      EXPECT_TRUE(names.insert(lower).second) << name << " twice";
      // The reserved names are compared in lower case too, so any letter case of them is refused.
      for (const char* r : {"sys_numarc", "sys_storico", "sys_numdic", "pos", "image"}) {
        EXPECT_NE(lower, r);
      }
    }
  }
  // The column of key 1's parent part is "ChiavePadre" where it is a parent's key.
  for (const auto& [table, t] : dict_->tables) {
    if (t.parent == 0) continue;
    // For a table with a parent, the field at key 1's first position must be named ChiavePadre.
    // found requires that some field starts there at all.
    const int pos = Key(table, 1)[0].pos;
    bool found = false;
    for (const auto& [number, n] : campi[table]) {
      if (n.attribute("Posizione").as_int() == pos) {
        EXPECT_STREQ(n.attribute("NomeCampo").value(), "ChiavePadre") << "table " << table;
        found = true;
      }
    }
    EXPECT_TRUE(found) << "table " << table;
  }
  // Memo tables carry the column memo deletes select on.
  std::set<int> memos;
  for (const auto& [table, t] : dict_->tables) {
    // Collects the tables named by a non-zero T_MEMO. At least one must exist, so the test cannot
    // pass with no memo tables.
    if (t.memo != 0) memos.insert(t.memo);
  }
  ASSERT_FALSE(memos.empty());
  for (int m : memos) {
    bool key_memo = false;
    for (const auto& [number, n] : campi[m])
      key_memo = key_memo || std::string(n.attribute("NomeCampo").value()) == "KeyMemo";
    EXPECT_TRUE(key_memo) << "memo table " << m;
    // Each memo table must also be one of kRunTables.
    EXPECT_TRUE(std::count(std::begin(kRunTables), std::end(kRunTables), m))
        << "memo table " << m << " has no run area";
  }
}

// Load reads the IDs with as_int, which drops leading zeros, so their widths are checked here on
// the raw attribute text. A TAB without a parent must therefore still write PADRE in full.
TEST_F(DictionaryFilesTest, IdentifiersCarryTheirLeadingZeros) {
  for (const char* set : kSets) {
    for (const char* prefix : {"FIL_", "IND_", "TAB_"}) {
      pugi::xml_document doc;
      const std::string data = ReadBytes(std::string(prefix) + set + ".XML");
      ASSERT_TRUE(doc.load_buffer(data.data(), data.size()));
      for (auto x : doc.select_nodes("//FILE"))
        EXPECT_EQ(std::string(x.node().attribute("ID").value()).size(), 3u);
      for (auto x : doc.select_nodes("//KEY"))
        EXPECT_EQ(std::string(x.node().attribute("ID").value()).size(), 2u);
      for (auto x : doc.select_nodes("//SEG"))
        EXPECT_EQ(std::string(x.node().attribute("ID").value()).size(), 2u);
      for (auto x : doc.select_nodes("//TAB")) {
        for (const char* a : {"ID", "FILE", "PADRE", "T_MEMO"}) {
          EXPECT_EQ(std::string(x.node().attribute(a).value()).size(), 3u) << a;
        }
      }
    }
  }
}

}  // namespace
