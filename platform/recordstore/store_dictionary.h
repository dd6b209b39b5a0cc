// What the record store knows of the archive files: the file and key
// descriptors it reads itself from the dictionary files (FIL_, IND_ and,
// when present, TAB_ of each procedure code) and the field-code dictionary
// (CODCAMPIQVD.XML) that names the field columns.  Read-only after loading.
//
// Loading rules match the framework's own loader: a file ID defined again by
// a later set replaces the file descriptor, while a key ID already known for
// that file keeps its first definition.  Table numbers map to files through
// TAB_ (attribute FILE); a table without a TAB_ entry is the file of the same
// number.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "platform/recordstore/record_store.h"

namespace qorvan::platform {

inline constexpr int kSegDuplicates = 0x01;  // key allows duplicate values
inline constexpr int kSegUpperCase = 0x20;   // segment compared upper-cased

struct StoreSegment {
  int pos = 0;  // 1-based character
  int len = 0;
  int attr = 0;
  int type = 0;
};

struct StoreKey {
  std::vector<StoreSegment> segments;
  int length = 0;           // sum of the segment lengths; 0 = no such key
  bool duplicates = false;  // any segment carries 0x01
};

struct StoreFile {
  int number = 0;
  std::string name;  // NAME trimmed
  std::string kind;  // PATH trimmed, upper-cased: ARC, TAB, TMP, DB_, OLD
  int db = 0;
  int reclen = 0;
  std::string prefix_tab;
  std::vector<StoreKey> keys;  // index = key number 0-based
};

// A field column: the field and the column name it gets.
struct StoreField {
  FieldInfo info;
  int table = 0;
};

class StoreDictionary {
 public:
  // Adds FIL_<code>.XML, IND_<code>.XML and (optional) TAB_<code>.XML of
  // `folder` (a Windows path).  False with `error` naming the file when one
  // is missing or does not parse.
  bool Load(const std::string& folder, const std::string& code, std::string& error);
  // Replaces the field dictionary with the one in `file` (Windows path).
  bool LoadFields(const std::string& file, std::string& error);

  const StoreFile* File(int number) const;
  // File number of a table number (0 when the table maps to no file).
  int FileOfTable(int table) const;
  // Fields whose table maps to `file`, first definition of a column name
  // (ignoring case) only, in document order.
  std::vector<const StoreField*> FieldsOfFile(int file) const;
  const StoreField* FieldByCode(const std::string& code) const;
  const StoreField* FieldByStart(int table, int position) const;
  bool HasFields() const { return !fields_.empty(); }

 private:
  std::map<int, StoreFile> files_;
  std::map<int, int> table_file_;  // from TAB_
  std::vector<StoreField> fields_;
};

// True when `name` can be a column name: a letter or "_" then letters,
// digits and "_", at most 63 characters.
bool IsPlainIdentifier(const std::string& name);

}  // namespace qorvan::platform
