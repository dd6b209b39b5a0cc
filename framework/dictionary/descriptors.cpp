/*
 * Holds the process-wide data dictionary in one Dictionary object and fills it from the FIL_,
 * IND_, TAB_ and CMB_ XML files of a procedure code. Every table keeps a blank entry 0, so
 * descriptor, key, segment, tree and combo numbers index the vectors directly. Key and segment
 * codes are packed by CodeKey into hash indexes that remember the first entry per code, and
 * sibling links are recomputed over the whole tree after each TAB_ load. Lookups outside a table
 * report through ShowIndexError and give a blank entry or zero. ResetDictionary replaces the
 * object and bumps a generation counter that lives outside it.
 */
#include "framework/dictionary/descriptors.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <pugixml.hpp>

#include "framework/util/framework_hooks.h"
#include "framework/util/number_formats.h"
#include "framework/util/run_context.h"
#include "framework/util/leading_number.h"
#include "framework/util/work_files.h"
#include "framework/util/numbered_messages.h"
#include "framework/util/run_folders.h"
#include "platform/coding.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace qorvan {
namespace {

// Table entry (g_aTree), indexed by table number.
struct TreeEntry {
  // File number from the FILE attribute; a non-zero value marks the slot as defined, which is how
  // LoadTree spots a table given twice.
  int16_t file = 0;
  int16_t db = 0;
  // First table in document order naming this one as PADRE; it is set once and kept when the entry
  // itself is loaded later.
  int16_t first_child = 0;
  int16_t parent = 0;
  // Sibling links are never read from the XML: LinkSiblings recomputes them for the whole tree
  // after every TAB_ load.
  int16_t next_sibling = 0;
  int16_t prev_sibling = 0;
  int16_t len = 0;
  // Two characters of DEF whose leading number Flags reads as bit flags 4, 8 and 16.
  std::string def = std::string(2, ' ');
  int16_t maxmov = 0;
  char txt = ' ';
  int16_t t_memo = 0;
  char skipcmbvalue = ' ';
  // Empty when ID_RACC is absent, unless the slot already held a value.
  std::string id_racc;
};

// Allowed-value entry.
struct ComboEntry {
  // Ilin + Ip cut or padded to 6, i.e. table number and field number; the sort and the binary
  // search in CheckComboValue both use it.
  std::string code;  // 6
  std::string field_name;
  std::string descr_field;
  std::string descr_table;
  int16_t field_type = 0;
  // Any other character, the blank default included, lets every value through.
  char check = ' ';  // '0' = the check is on
  // Never empty after LoadCombos, because its split loop pushes at least one value, so
  // CheckComboValue may call front().
  std::vector<std::string> values;
};

// Codes of up to 7 characters packed into one number (characters + length),
// so that an index lookup allocates nothing.
uint64_t CodeKey(std::string_view code) {
  // Characters go in bytes 0 to 6 and the length in the top byte, so "001" and "0010000" never
  // collide; callers keep codes to 7 characters (FindDesKey rejects longer ones).
  uint64_t k = static_cast<uint64_t>(code.size()) << 56;
  for (size_t i = 0; i < code.size(); ++i) k |= static_cast<uint64_t>(static_cast<unsigned char>(code[i])) << (8 * i);
  return k;
}

// Each vector starts with one default entry, so real numbers begin at 1 and the Count functions
// subtract one.
struct Dictionary {
  bool loaded = false;
  // Indexed by file id; it grows to the highest id seen, and gaps stay blank entries.
  std::vector<DesFile> files = std::vector<DesFile>(1);
  std::vector<DesKey> keys = std::vector<DesKey>(1);
  std::vector<DesSeg> segs = std::vector<DesSeg>(1);
  std::vector<TreeEntry> tree = std::vector<TreeEntry>(1);
  std::vector<ComboEntry> combos = std::vector<ComboEntry>(1);
  // Filled only by GetDesFile, GetDesKey and GetDesSeg; the Current* functions return these
  // copies.
  DesFile cur_file;
  DesKey cur_key;
  DesSeg cur_seg;
  // First index by code (keys) and by code prefix of 3, 5 and 7 characters
  // (segments): what a scan in table order would find first.
  std::unordered_map<uint64_t, int> key_index;
  // emplace never replaces, so an entry appended by a later load cannot shadow an earlier one with
  // the same code.
  std::unordered_map<uint64_t, int> seg_index;
};

// A plain object: the accessor of every lookup costs no check of a first use.
Dictionary g_dictionary;

Dictionary& D() { return g_dictionary; }

// ---- Texts -------------------------------------------------------------------------


// The debug-messages switch of the options (user management installs it).
bool DebugMessagesOn() { return Hooks().debug_messages_enabled && Hooks().debug_messages_enabled(); }

// A function-local static rather than a Dictionary field, so the count survives ResetDictionary
// replacing the whole object.
int& Generation() {
  static int generation = 0;
  return generation;
}


// Left-aligns and blank-pads or cuts: "7" at width 3 gives "7  ", "ABCDE" gives "ABC".
std::string Fixed(std::string s, size_t width) {
  s.resize(width, ' ');
  return s;
}

// A blank for an empty text, matching the blank defaults of the single-character fields.
char FirstChar(const std::string& s) { return s.empty() ? ' ' : s[0]; }

// An element's attributes in Windows-1252; `missing` names the first required
// attribute that is absent.
class Attrs {
 public:
  explicit Attrs(const pugi::xml_node& n) : node_(n) {}
  // Records only the first absent name and still returns the (empty) value, so callers read every
  // attribute and then check missing() once.
  std::string operator[](const char* name) {
    pugi::xml_attribute a = node_.attribute(name);
    if (!a && missing_.empty()) missing_ = name;
    return platform::Utf8ToCp1252(a.value());
  }
  // Never touches missing_: absence is only reported through `present`.
  std::string Optional(const char* name, bool& present) const {
    pugi::xml_attribute a = node_.attribute(name);
    present = static_cast<bool>(a);
    return platform::Utf8ToCp1252(a.value());
  }
  const std::string& missing() const { return missing_; }

