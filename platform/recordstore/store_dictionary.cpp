// Reading of the dictionary files for the record store (see the header).
#include "platform/recordstore/store_dictionary.h"

#include <pugixml.hpp>

#include <cmath>
#include <cstdlib>

#include "platform/cp1252.h"
#include "platform/leading_number.h"
#include "platform/fs.h"
#include "platform/text.h"

namespace qorvan::platform {
namespace {


std::string Attr(const pugi::xml_node& n, const char* name) {
  return Utf8ToCp1252(n.attribute(name).value());
}

bool ParseFile(const std::string& path, pugi::xml_document& doc, bool required, bool& found,
               std::string& error) {
  std::string text;
  found = ReadWholeFile(path, text);
  if (!found) {
    if (required) error = "File " + path + " non trovato.";
    return !required;
  }
  pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(),
                                             pugi::parse_default | pugi::parse_ws_pcdata);
  if (!r) {
    error = "File " + path + " non valido.";
    return false;
  }
  return true;
}

}  // namespace

bool IsPlainIdentifier(const std::string& name) {
  if (name.empty() || name.size() > 63) return false;
  auto alpha = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!alpha(name[0])) return false;
  for (char c : name)
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

bool StoreDictionary::Load(const std::string& folder, const std::string& code, std::string& error) {
  std::string base = folder;
  // A trailing backslash is added only when `folder` is non-empty, so an empty folder leaves the
  // three names relative, e.g. "FIL_" + code + ".XML".
  if (!base.empty() && base.back() != '\\') base += '\\';
  pugi::xml_document fil, ind, tab;
  bool found = false;
  // All three documents are parsed before `files_` or `table_file_` change. A missing or broken
  // FIL_ or IND_ therefore returns false and leaves the dictionary as the previous Load calls
  // built it.
  if (!ParseFile(base + "FIL_" + code + ".XML", fil, true, found, error)) return false;
  if (!ParseFile(base + "IND_" + code + ".XML", ind, true, found, error)) return false;
  bool tab_found = false;
  if (!ParseFile(base + "TAB_" + code + ".XML", tab, false, tab_found, error)) return false;

  for (const pugi::xpath_node& xn : fil.select_nodes("//FILE")) {
    pugi::xml_node n = xn.node();
    int id = LeadingInt32(Attr(n, "ID"));
    // Entries whose ID has no positive leading number are skipped.
    if (id <= 0) continue;
    StoreFile f;
    f.number = id;
    f.name = Trim(Attr(n, "NAME"), kWhiteSpace);
    f.kind = Upper(Trim(Attr(n, "PATH"), kWhiteSpace));
    f.db = LeadingInt32(Attr(n, "DB"));
    f.reclen = LeadingInt32(Attr(n, "RECLEN"));
    f.prefix_tab = Upper(Trim(Attr(n, "PREFIX_TAB"), kWhiteSpace));
    auto old = files_.find(id);
    if (old != files_.end()) f.keys = std::move(old->second.keys);
    files_[id] = std::move(f);
  }
  for (const pugi::xpath_node& xn : ind.select_nodes("//FILE")) {
    pugi::xml_node n = xn.node();
    int id = LeadingInt32(Attr(n, "ID"));
    auto it = files_.find(id);
    if (it == files_.end()) continue;  // keys of a file the FIL_ files do not define
    StoreFile& f = it->second;
    for (pugi::xml_node k : n.children("KEY")) {
      int kn = LeadingInt32(Attr(k, "ID"));
      // Key numbers outside 1..119 are ignored. The vector grows to the highest number seen, so
      // KEY ID=3 on an empty vector resizes it to 3 and fills index 2; indexes 0 and 1 stay at
      // length 0 (no such key).
      if (kn <= 0 || kn > 119) continue;
      if (static_cast<int>(f.keys.size()) < kn) f.keys.resize(kn);
      StoreKey& key = f.keys[kn - 1];
      // A key whose segments were all rejected keeps length 0, so a later definition can still
      // fill it.
      if (key.length > 0) continue;  // the first definition of a key wins
      for (pugi::xml_node s : k.children("SEG")) {
        StoreSegment seg;
        seg.pos = LeadingInt32(Attr(s, "POS"));
        seg.len = LeadingInt32(Attr(s, "LEN"));
        seg.attr = LeadingInt32(Attr(s, "ATTR"));
        seg.type = LeadingInt32(Attr(s, "TYPE"));
        // Segments without a positive position and length are dropped and add nothing to the key
        // length.
        if (seg.pos <= 0 || seg.len <= 0) continue;
        key.segments.push_back(seg);
        key.length += seg.len;
        if (seg.attr & kSegDuplicates) key.duplicates = true;
      }
    }
  }
  if (tab_found) {
    for (const pugi::xpath_node& xn : tab.select_nodes("//TAB")) {
      pugi::xml_node n = xn.node();
      int id = LeadingInt32(Attr(n, "ID"));
      int file = LeadingInt32(Attr(n, "FILE"));
      // A later TAB_ entry for the same table number overwrites the earlier mapping.
      if (id > 0 && file > 0) table_file_[id] = file;
    }
  }
  return true;
}

