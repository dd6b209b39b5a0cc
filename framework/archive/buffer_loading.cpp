// Lib_GETBUF: loading of the areas of the tables a transfer declared.  New
// records (state 1) are prepared under their initial keys; for stored records
// (states 2 and 4) each table's record is looked up by its initial key and read
// into the area, or, when it does not exist, prepared and inserted at once.  A
// main table that is a movement table widens the lookup to the first key at or
// after the initial key of the same parent; with key flag 8 records are read
// again by their position.
#include "framework/archive/buffer_loading.h"

#include <string>
#include <vector>

#include "framework/archive/keyed_operations.h"
#include "framework/archive/table_writes.h"
#include "framework/dictionary/descriptors.h"
#include "framework/records/form_state.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "framework/util/leading_number.h"
#include "framework/util/numbered_messages.h"
#include "platform/recordstore/record_store.h"

namespace qorvan {
namespace {


// Flag-8 main table: read t again by its position when the area holds a read
// record, else by key; a failed read puts the area's previous record back.
int16_t RereadByPosition(int16_t t, const std::string& key) {
  const std::string kept = GetValue(t);
  std::string position, key_out;
  int16_t status;
  if (IsRecordRead(t)) {
    position = GetBtrRecIdx(t);
    status = ReadDirect(position, 1, key_out, 0);
  } else {
    status = ReadEqual(position, 1, key, key_out);
  }
  if (status != 0) {
    if (ClsRs* area = GetArea(t)) area->SetValue(kept);
  } else {
    SetBtrRecIdx(t, position);
  }
  return status;
}

// A table whose area holds no read record: read it when it exists, else
// prepare it and insert it at once.
int16_t LookUpOrCreate(int16_t t, const std::string& key, bool movement) {
  std::string found;
  const int16_t lookup = movement ? ReadKeyGreaterOrEqual(1, key, found) : ReadKeyEqual(1, key, found);
  if (lookup != 0) {
    PrepareNewRecord(t);
    // The loop ends either way; a failed insert is what the caller must see.
    const int16_t written = WriteRecord();
    return written != 0 ? written : lookup;
  }
  const bool taken = movement ? GetKeyPrefix(found, 1) == GetKeyPrefix(key, 1) : found == key;
  if (!taken) {
    // The first key belongs to another parent: a new record of this one.
    PrepareNewRecord(t);
    return WriteRecord();
  }
  std::string position, key_out;
  const int16_t status =
      movement ? ReadGreaterOrEqual(position, 1, key, key_out) : ReadEqual(position, 1, key, key_out);
  SetBtrRecIdx(t, position);
  if (status == 0 && (GETFLAGKEY(t) & 4) != 0) SetKeyMov(t, LeadingInt32(GetKeyMovPart(key_out)));
  return status;
}

}  // namespace

int16_t LoadFormBuffers() {
  ClsFrm frm;
  const int16_t state = frm.BufState();
  const std::vector<int16_t> tables = frm.ColTabDbNumbers();

  if (state == 1) {
    for (int16_t t : tables) {
      if (t == 0) break;
      SetCurrentTable(t);
      PrepareNewRecord(t);
    }
    return 0;
  }
  if (state != 2 && state != 4) {
    ShowMessage(90043, std::to_string(state));
    return -1;
  }
  if (tables.empty()) return 0;

  const int16_t main = tables.front();
  const bool movement = TABMOV(main);
  const bool by_position = movement && HasDefFlag8(main);
  int16_t status = 0;
  for (int16_t t : tables) {
    if (t == 0) break;
    SetCurrentTable(t);
    const std::string key = InitialKey(1);
    if (by_position)
      status = RereadByPosition(t, key);
    else if (!IsRecordRead(t))
      status = LookUpOrCreate(t, key, movement);
    if (status != 0) break;
  }
  return status;
}

int ReadAreaByKey(int key_number, int& not_found) {
  not_found = 0;
  const int16_t t = GetCurrentTable();
  if (IsRecordRead(t)) return 0;
  const std::string key = InitialKey(key_number);
  std::string position, key_out;
  const int16_t status = ReadEqual(position, key_number, key, key_out);
  if (status != 0 || key_out != key) {
    // Not found, or the store stopped on a neighbour: the area gets a new
    // record under the initial key instead.
    not_found = 1;
    ResetAreaUpd(t);
    ResetBtrRecIdx(t);
    PrepareNewRecord(t);
    return status != 0 ? status : platform::kRsKeyNotFound;
  }
  ResetAreaUpd(t);
  SetBtrRecIdx(t, position);
  return 0;
}

}  // namespace qorvan
