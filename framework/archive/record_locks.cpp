// Lib_GESTLOCK: record locks.  A record is held by a record lock of the store
// (a read with lock bias 400, released by operation 27) and by an operation
// lock file of user management named after its key; both are taken in that
// order and released in the same order.  LockRecord creates a missing
// declaration as a placeholder first; InsertProgressive inserts a record under
// the next free counter and takes and drops its lock within the call.
#include "framework/archive/record_locks.h"

#include <cmath>

#include "framework/archive/keyed_operations.h"
#include "framework/util/framework_hooks.h"
#include "framework/dictionary/descriptors.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "framework/records/buffer_services.h"
#include "framework/users/user_management.h"
#include "framework/util/leading_number.h"
#include "framework/util/work_files.h"
#include "framework/util/numbered_messages.h"
#include "platform/msgbox.h"
#include "platform/recordstore/record_store.h"

namespace qorvan {
namespace {


// InsertProgressive gives up after this many searches: concurrent writers
// need a few, a store that keeps failing would otherwise spin for ever.
constexpr int kMaxProgressiveAttempts = 100;
// Locking reads of the new record before the question 90034.
constexpr int kLockReadsPerRound = 10;

// Writes `key` into the area's record at key k's place (one stretch from its
// first segment, at most the key length).
void WriteKeyIntoArea(int16_t t, int key_number, const std::string& key) {
  const std::string code = FormatDigits(NRTABIDX(t), 3) + FormatDigits(key_number, 2);
  const int ki = FindDesKey(code + "00");
  const int si = FindDesSeg(code + "01");
  if (ki <= 0 || si <= 0) return;
  SetValueMid(t, DesSegAt(si).pos, DesKeyAt(ki).keylen, key);
}

// The counter after the last `width` characters of `key`, written to the
// width; false when it no longer fits (it would wrap or grow the key).
bool NextCounter(const std::string& key, int width, std::string& counter) {
  const std::string last = key.size() <= static_cast<size_t>(width) ? key : key.substr(key.size() - width);
  const double next = std::floor(LeadingNumber(last)) + 1;
  if (width <= 0 || width > 18 || next >= std::pow(10.0, width)) return false;
  counter = FormatDigits(static_cast<int64_t>(next), width);
  return true;
}

}  // namespace

void InstallLockCheck() { Hooks().lock_check = CheckLockKey; }

int16_t CheckLockKey(int lock_bias, int program, int year_flag, const std::string& archive) {
  if (lock_bias != platform::kLockBias) return 0;
  const std::string key = GetLockKey(true);
  if (key.empty()) return 0;
  switch (LockOperation(key, program, year_flag, archive)) {
    case 1: return 0;
    case 0: return platform::kRsRecordLocked;
    default: return platform::kRsDiskFull;  // the lock file cannot be written at all
  }
}

std::string GetLockKey(bool show_message) {
  const int16_t t = GetCurrentTable();
  std::string key = GetAreaKey(1);
  if (!IsBlankText(key)) return key;
  key = GetKeyPadre(t);
  if (!IsBlankText(key)) return key;
  if (show_message) ShowMessage(95256);
  return std::string();
}

int16_t UnlockRecord(int program, int year_flag, const std::string& archive) {
  const int16_t t = GetCurrentTable();
  const int file = NRTABIDX(t);
  if (GetPosBlk(file).empty()) OpenArchiveFile(file, 0);
  const std::string key = GetLockKey(false);
  int16_t status = platform::kRsStoreInactive;
  if (platform::RecordStore* store = GetRecordStore()) {
    std::string block = GetPosBlk(file);
    std::string data;
    std::string key_buffer = key;
    int32_t length = 0;
    store->SetILIN(t);
    status = store->Dispatch(platform::kOpUnlock, block, data, length, key_buffer, static_cast<int16_t>(key_buffer.size()),
                             platform::kUnlockAllOfBlock);
    SetPosBlk(file, block);
  }
  if (key.empty()) return 0;
  if (UnlockOperation(key, program, year_flag, archive) == 0) return platform::kRsLockFileKept;
  return status;
}

int16_t LockRecord(int program, int year_flag, const std::string& archive) {
  const int16_t t = GetCurrentTable();
  const std::string key = InitialKey(1);
  std::string position, key_out;
  const int16_t status = ReadEqual(position, 1, key, key_out, platform::kLockBias, program, year_flag, archive);
  SetQuietFlag(true);
  int16_t result = status;
  if (status == 0) {
    SetBtrRecIdx(t, position);
  } else if (status == platform::kRsKeyNotFound) {
    PrepareNewRecord(t);
    std::string inserted;
    const int16_t insert = InsertRecord(inserted, 1, key_out);
    if (insert != 0) {
      ResetBtrRecIdx(t);
      PrepareNewRecord(t);
      result = insert;
    } else {
      const int16_t relock = ReadEqual(position, 1, key, key_out, platform::kLockBias, program, year_flag, archive);
      // A store or lock folder that cannot write says so rather than 999.
      const bool cannot_store = relock == platform::kRsDiskFull || relock == platform::kRsStoreInactive;
      result = relock == 0 ? platform::kRsKeyNotFound : cannot_store ? relock : platform::kRsPlaceholderNotLocked;
      // The placeholder exists either way: the area points at it.
      SetBtrRecIdx(t, relock == 0 ? position : inserted);
    }
  } else {
    ResetBtrRecIdx(t);
    PrepareNewRecord(t);
  }
  SetQuietFlag(false);
  return result;
}

int16_t ReleaseRecord(int program, int year_flag, const std::string& archive) {
  return UnlockRecord(program, year_flag, archive);
}

int16_t InsertProgressive(const std::string& search_key, const std::string& parent_prefix, int segment_count,
                          int counter_width, int key_number) {
  const int16_t t = GetCurrentTable();
  const std::string prefix = segment_count > 1 ? parent_prefix : std::string();
  const std::string first = prefix + FormatDigits(1, counter_width);
  const bool was_quiet = GetQuietFlag();
  SetQuietFlag(true);

  int16_t failure = 0;  // the status that made the last attempt start again
  std::string position, key_out;
  bool inserted = false;
  for (int attempt = 0; attempt < kMaxProgressiveAttempts && !inserted; ++attempt) {
    std::string found, target;
    const int16_t search = ReadKeyLessThan(key_number, search_key, found);
    if (search == 0) {
      if (segment_count > 1 && GetKeyPrefix(found, 1) != parent_prefix) {
        target = first;
      } else {
        std::string counter;
        if (!NextCounter(found, counter_width, counter)) {
          // The found counter is the width's maximum: refuse rather than
          // wrap to a key out of order or write a longer key.
          failure = platform::kRsDuplicateKey;
          break;
        }
        target = prefix + counter;
      }
    } else if (search == platform::kRsKeyNotFound || search == platform::kRsEndOfFile) {
      target = first;
    } else {
      failure = search;  // no key to build on: search again
      continue;
    }

    const int16_t exists = ReadKeyEqual(key_number, target, found);
    if (exists != platform::kRsKeyNotFound && exists != platform::kRsEndOfFile) {
      failure = exists == 0 ? platform::kRsDuplicateKey : exists;
      continue;
    }

    SetKeyPadre(t, target);
    // The record the caller filled keeps its fields: only its key becomes
    // the new one.  An empty area gets the placeholder image.
    if (GetValue(t).empty()) PrepareNewRecord(t);
    WriteKeyIntoArea(t, key_number, target);
    failure = InsertRecord(position, key_number, key_out);
    if (failure != 0) continue;
    inserted = true;

    bool locked = false;
    while (!locked) {
      for (int i = 0; i < kLockReadsPerRound && !locked; ++i)
        locked = ReadEqual(position, key_number, target, key_out, platform::kLockBias) == 0;
      if (locked) break;
      if (ShowMessage(90034) == platform::kIdNo) {
        RunEndApplicationHook();
        SetQuietFlag(false);
        return platform::kRsRecordLocked;
      }
    }
  }

  if (!inserted) {
    const int16_t status = failure != 0 ? failure : platform::kRsDuplicateKey;
    // The attempts ran quiet; the give-up itself is shown unless the caller
    // asked for quiet.
    SetQuietFlag(was_quiet);
    ShowOperationError(NRTABIDX(t), platform::kOpInsert, status);
    SetQuietFlag(false);
    return status;
  }
  SetBtrRecIdx(t, position);
  UnlockRecord(0, 0, "");
  SetQuietFlag(false);
  return 0;
}

}  // namespace qorvan
