// FORMROO_: the procedure's key scheme.  The framework asks this module, through
// the initial-key hook, how key 1 of a table is made up in the CU archives:
// the declaration file by the declaration code alone, files 21 and 69 by their
// table number, every other table by its parent's full key, an optional custom
// part and an optional movement counter.  It also removes a record (with the
// records and areas of its dependent tables) before the transfer writes it
// again.
#include "app/key_hook.h"

#include <algorithm>
#include <array>

#include "app/derived_fields.h"
#include "app/table_numbers.h"
#include "framework/archive/record_locks.h"
#include "framework/archive/keyed_operations.h"
#include "framework/util/framework_hooks.h"
#include "framework/archive/builder_procedures.h"
#include "framework/archive/table_writes.h"
#include "framework/dictionary/descriptors.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "framework/records/buffer_services.h"
#include "framework/archive/statement_builder.h"
#include "platform/recordstore/record_store.h"

namespace qorvan {
namespace {

constexpr int kDeclarationFile = 1;

// Files whose custom part of key 1 carries the suffix "000".
constexpr std::array<int, 20> kSuffixFiles = {40, 41, 42, 45, 46, 47, 48, 49, 50, 51,
                                              52, 57, 60, 62, 67, 72, 82, 84, 85, 91};

bool HasSuffix(int file) { return std::find(kSuffixFiles.begin(), kSuffixFiles.end(), file) != kSuffixFiles.end(); }

// True when the store knows the column of the first segment of key 1 of
// table t: a key selection without it would have no condition at all.
bool KeyOneHasColumn(int16_t t) {
  const std::string prefix = FormatDigits(NRTABIDX(t), 3) + "01";
  const int segment = FindDesSeg(prefix + "01");
  platform::RecordStore* store = GetRecordStore();
  platform::FieldInfo info;
  return segment > 0 && store &&
         store->ReadInfoCampoByProgrApplicativo(info, FormatDigits(t, 3) + ".", std::to_string(DesSegAt(segment).pos));
}

// Deletes the records of table t whose key 1 begins with `key`: true when
// the delete ran (or the table is no table of the tree).
bool DeleteByKeyPrefix(int16_t t, const std::string& key) {
  if (t <= 0 || t > TreeCount()) return true;
  SetCurrentTable(t);
  if (!KeyOneHasColumn(t)) return false;
  std::unique_ptr<ClsSQLHelper> helper = SQLHelperFromKey(t, key, 1, true, false, 0, "True");
  return helper && SQLHelperDelete(*helper, true);
}

// Deletes the records of the tables below t whose key 1 begins with `key`.
// Dependent tables may live in files of their own (the rows of a section
// do): left behind, their records would belong to no record, or to the next
// record written under the same key.
bool DeleteDependents(int16_t t, const std::string& key) {
  for (int16_t child = GetFirstChild(t); child > 0 && child <= TreeCount(); child = GetNextSibling(child)) {
    if (!DeleteByKeyPrefix(child, key) || !DeleteDependents(child, key)) return false;
  }
  return true;
}

}  // namespace

std::string GetInitialKey(int key_number) {
  const int16_t t = GetCurrentTable();
  const int file = NRTABIDX(t);
  if (file == kDeclarationFile) return GetKeyPadre(kDeclarationTable);
  if (file == 21 || file == 69) return FormatDigits(t, 3);
  if (key_number != 1) return std::string();
  std::string key = BuildKeyOneStem(key_number, 0);
  if ((GETFLAGKEY(t) & 4) != 0) key += GetKeyMov(t);
  return key;
}

std::string BuildKeyOneStem(int /*key_number*/, int /*unused*/) {
  const int16_t t = GetCurrentTable();
  const std::string parent = BuildParentKey();
  // Without a parent the caller's KeyPadre stays (the payee or declaration code).
  if (!parent.empty()) SetKeyPadre(t, parent);
  std::string stem = GetKeyPadre(t);
  if ((GETFLAGKEY(t) & 2) != 0) {
    std::string custom = GetIdRacc(t);
    if (custom.empty()) custom = FormatDigits(t, 3);
    if (HasSuffix(NRTABIDX(t))) custom += "000";
    SetKeyCustom(t, custom);
    stem += custom;
  }
  return stem;
}

int DeleteRecordTree(int table, const std::string& key, int /*unused*/) {
  // An empty key would select every record of the table in the archive.
  if (key.empty()) return platform::kRsKeyNotFound;
  const int16_t saved = GetCurrentTable();
  SetCurrentTable(static_cast<int16_t>(table));
  int status = platform::kRsIoError;
  std::unique_ptr<ClsSQLHelper> helper = SQLHelperFromKey(static_cast<int16_t>(table), key, 1, true, false, 0, "True");
  if (helper && SQLHelperDelete(*helper, true) && DeleteDependents(static_cast<int16_t>(table), key))
    status = ClearTableTree(table, key, 1);
  SetCurrentTable(saved);
  return status;
}

void InstallApplicationHooks() {
  FrameworkHooks& hooks = Hooks();
  hooks.initial_key = GetInitialKey;
  hooks.derived_fields = SetDerivedFields;
  InstallLockCheck();
}

}  // namespace qorvan