// `fields_` is replaced only after the whole file parsed, so a failing call keeps the previous
// dictionary.
bool StoreDictionary::LoadFields(const std::string& file, std::string& error) {
  pugi::xml_document doc;
  bool found = false;
  if (!ParseFile(file, doc, true, found, error)) return false;
  std::vector<StoreField> fields;
  for (const pugi::xpath_node& xn : doc.select_nodes("//Campo")) {
    pugi::xml_node n = xn.node();
    StoreField f;
    f.info.Codice = Upper(Trim(Attr(n, "Codice"), kWhiteSpace));
    f.info.NomeCampo = Trim(Attr(n, "NomeCampo"), kWhiteSpace);
    f.info.Tabella = Trim(Attr(n, "Tabella"), kWhiteSpace);
    // Values beyond the int16_t range are narrowed by the cast.
    f.info.Numero = static_cast<int16_t>(LeadingInt32(Attr(n, "Numero")));
    f.info.Posizione = static_cast<int16_t>(LeadingInt32(Attr(n, "Posizione")));
    f.info.Lunghezza = static_cast<int16_t>(LeadingInt32(Attr(n, "Lunghezza")));
    f.info.Tipo = static_cast<int16_t>(LeadingInt32(Attr(n, "Tipo")));
    f.info.Decimali = static_cast<int16_t>(LeadingInt32(Attr(n, "Decimali")));
    // The table number is the leading number of the Tabella text; entries with no positive table
    // or an empty code are not kept.
    f.table = LeadingInt32(f.info.Tabella);
    if (f.table <= 0 || f.info.Codice.empty()) continue;
    fields.push_back(std::move(f));
  }
  fields_ = std::move(fields);
  return true;
}

const StoreFile* StoreDictionary::File(int number) const {
  auto it = files_.find(number);
  return it == files_.end() ? nullptr : &it->second;
}

// TAB_ mapping first, then the same number when such a file exists. For example, table 12 mapped
// to FILE 5 gives 5; table 7 without a TAB_ entry gives 7 if file 7 is loaded, else 0.
int StoreDictionary::FileOfTable(int table) const {
  if (table <= 0) return 0;
  auto it = table_file_.find(table);
  if (it != table_file_.end()) return it->second;
  return files_.count(table) ? table : 0;
}

std::vector<const StoreField*> StoreDictionary::FieldsOfFile(int file) const {
  // Reserved names of the store's own columns.
  static const char* const kReserved[] = {"POS", "IMAGE", "SYS_NUMARC", "SYS_OWNER", "SYS_STORICO"};
  std::vector<const StoreField*> out;
  std::vector<std::string> seen;
  for (const StoreField& f : fields_) {
    // Tables are mapped through FileOfTable, so a field listed under a TAB_ table number lands on
    // that table's file.
    if (FileOfTable(f.table) != file) continue;
    if (!IsPlainIdentifier(f.info.NomeCampo)) continue;
    if (f.info.Posizione <= 0 || f.info.Lunghezza <= 0) continue;
    // Column names are compared upper-cased, so "Pos" is reserved like "POS" and "Name"/"NAME"
    // count as one name.
    std::string up = Upper(f.info.NomeCampo);
    bool reserved = false;
    for (const char* r : kReserved) reserved = reserved || up == r;
    // k1, k2 ... are the key columns.
    if (up.size() >= 2 && up[0] == 'K' && up.find_first_not_of("0123456789", 1) == std::string::npos)
      reserved = true;
    // Names "K" followed only by digits ("K1", "k12") are skipped, while "K" alone or "KA" pass.
    if (reserved) continue;
    bool dup = false;
    for (const std::string& s : seen) dup = dup || s == up;
    if (dup) continue;
    seen.push_back(up);
    out.push_back(&f);
  }
  return out;
}

const StoreField* StoreDictionary::FieldByCode(const std::string& code) const {
  // Codes were stored upper-cased and trimmed, so the lookup ignores case and surrounding
  // whitespace; the first match in document order wins.
  std::string up = Upper(Trim(code, kWhiteSpace));
  for (const StoreField& f : fields_)
    if (f.info.Codice == up) return &f;
  return nullptr;
}

const StoreField* StoreDictionary::FieldByStart(int table, int position) const {
  // `table` is compared as stored, not mapped through FileOfTable.
  for (const StoreField& f : fields_)
    if (f.table == table && f.info.Posizione == position) return &f;
  return nullptr;
}

}  // namespace qorvan::platform