 private:
  pugi::xml_node node_;
  std::string missing_;
};

// Counts matching elements at every depth, so a FILE's SEG elements under all its KEY elements add
// up.
size_t CountDescendants(const pugi::xml_node& node, const char* name) {
  size_t n = 0;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (std::strcmp(c.name(), name) == 0) ++n;
    n += CountDescendants(c, name);
  }
  return n;
}

// ---- Index ---------------------------------------------------------------------------

void IndexFrom(size_t first_key, size_t first_seg) {
  // Indexes only entries appended since the given starting sizes; each segment goes in under its
  // 3-, 5- and 7-character prefixes, e.g. "0010201" under "001", "00102" and "0010201".
  Dictionary& d = D();
  for (size_t i = first_key; i < d.keys.size(); ++i)
    d.key_index.emplace(CodeKey(d.keys[i].code), static_cast<int>(i));
  for (size_t i = first_seg; i < d.segs.size(); ++i) {
    const std::string& c = d.segs[i].code;
    for (size_t len : {size_t{3}, size_t{5}, size_t{7}})
      if (c.size() >= len) d.seg_index.emplace(CodeKey(std::string_view(c).substr(0, len)), static_cast<int>(i));
  }
}

// ---- The descriptor files ----------------------------------------------------------

bool ParseFile(const std::string& path, pugi::xml_document& doc, std::string& error) {
  // A negative size is taken as a missing file, giving the "non trovato" message rather than a
  // read error.
  if (platform::FileSize(path) < 0) {
    error = "File " + path + " non trovato.";
    return false;
  }
  std::string text;
  if (!platform::ReadWholeFile(path, text)) {
    error = "Errore di lettura del file " + path + ".";
    return false;
  }
  // parse_ws_pcdata keeps text nodes that hold only blanks instead of dropping them.
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
    error = "File " + path + " non valido.";
    return false;
  }
  return true;
}

std::string MissingAttribute(const std::string& path, const char* element, const std::string& attribute) {
  return "File " + path + " non valido: elemento " + element + " senza l'attributo " + attribute + ".";
}

