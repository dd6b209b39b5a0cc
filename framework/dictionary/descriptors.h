// Lib_CONFIND: the data dictionary.  LoadDictionary reads, per procedure code,
// the file and key descriptors (FIL_, IND_), the table tree (TAB_), the
// allowed values (CMB_) and the message file; a second code's files are added
// to the first's.  The module keeps the descriptor tables, the table tree and
// the allowed-value table for the whole run, the "current" file, key and
// segment descriptors that the lookups copy into, and an index by code so
// that key formation finds descriptors without scanning.
//
// Index errors (a number outside a table) show message 90042 with the table's
// label and the index, and the caller goes on with an empty or zero result.
// Texts from the XML files (UTF-8) are turned into Windows-1252 on the way in.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorvan {

// ---- Descriptors ---------------------------------------------------------------

// File descriptor (g_aDesFile), indexed by file number; fixed-width texts are
// left-aligned and blank-padded or cut; undefined entries are blank / zero.
struct DesFile {
  std::string id = std::string(3, ' ');
  int16_t db = 0;
  std::string name = std::string(12, ' ');
  char comp = ' ';  // "Y" = compressed
  char var = ' ';   // "Y" = variable-length records
  int16_t keys = 0;
  int16_t page = 0;
  int16_t reclen = 0;
  int16_t fixlen = 0;
  int16_t nseg = 0;  // SEG elements below the file's IND_ element
  std::string path = std::string(3, ' ');  // TAB, ARC, TMP, DB_, OLD
  int16_t open = 0;
  char minv = '\0';
  char actv = '\0';
  int16_t chkv = 0;  // -1 when CHKV is "S" (any case)
  std::string year_db = std::string(4, ' ');
  std::string prefix_tab = std::string(3, ' ');
};

// Key descriptor (g_aDesKey): code = file (3) + key (2) + "00".
struct DesKey {
  std::string code;
  int16_t nseg = 0;
  int16_t keylen = 0;
};

// Segment descriptor (g_aDesSeg): code = file (3) + key (2) + segment (2);
// pos is the 1-based character position in the record.
struct DesSeg {
  std::string code;
  int16_t pos = 0;
  int16_t len = 0;
  int16_t attr = 0;
  int16_t type = 0;
};

// ---- Loading -----------------------------------------------------------------------

// Loads the dictionary of procedure `code` from drive (or the current drive
// letter + ":") + program folder + "\".  The first call of the run first
// empties the position-block table and resets every table; later calls add
// to what is loaded (file descriptors land at their ids, replacing; keys,
// segments and allowed values are appended; tables join the tree).  Then the
// allowed values (CMB_, optional) and the messages (MESSAGGI.XML, rebuilt).
// A missing FIL_/IND_/TAB_ file ("File <path> non trovato."), one that does
// not parse ("File <path> non valido."), an element lacking a required
// attribute, a FIL_ file without its IND_ file, or a table defined twice
// ("Errore nel caricamento elemento Num <n> del file <TAB path>") is shown in
// an error box and ends the run through the end-of-application hook; nothing
// of a failed load is undone.  Returns false after such a failure.
bool LoadDictionary(const std::string& code, const std::string& drive);
bool IsDictionaryLoaded();
// Back to the program-start state: not loaded, every table reduced to its
// empty entry 0, current descriptors blank.  Leaves the position blocks alone.
void ResetDictionary();

// ---- Lookups -----------------------------------------------------------------------

