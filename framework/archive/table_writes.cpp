// Lib_UTITAB: table writes (see the header).  The decisions rest on the form
// state (BufState, ColTabDb, WriteLockPrg) that the transfer declared; every
// write returns the store's status so that a failed insert or update reaches
// the import instead of only a message box.
#include "framework/archive/table_writes.h"

#include "framework/archive/record_locks.h"
#include "framework/archive/keyed_operations.h"
#include "framework/archive/builder_procedures.h"
#include "framework/util/framework_hooks.h"
#include "framework/dictionary/descriptors.h"
#include "framework/records/area_registry.h"
#include "framework/records/form_state.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "framework/records/buffer_services.h"
#include "framework/archive/statement_builder.h"
#include "framework/util/numbered_messages.h"
#include "platform/recordstore/record_store.h"

namespace qorvan {
namespace {

constexpr int16_t kMainTable = 1;

// The application's derived fields (SetDerivedFields of the procedure); none
// installed = nothing derived.
void RunDerivedFields() {
  if (Hooks().derived_fields) Hooks().derived_fields();
}

// Tables without an area in this run have nothing to clear (and must not
// raise the missing-area message).
bool HasArea(int16_t t) { return FindArea(GetCurrentBuffer(), t, 0) != nullptr; }

void ClearArea(int16_t t) {
  if (!HasArea(t)) return;
  ResetBtrRecIdx(t);
  ClearValue(t);
  ResetAreaUpd(t);
}

void KeepFirstFailure(int16_t& first, int16_t status) {
  if (first == 0) first = status;
}

}  // namespace

int16_t SaveTables() {
  ClsFrm frm;
  const std::vector<int16_t> tables = frm.ColTabDbNumbers();
  const int16_t state = frm.BufState();
  if (tables.empty() || (state != 1 && state != 2)) return 0;

  bool any_changed = false;
  for (int16_t t : tables) {
    if (t == 0) break;
    if (IsAreaUpd(t)) any_changed = true;
  }
  if (state == 1 && !any_changed && tables.front() != 1 && tables.front() != 2) return 0;
  if (state == 2 && !any_changed) return 0;

  int16_t first_failure = 0;
  for (int16_t t : tables) {
    SetCurrentTable(t);
    if (t == 0) break;
    const int16_t status = (state == 2 || t == kMainTable) ? RewriteRecord() : WriteRecord();
    KeepFirstFailure(first_failure, status);
  }
  return first_failure;
}

int16_t WriteRecord() {
  ClsFrm frm;
  const int16_t state = frm.BufState();
  if (state == 4 || state == 999) return 0;
  RunDerivedFields();
  const int16_t t = GetCurrentTable();
  int16_t status = 0;
  if (frm.WriteLockPrg() && !IsTabTxt(t)) {
    int width = 0, segments = 0;
    GetKeyMovLength(t, width, segments);
    std::string prefix;
    if (segments != 1) prefix = GetKeyPrefix(GetAreaKey(1), 1);
    status = InsertProgressive(prefix + std::string(static_cast<size_t>(width > 0 ? width : 0), '9'), prefix,
                               segments, width, 1);
  } else {
    std::string position, key_out;
    status = InsertRecord(position, 1, key_out);
    if (status == 0) SetBtrRecIdx(t, position);
  }
  ResetAreaUpd(t);
  return status;
}

int16_t RewriteRecord() {
  ClsFrm frm;
  if (frm.BufState() == 4) return 0;
  RunDerivedFields();
  const int16_t t = GetCurrentTable();
  if (!IsRecordRead(t)) {
    if (!IsAreaUpd(t)) ShowMessage(90005);
    return platform::kRsNoCurrentRecord;
  }
  const std::string position = GetBtrRecIdx(t);
  const std::string image = GetValue(t);
  std::string stored_key;
  const int16_t read = ReadDirect(position, 1, stored_key, 0);
  // The read re-establishes the store's current record; the caller's image
  // goes back into the area whatever it answered.
  if (ClsRs* area = GetArea(t)) area->SetValue(image);
  if (read != 0) return read;
  if (GetKeyPrefix(InitialKey(1), 1) != GetKeyPrefix(stored_key, 1)) ShowMessage(90001, std::to_string(t));
  std::string key_out;
  const int16_t status = UpdateRecord(position, 1, key_out);
  ResetAreaUpd(t);
  return status;
}

void ReadAheadRewrite() {
  const int16_t t = GetCurrentTable();
  if (IsRecordRead(t)) ReadAheadDirect(GetBtrRecIdx(t), 1);
}

int16_t ClearTableTree(int table, const std::string& key, int level) {
  if (table <= 0 || table > TreeCount()) return 0;
  const int16_t t = static_cast<int16_t>(table);
  SetCurrentTable(t);
  ClearArea(t);
  int16_t first_failure = DeleteMemoRecords(key);
  KeepFirstFailure(first_failure, ClearTableTree(GetFirstChild(t), key, level + 1));
  if (level >= 2) KeepFirstFailure(first_failure, ClearTableTree(GetNextSibling(t), key, level));
  return first_failure;
}

int16_t DeleteMemoRecords(const std::string& key) {
  const int16_t t = GetCurrentTable();
  const int16_t memo = NRTABMEMO(t);
  if (memo == 0) return 0;
  std::unique_ptr<ClsSQLHelper> helper = NewSQLHelper(memo, false, 0, nullptr);
  if (!helper) return platform::kRsIoError;
  helper->AddConfLikeValore("AND", 0, key + FormatDigits(t, 3) + "%", "KeyMemo", 0, "");
  if (!SQLHelperDelete(*helper, true)) return platform::kRsIoError;
  ClearArea(memo);
  return 0;
}

}  // namespace qorvan