bool LoadFiles(const pugi::xml_document& fil, const std::string& fil_path, const pugi::xml_document& ind,
               const std::string& ind_path, std::string& error) {
  Dictionary& d = D();
  // The IND_ FILE element of each file id (the first in document order).
  std::unordered_map<std::string, pugi::xml_node> ind_files;
  // Keyed by the trimmed ID; with duplicate IDs the first element is kept, since emplace does not
  // replace.
  for (const auto& x : ind.select_nodes("//FILE"))
    ind_files.emplace(platform::Trim(platform::Utf8ToCp1252(x.node().attribute("ID").value()), platform::kBlanks), x.node());

  for (const auto& x : fil.select_nodes("//FILE")) {
    Attrs a(x.node());
    const std::string id = a["ID"];
    DesFile f;
    f.id = Fixed(platform::Trim(id, platform::kBlanks), 3);
    f.db = LeadingInt16(a["DB"]);
    f.name = Fixed(platform::Trim(a["NAME"], platform::kBlanks), 12);
    f.comp = FirstChar(platform::Upper(platform::Trim(a["COMP"], platform::kBlanks)));
    f.var = FirstChar(platform::Upper(platform::Trim(a["VAR"], platform::kBlanks)));
    f.keys = LeadingInt16(a["KEY"]);
    f.page = LeadingInt16(a["PAGE"]);
    f.reclen = LeadingInt16(a["RECLEN"]);
    f.fixlen = LeadingInt16(a["FIXLEN"]);
    f.path = Fixed(platform::Trim(a["PATH"], platform::kBlanks), 3);
    f.open = LeadingInt16(a["OPEN"]);
    // Only the low byte of the number is stored in the char.
    f.minv = static_cast<char>(LeadingInt16(a["MINV"]) & 0xFF);
    f.actv = static_cast<char>(LeadingInt16(a["ACTV"]) & 0xFF);
    f.chkv = platform::Upper(a["CHKV"]) == "S" ? -1 : 0;
    f.year_db = Fixed(platform::Trim(a["YEAR_DB"], platform::kBlanks), 4);
    f.prefix_tab = Fixed(platform::Trim(a["PREFIX_TAB"], platform::kBlanks), 3);
    // Checked after every attribute has been read, so the message names the first one missing in
    // reading order.
    if (!a.missing().empty()) {
      error = MissingAttribute(fil_path, "FILE", a.missing());
      return false;
    }
    const int n = LeadingInt16(id);
    // A negative id is rejected; id 0 would overwrite the blank entry 0.
    if (n < 0) {
      error = "File " + fil_path + " non valido: FILE ID " + platform::Trim(id, platform::kBlanks) + ".";
      return false;
    }
    auto it = ind_files.find(platform::Trim(f.id, platform::kBlanks));
    if (it == ind_files.end()) {
      error = "File " + ind_path + " non valido: manca FILE ID " + platform::Trim(f.id, platform::kBlanks) + ".";
      return false;
    }
    // Counts SEG elements across all keys of the file's IND_ element, unlike a key's own nseg.
    f.nseg = static_cast<int16_t>(CountDescendants(it->second, "SEG"));
    if (static_cast<size_t>(n) >= d.files.size()) d.files.resize(static_cast<size_t>(n) + 1);
    d.files[static_cast<size_t>(n)] = std::move(f);
  }
  return true;
}