int DesFileCount();  // highest file number
// Grows by one whenever the dictionary starts afresh (ResetDictionary, and a
// load after it): a table kept by file number elsewhere (the position blocks
// of the archive files) starts again with it.
int DictionaryGeneration();
int DesKeyCount();   // number of key descriptors
int DesSegCount();   // number of segment descriptors
// Copy entry n into the current descriptor; beyond the table: message 90042
// ("g_aDesFile" / "g_aDesKey" / "g_aDesSeg", n) and the current one is kept.
void GetDesFile(int n);
void GetDesKey(int n);
void GetDesSeg(int n);
const DesFile& CurrentDesFile();
const DesKey& CurrentDesKey();
const DesSeg& CurrentDesSeg();
// The entries themselves, without touching the current descriptors; beyond
// the table: message 90042 and an empty entry.
const DesFile& DesFileAt(int n);
const DesKey& DesKeyAt(int n);
const DesSeg& DesSegAt(int n);
// Index of the first key descriptor (in table order) whose code is `code`; 0
// when none.  The same result as a scan from 1, without the scan.
int FindDesKey(std::string_view code);
// Index of the first segment descriptor whose code begins with `prefix`
// (3 characters: a file, 5: a key, 7: one segment); 0 when none.  A key's
// segments follow that index consecutively.
int FindDesSeg(std::string_view prefix);
// The segment descriptors from index `first` (as FindDesSeg gives it) to the
// end of the table; empty for 0 or beyond.  A view into the loaded
// dictionary, valid until it is next loaded or reset: walking a key's
// segments copies nothing.
std::span<const DesSeg> SegmentsFrom(int first);
// The segment descriptors whose code begins with `prefix` (3 characters:
// every key of a file, 5: one key), in table order (they stand together).
std::span<const DesSeg> SegmentsWithPrefix(std::string_view prefix);
// The same lookups by number, for the codes that file (3 digits), key (2)
// and segment (2) make as FormatDigits writes them; no text is made when the
// numbers fit their widths.
int FindDesKeyOf(int file, int key);                         // "FFFKK00"
int FindDesSegOf(int file, int key, int segment);            // "FFFKKSS"
std::span<const DesSeg> FileSegmentsOf(int file);            // "FFF..."
std::span<const DesSeg> KeySegmentsOf(int file, int key);    // "FFFKK.."

// ---- Table tree (g_aTree) ------------------------------------------------------
// Each query shows 90042 with its label ("g_aTree NRTABLEN" ...) for a table
// number beyond the tree (and, where noted, for 0 and negative numbers) and
// gives the default.  Table 0 reads the empty entry 0 elsewhere.

int16_t NRTABIDX(int t);      // file number; 0 (also for t <= 0)
int16_t NRTABLEN(int t);      // record length; 0
int16_t NRTABMEMO(int t);     // memo table number; 0 (also for t <= 0)
int16_t GETPADRE(int t);      // parent table; 0
int16_t GETFLAGKEY(int t);    // leading number of DEF; 0
bool TABMOV(int t);           // DEF has flag 4 or 8
bool IsTabTxt(int t);         // TXT is "Y" (variable-length table)
bool HasDefFlag8(int t);
bool HasDefFlag16(int t);
std::string SKIPCMBVALUE(int t);  // one character; "" (also for t <= 0)
int TreeCount();              // highest table number loaded
int16_t GetFirstChild(int t);     // first table (document order) with parent t
int16_t GetNextSibling(int t);    // next higher table number with the same parent
int16_t GetPrevSibling(int t);    // the table whose next sibling t is
std::string GetIdRacc(int t);     // ID_RACC, "" when absent

// ---- Allowed values -----------------------------------------------------------------

// Appends the Combo elements of the file at `path` (a missing file, a file that
// does not parse or one without Combo elements adds nothing) and sorts the
// table by code (table number 3 digits + field number 3 digits).  Values are
// held as the field holds them: packed for types 6, 7, 8/28 (after
// FormatValue), 9; the text itself otherwise.
void LoadCombos(const std::string& path);
int ComboCount();
// `value` (the field's packed or padded form) when it is allowed, when the
// field has no list or its check is off, or when the table has no file;
// otherwise the list's first value.  With debug messages on, a field without
// a list shows 90072 (unless the table's SKIPCMBVALUE is "Y") and a refused
// value 90073.
std::string CheckComboValue(int table, int field, int length, const std::string& value);

}  // namespace qorvan