bool LoadKeys(const pugi::xml_document& ind, const std::string& ind_path, std::string& error) {
  Dictionary& d = D();
  // Sizes before this load, so IndexFrom indexes only what is appended here.
  const size_t first_key = d.keys.size(), first_seg = d.segs.size();
  for (const auto& x : ind.select_nodes("//FILE")) {
    Attrs fa(x.node());
    const std::string fid = platform::Trim(fa["ID"], platform::kBlanks);
    if (!fa.missing().empty()) {
      error = MissingAttribute(ind_path, "FILE", fa.missing());
      return false;
    }
    for (pugi::xml_node key : x.node().children("KEY")) {
      Attrs ka(key);
      const std::string kid = platform::Trim(ka["ID"], platform::kBlanks);
      if (!ka.missing().empty()) {
        error = MissingAttribute(ind_path, "KEY", ka.missing());
        return false;
      }
      DesKey k;
      // File "001" and key "02" give "0010200"; Fixed pads or cuts to 7.
      k.code = Fixed(fid + kid + "00", 7);
      int sum = 0;
      for (pugi::xml_node seg : key.children("SEG")) {
        Attrs sa(seg);
        DesSeg s;
        // The same scheme with the SEG ID, e.g. "0010201"; segments are appended per key in
        // document order, so a key's segments stand together.
        s.code = Fixed(fid + kid + platform::Trim(sa["ID"], platform::kBlanks), 7);
        s.pos = LeadingInt16(sa["POS"]);
        s.len = LeadingInt16(sa["LEN"]);
        s.attr = LeadingInt16(sa["ATTR"]);
        s.type = LeadingInt16(sa["TYPE"]);
        if (!sa.missing().empty()) {
          error = MissingAttribute(ind_path, "SEG", sa.missing());
          return false;
        }
        // Key length is the sum of its direct SEG lengths.
        sum += s.len;
        ++k.nseg;
        d.segs.push_back(std::move(s));
      }
      k.keylen = static_cast<int16_t>(sum);
      d.keys.push_back(std::move(k));
    }
  }
  IndexFrom(first_key, first_seg);
  return true;
}

void GrowTree(int n) {
  Dictionary& d = D();
  // Negative numbers are ignored; the tree only grows, so existing entries keep their index.
  if (n >= 0 && static_cast<size_t>(n) >= d.tree.size()) d.tree.resize(static_cast<size_t>(n) + 1);
}

void LinkSiblings() {
  std::vector<TreeEntry>& tree = D().tree;
  // Clears every link first, so tables from earlier loads are relinked together with the new ones.
  for (auto& e : tree) e.next_sibling = e.prev_sibling = 0;
  // Walking down, the last table seen of each parent is the next higher one.
  std::unordered_map<int16_t, int16_t> next_of_parent;
  // Walking from the highest number down: for parent 2 with tables 3, 5, 9, table 9 enters the
  // map, then 5 gets next 9 (and 9 prev 5), then 3 gets next 5.
  for (size_t i = tree.size(); i-- > 1;) {
    const int16_t p = tree[i].parent;
    // Tables without a parent get no sibling links.
    if (p <= 0) continue;
    auto it = next_of_parent.find(p);
    if (it != next_of_parent.end()) {
      tree[i].next_sibling = it->second;
      tree[static_cast<size_t>(it->second)].prev_sibling = static_cast<int16_t>(i);
      it->second = static_cast<int16_t>(i);
    } else {
      next_of_parent.emplace(p, static_cast<int16_t>(i));
    }
  }
}

bool LoadTree(const pugi::xml_document& tab, const std::string& tab_path, std::string& error) {
  Dictionary& d = D();
  for (const auto& x : tab.select_nodes("//TAB")) {
    Attrs a(x.node());
    const std::string id = a["ID"];
    TreeEntry e;
    e.file = LeadingInt16(a["FILE"]);
    e.db = LeadingInt16(a["DB"]);
    e.parent = LeadingInt16(a["PADRE"]);
    e.len = LeadingInt16(a["LEN"]);
    e.def = Fixed(a["DEF"], 2);
    e.maxmov = LeadingInt16(a["MAXMOV"]);
    e.txt = FirstChar(platform::Trim(a["TXT"], platform::kBlanks));
    e.t_memo = LeadingInt16(a["T_MEMO"]);
    e.skipcmbvalue = FirstChar(platform::Trim(a["SKIPCMBVALUE"], platform::kBlanks));
    bool has_racc = false;
    const std::string racc = platform::Trim(a.Optional("ID_RACC", has_racc), platform::kBlanks);
    if (!a.missing().empty()) {
      error = MissingAttribute(tab_path, "TAB", a.missing());
      return false;
    }
    const int n = LeadingInt16(id);
    if (n < 0) {
      error = "File " + tab_path + " non valido: TAB ID " + platform::Trim(id, platform::kBlanks) + ".";
      return false;
    }
    GrowTree(n);
    TreeEntry& slot = d.tree[static_cast<size_t>(n)];
    // An entry that exists only as a parent placeholder still has file 0 and can be filled; a
    // second definition cannot.
    if (slot.file != 0) {
      error = "Errore nel caricamento elemento Num " + std::to_string(n) + " del file " + tab_path;
      return false;
    }
    // The computed links stay; the attributes replace what the entry had.
    e.first_child = slot.first_child;
    e.next_sibling = slot.next_sibling;
    e.prev_sibling = slot.prev_sibling;
    e.id_racc = has_racc ? racc : slot.id_racc;
    slot = std::move(e);
    const int16_t p = slot.parent;
    if (p > 0) {
      GrowTree(p);  // a parent defined later in the files still gets its child
      TreeEntry& parent = d.tree[static_cast<size_t>(p)];
      // Only the first child met in document order is kept, which need not be the lowest number.
      if (parent.first_child == 0) parent.first_child = static_cast<int16_t>(n);
    }
  }
  LinkSiblings();
  return true;
}

bool LoadDescriptorFiles(const std::string& folder, const std::string& code, std::string& error) {
  const std::string fil_path = folder + "FIL_" + code + ".XML";
  const std::string ind_path = folder + "IND_" + code + ".XML";
  const std::string tab_path = folder + "TAB_" + code + ".XML";
  pugi::xml_document fil, ind, tab;
  // All three files are parsed before anything is stored, so a missing or malformed file leaves
  // the dictionary unchanged.
  if (!ParseFile(fil_path, fil, error) || !ParseFile(ind_path, ind, error) || !ParseFile(tab_path, tab, error))
    return false;
  // The order matters: LoadFiles reads the parsed IND_ document for nseg, and a failure in
  // LoadKeys or LoadTree leaves the earlier steps' entries in place.
  return LoadFiles(fil, fil_path, ind, ind_path, error) && LoadKeys(ind, ind_path, error) &&
         LoadTree(tab, tab_path, error);
}

// ---- Tree queries ----------------------------------------------------------------

const TreeEntry* TreeAt(int t, const char* label, bool reject_non_positive) {
  const auto& tree = D().tree;
  // With reject_non_positive false, table 0 is accepted and reads the blank entry 0.
  if (t < 0 || (reject_non_positive && t == 0) || static_cast<size_t>(t) >= tree.size()) {
    ShowIndexError(label, t);
    return nullptr;
  }
  return &tree[static_cast<size_t>(t)];
}

// DEF "12" gives 12 = 8 | 4, so TABMOV and HasDefFlag8 are true and HasDefFlag16 false.
int32_t Flags(const TreeEntry& e) { return LeadingInt32(e.def); }

// ---- Allowed values ----------------------------------------------------------------

std::string PackComboValue(const std::string& v, int16_t type) {
  // Values are stored in the field's binary form so CheckComboValue can compare them byte for
  // byte; types 8 and 28 go through FormatValue first.
  switch (type) {
    case 6: return platform::MKI(LeadingInt16(v));
    case 7: return platform::MKS(static_cast<float>(LeadingNumber(v)));
    case 8: case 28: return platform::MKD(FormatValue(LeadingNumber(v)));
    case 9: return platform::MKL(LeadingInt32(v));
    default: return v;
  }
}

// The reverse for messages; type 8 applies FormatValue again while 28 does not.
std::string ComboValueText(const std::string& v, int16_t type) {
  switch (type) {
    case 6: return std::to_string(platform::CVI(v));
    case 9: return std::to_string(platform::CVL(v));
    case 7: return NumberText(platform::CVS(v), 7);
    case 8: return NumberText(FormatValue(platform::CVD(v)));
    case 28: return NumberText(platform::CVD(v));
    default: return v;
  }
}

template <typename T>
const T& EmptyOf() {
  // A static, so the reference returned for an index error stays valid.
  static const T empty{};
  return empty;
}

}  // namespace

// ---- Loading -----------------------------------------------------------------------

bool LoadDictionary(const std::string& code, const std::string& drive) {
  // Without a drive, the current drive's code as a character followed by ":".
  const std::string base = drive.empty() ? std::string(1, static_cast<char>(GetCurrentDriveCode())) + ":" : drive;
  const std::string folder = base + ProgramFolder() + "\\";
  // Only the first load after program start or a reset starts from a fresh dictionary; later loads
  // add to it.
  if (!D().loaded) ResetDictionary();
  std::string error;
  if (!LoadDescriptorFiles(folder, code, error)) {
    platform::ShowMessageBox(error, platform::kMbIconError);
    RunEndApplicationHook();
    return false;
  }
  // Missing or unreadable combo files are ignored, unlike the three descriptor files.
  LoadCombos(folder + "CMB_" + code + ".XML");
  LoadMessages(folder + "MESSAGGI.XML");
  D().loaded = true;
  return true;
}

bool IsDictionaryLoaded() { return D().loaded; }

void ResetDictionary() {
  // Invalidates every span and reference handed out by the lookups.
  D() = Dictionary{};
  ++Generation();
}

int DictionaryGeneration() { return Generation(); }

// ---- Lookups -----------------------------------------------------------------------

int DesFileCount() { return std::max(static_cast<int>(D().files.size()) - 1, 0); }
int DesKeyCount() { return static_cast<int>(D().keys.size()) - 1; }
int DesSegCount() { return static_cast<int>(D().segs.size()) - 1; }

const DesFile& DesFileAt(int n) {
  if (n < 0 || n > DesFileCount()) {
    ShowIndexError("g_aDesFile", n);
    return EmptyOf<DesFile>();
  }
  return D().files[static_cast<size_t>(n)];
}

const DesKey& DesKeyAt(int n) {
  if (n < 0 || n > DesKeyCount()) {
    ShowIndexError("g_aDesKey", n);
    return EmptyOf<DesKey>();
  }
  return D().keys[static_cast<size_t>(n)];
}

const DesSeg& DesSegAt(int n) {
  if (n < 0 || n > DesSegCount()) {
    ShowIndexError("g_aDesSeg", n);
    return EmptyOf<DesSeg>();
  }
  return D().segs[static_cast<size_t>(n)];
}

void GetDesFile(int n) {
  // On a bad index the previous current descriptor is left unchanged.
  if (n >= 0 && n <= DesFileCount()) D().cur_file = D().files[static_cast<size_t>(n)];
  else ShowIndexError("g_aDesFile", n);
}

void GetDesKey(int n) {
  if (n >= 0 && n <= DesKeyCount()) D().cur_key = D().keys[static_cast<size_t>(n)];
  else ShowIndexError("g_aDesKey", n);
}

void GetDesSeg(int n) {
  if (n >= 0 && n <= DesSegCount()) D().cur_seg = D().segs[static_cast<size_t>(n)];
  else ShowIndexError("g_aDesSeg", n);
}

const DesFile& CurrentDesFile() { return D().cur_file; }
const DesKey& CurrentDesKey() { return D().cur_key; }
const DesSeg& CurrentDesSeg() { return D().cur_seg; }

int FindDesKey(std::string_view code) {
  // Keys are stored at exactly 7 characters, so longer codes cannot match, and shorter ones miss
  // because the length is part of the packed key.
  if (code.size() > 7) return 0;
  auto it = D().key_index.find(CodeKey(code));
  return it == D().key_index.end() ? 0 : it->second;
}

int FindDesSeg(std::string_view prefix) {
  const Dictionary& d = D();
  // Only these lengths are indexed; any other length falls back to a linear scan, where an empty
  // prefix matches entry 1.
  if (prefix.size() == 3 || prefix.size() == 5 || prefix.size() == 7) {
    auto it = d.seg_index.find(CodeKey(prefix));
    return it == d.seg_index.end() ? 0 : it->second;
  }
  for (size_t i = 1; i < d.segs.size(); ++i)
    if (std::string_view(d.segs[i].code).substr(0, prefix.size()) == prefix) return static_cast<int>(i);
  return 0;
}

std::span<const DesSeg> SegmentsFrom(int first) {
  const std::vector<DesSeg>& segs = D().segs;
  // Index 0 gives an empty view, so a failed FindDesSeg yields no segments.
  if (first <= 0 || static_cast<size_t>(first) >= segs.size()) return {};
  return std::span<const DesSeg>(segs).subspan(static_cast<size_t>(first));
}

std::span<const DesSeg> SegmentsWithPrefix(std::string_view prefix) {
  const std::span<const DesSeg> rest = SegmentsFrom(FindDesSeg(prefix));
  size_t n = 0;
  while (n < rest.size() && std::string_view(rest[n].code).substr(0, prefix.size()) == prefix) ++n;
  return rest.first(n);
}

namespace {

// A descriptor code built from numbers, each written as FormatDigits writes
// it: on the stack while every number fits its width, else as a text.
class NumberCode {
 public:
  NumberCode& Add(int n, int width) {
    // Digits are written right to left into the 8-byte buffer; 3 + 2 + 2 widths take 7.
    if (spill_.empty() && n >= 0 && len_ + static_cast<size_t>(width) <= sizeof buf_) {
      int rest = n;
      for (int i = width - 1; i >= 0; --i, rest /= 10) buf_[len_ + static_cast<size_t>(i)] = static_cast<char>('0' + rest % 10);
      // A leftover quotient means the number is too wide: Add(1234, 3) leaves rest 1 and falls
      // through to the text form.
      if (rest == 0) {
        len_ += static_cast<size_t>(width);
        return *this;
      }
    }
    // Copies only the first len_ bytes, so digits of the number that did not fit are dropped.
    if (spill_.empty()) spill_.assign(buf_, len_);
    spill_ += FormatDigits(n, width);
    return *this;
  }
  std::string_view View() const { return spill_.empty() ? std::string_view(buf_, len_) : std::string_view(spill_); }

 private:
  char buf_[8];
  size_t len_ = 0;
  std::string spill_;
};

}  // namespace

// File 1, key 2 gives "0010200", the code LoadKeys builds.
int FindDesKeyOf(int file, int key) { return FindDesKey(NumberCode().Add(file, 3).Add(key, 2).Add(0, 2).View()); }

int FindDesSegOf(int file, int key, int segment) {
  return FindDesSeg(NumberCode().Add(file, 3).Add(key, 2).Add(segment, 2).View());
}

std::span<const DesSeg> FileSegmentsOf(int file) { return SegmentsWithPrefix(NumberCode().Add(file, 3).View()); }

std::span<const DesSeg> KeySegmentsOf(int file, int key) {
  return SegmentsWithPrefix(NumberCode().Add(file, 3).Add(key, 2).View());
}

// ---- Table tree -------------------------------------------------------------------

int16_t NRTABIDX(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree NRTABIDX", true);
  return e ? e->file : 0;
}
int16_t NRTABLEN(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree NRTABLEN", false);
  return e ? e->len : 0;
}
int16_t NRTABMEMO(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree NRTABMEMO", true);
  return e ? e->t_memo : 0;
}
int16_t GETPADRE(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree GETPADRE", false);
  return e ? e->parent : 0;
}
int16_t GETFLAGKEY(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree GETFLAGKEY", false);
  return e ? LeadingInt16(e->def) : 0;
}
bool TABMOV(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree TABMOV", false);
  return e && (Flags(*e) & (4 | 8)) != 0;
}
bool IsTabTxt(int t) {
  // Index errors here use the TABMOV label, as in the two flag queries that follow.
  const TreeEntry* e = TreeAt(t, "g_aTree TABMOV", false);
  // Compared in upper case, so "y" also marks the table.
  return e && platform::UpperChar(static_cast<unsigned char>(e->txt)) == 'Y';
}
bool HasDefFlag8(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree TABMOV", false);
  return e && (Flags(*e) & 8) != 0;
}
bool HasDefFlag16(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree TABMOV", false);
  return e && (Flags(*e) & 16) != 0;
}
std::string SKIPCMBVALUE(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree SKIPCMBVALUE", true);
  return e ? std::string(1, e->skipcmbvalue) : std::string();
}
int TreeCount() { return static_cast<int>(D().tree.size()) - 1; }
int16_t GetFirstChild(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree FIRSTCHILD", false);
  return e ? e->first_child : 0;
}
int16_t GetNextSibling(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree NEXTSIBLING", false);
  return e ? e->next_sibling : 0;
}
int16_t GetPrevSibling(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree PREVSIBLING", false);
  return e ? e->prev_sibling : 0;
}
std::string GetIdRacc(int t) {
  const TreeEntry* e = TreeAt(t, "g_aTree ID_RACC", false);
  return e ? e->id_racc : std::string();
}

// ---- Allowed values ----------------------------------------------------------------

void LoadCombos(const std::string& path) {
  // Every failure here returns silently and adds nothing.
  if (!PathExists(path)) return;
  std::string text;
  if (!platform::ReadWholeFile(path, text)) return;
  pugi::xml_document doc;
  if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata)) return;
  pugi::xpath_node_set combos = doc.select_nodes("//Combo");
  if (combos.empty()) return;
  auto& table = D().combos;
  for (const auto& x : combos) {
    Attrs a(x.node());
    ComboEntry e;
    e.code = Fixed(a["Ilin"] + a["Ip"], 6);
    e.field_name = Fixed(a["FieldName"], 20);
    e.descr_field = Fixed(a["DescrField"], 40);
    e.descr_table = Fixed(a["DescrTable"], 40);
    // Raw vector-table codes (106 ...) are folded like the field types.
    e.field_type = NormFieldType(LeadingInt16(a["FieldType"]));
    e.check = FirstChar(a["DisableCheck"]);
    const std::string values = a["Values"];
    size_t start = 0;
    // "A|B|" gives "A", "B" and ""; an empty Values attribute gives one empty value.
    while (true) {
      const size_t bar = values.find('|', start);
      e.values.push_back(PackComboValue(values.substr(start, bar - start), e.field_type));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    table.push_back(std::move(e));
  }
  // Entry 0 stays in place; stable_sort keeps load order among equal codes.
  std::stable_sort(table.begin() + 1, table.end(),
                   [](const ComboEntry& l, const ComboEntry& r) { return l.code < r.code; });
}

int ComboCount() { return static_cast<int>(D().combos.size()) - 1; }

std::string CheckComboValue(int table, int field, int, const std::string& value) {
  const auto& combos = D().combos;
  // Without lists there is nothing to check (and no tree query to report).
  if (combos.size() <= 1 || NRTABIDX(table) == 0) return value;
  // Table 12 with field 3 gives "012003", the same form as the stored codes.
  const std::string key = FormatDigits(table, 3) + FormatDigits(field, 3);
  // Binary search over entries 1 to the last, relying on the sort done by LoadCombos.
  int low = 1, high = static_cast<int>(combos.size()) - 1;
  const ComboEntry* found = nullptr;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const int cmp = combos[static_cast<size_t>(mid)].code.compare(key);
    if (cmp == 0) {
      found = &combos[static_cast<size_t>(mid)];
      break;
    }
    if (cmp < 0) low = mid + 1;
    else high = mid - 1;
  }
  if (!found) {
    // SKIPCMBVALUE is compared in upper case, so "y" also silences the message.
    if (platform::Upper(SKIPCMBVALUE(table)) != "Y" && DebugMessagesOn())
      ShowMessage(90072, std::to_string(table), std::to_string(field));
    return value;
  }
  if (found->check != '0') return value;
  // Exact comparison with the packed or padded stored values.
  if (std::find(found->values.begin(), found->values.end(), value) != found->values.end()) return value;
  if (DebugMessagesOn())
    ShowMessage(90073, platform::TrimRight(found->descr_table, platform::kBlanks), found->code.substr(0, 3) + "." + platform::TrimRight(found->field_name, platform::kBlanks),
                platform::TrimRight(found->descr_field, platform::kBlanks), ComboValueText(value, found->field_type), "");
  // A refused value is replaced by the list's first value.
  return found->values.front();
}

}  // namespace qorvan
