// Lib_NEWIND (keyed operations): reads and writes by key and position,
// transactions and the numbering hold (see the header).
#include "framework/archive/keyed_operations.h"

#include <memory>
#include <string>
#include <vector>

#include "framework/archive/builder_procedures.h"
#include "framework/dictionary/descriptors.h"
#include "framework/dictionary/field_vectors.h"
#include "framework/records/area_operations.h"
#include "framework/records/buffer_services.h"
#include "framework/records/record_area.h"
#include "framework/setup/component_check.h"
#include "framework/sql/database_access.h"
#include "framework/users/user_management.h"
#include "framework/util/framework_hooks.h"
#include "framework/util/numbered_messages.h"
#include "framework/util/run_context.h"
#include "framework/util/run_folders.h"
#include "framework/util/work_files.h"
#include "platform/component/component.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/lockfile.h"
#include "platform/msgbox.h"
#include "platform/recordstore/record_store.h"
#include "platform/system.h"

namespace qorvan {
namespace {

// This is the size of the blank block that Transaction hands the store. A transaction belongs to
// no file, so it has no position block of its own.
constexpr size_t kPosBlkSize = 128;
// This caps the store calls made by one write. InsertRecord stops after 4 inserts answered
// file-locked. UpdateRecord and DeleteRecord stop after the 4th attempt, with at most 3 re-reads
// between attempts.
constexpr int kMaxAttempts = 4;

// This is the segment attribute bit for case-insensitive segments. UpperKeySegments upper-cases
// only the segments that carry it.
constexpr int kAttrCaseInsensitive = 0x20;

// The range [from, from+length) is clipped to the string's end, so a field reaching past the image
// never grows it. For example, with a 5-character s, from 3 and length 10, only indexes 3 and 4
// are touched.
void NulsToBlanks(std::string& s, size_t from, size_t length) {
  for (size_t i = from; i < s.size() && i < from + length; ++i)
    if (s[i] == '\0') s[i] = ' ';
}

// ---- Dictionary lookups ---------------------------------------------------------

int CurrentFile() { return GetCurrentTable() > 0 ? NRTABIDX(GetCurrentTable()) : 0; }

// The length comes from the file's key descriptor. With no such key (index not positive) it is 0,
// and the key buffers built from it are then empty.
int KeyLength(int file, int key_number) {
  int i = FindDesKeyOf(file, key_number);
  return i > 0 ? DesKeyAt(i).keylen : 0;
}

// Upper-cases in place the case-insensitive segments of key k of `file`,
// laid out one after the other from the start of the key.
void UpperKeySegments(int file, int key_number, std::string& key) {
  // `at` advances by every segment's length, case-insensitive or not, so each segment starts at
  // the sum of the lengths before it. A negative length counts as 0.
  size_t at = 0;
  for (const DesSeg& s : KeySegmentsOf(file, key_number)) {
    size_t len = s.len > 0 ? static_cast<size_t>(s.len) : 0;
    if (s.attr & kAttrCaseInsensitive) {
      for (size_t i = at; i < key.size() && i < at + len; ++i)
        key[i] = static_cast<char>(platform::UpperChar(static_cast<unsigned char>(key[i])));
    }
    at += len;
  }
}

// The caller's key followed by NULs, cut to the key length.
std::string SearchKeyBuffer(int file, int key_number, const std::string& key) {
  std::string k = key;
  // Shorter keys are padded with NULs and longer ones are cut. For example, "AB" on a key of
  // length 5 becomes "AB" plus three NULs, so the store always gets a full-length buffer.
  k.resize(static_cast<size_t>(KeyLength(file, key_number)), '\0');
  return k;
}

std::string BlankKeyBuffer(int file, int key_number) {
  // This blank buffer is used by reads that have no caller key (first, last, direct) and by
  // writes. The store gets it by reference, and it is then copied to key_out.
  return std::string(static_cast<size_t>(KeyLength(file, key_number)), ' ');
}

// Data length of reads by key and direct (`write` false) and of insert and
// update (`write` true): the table's LEN; for variable-length tables the
// file's RECLEN on reads and the area's filled length on writes.
int32_t TableDataLength(int file, bool write) {
  // Without a current table there is no area, so the file's record length is used.
  int16_t t = GetCurrentTable();
  if (t <= 0) return GetFileRecLen(file);
  if (IsTabTxt(t)) return write ? GetLenBuffer(t) : GetFileRecLen(file);
  return NRTABLEN(t);
}

// ---- Calls into the store -------------------------------------------------------

void CallRecordStore(int op, int16_t& status, std::string& block, int32_t& data_len, std::string& key,
                     int key_number, std::string& data) {
  // The key length passed is the buffer's own size, so callers size the key before calling. The
  // key number reaches the store as given: every call here passes it 0-based.
  status = DispatchOperation(op, block, data, data_len, key, static_cast<int16_t>(key.size()), key_number);
}

// File slots run from 1 to the number of position blocks. A file outside that range is neither
// opened nor has its block stored back.
bool SlotInRange(int file) { return file >= 1 && file <= CountPosBlk(); }

// The common preparation: opens the file on first use, calls with its block
// and stores the block back whatever the status.
int16_t Run(int op, int file, std::string& data, int32_t& data_len, std::string& key, int key_number,
            std::string& block) {
  // An empty block marks a file not yet opened, so the first operation on a file opens it before
  // its block is taken.
  if (SlotInRange(file) && GetPosBlk(file).empty()) OpenArchiveFile(file, 0);
  block = GetPosBlk(file);
  int16_t status = 0;
  CallRecordStore(op, status, block, data_len, key, key_number, data);
  // The block is stored back even after a failure, so the store's position after any call is kept
  // for the next one.
  if (SlotInRange(file)) SetPosBlk(file, block);
  return status;
}

// The record position is the block's last 4 characters. A block shorter than 4 characters yields 4
// NULs.
std::string PositionOf(const std::string& block) {
  return block.size() >= 4 ? block.substr(block.size() - 4) : std::string(4, '\0');
}

int16_t CheckLock(int lock_bias, int program, int year_flag, const std::string& archive) {
  // The lock hook runs only for locking reads (bias equal to platform::kLockBias) and only when
  // one is installed. Otherwise the read passes the check.
  if (lock_bias != platform::kLockBias || !Hooks().lock_check) return platform::kRsOk;
  return Hooks().lock_check(lock_bias, program, year_flag, archive);
}

// ---- Reads ---------------------------------------------------------------------------

enum class ReadKind {
  kExact,    // ReadEqual, ReadDirect: loaded with SetValue
  kGeneric,  // greater, less, next, previous: padded / cut to the table's length
  kPath,     // first, last: any failure clears the key
};

// This holds everything one ReadRecord call needs. It is taken by value so the key buffer can be
// moved in and handed to the store, which writes into it.
struct ReadArgs {
  // This store operation code already includes any lock bias.
  int op;
  // The key number is 1-based here; ReadRecord passes key_number - 1 to the store.
  int key_number;
  std::string key_buffer;
  const std::string* direct_position = nullptr;  // ReadDirect
  // On success the 4-character position goes here. When it is null, the position is not reported.
  std::string* position_out = nullptr;
  int lock_bias = 0, program = 0, year_flag = 0;
  std::string archive;
};

// Exact reads size the data by TableDataLength, the others by the file's record length. The area
// is loaded before the status is checked, so even a failed read replaces the area's image.
int16_t ReadRecord(ReadKind kind, ReadArgs a, std::string& key_out) {
  int16_t t = GetCurrentTable();
  int file = CurrentFile();
  int32_t len = kind == ReadKind::kExact ? TableDataLength(file, false) : GetFileRecLen(file);
  std::string data(static_cast<size_t>(len > 0 ? len : 0), '\0');
  // A direct read sends the position in the data buffer's first 4 bytes, NUL-padded when shorter.
  // The buffer is grown to 4 bytes if needed.
  if (a.direct_position) {
    std::string position = a.direct_position->substr(0, 4);
    position.resize(4, '\0');
    if (data.size() < 4) data.resize(4, '\0');
    data.replace(0, 4, position);
  }
  std::string block;
  int16_t status = Run(a.op, file, data, len, a.key_buffer, a.key_number - 1, block);
  // The data is only ever shortened. A reported length longer than the buffer leaves it unchanged.
  if (len >= 0 && static_cast<size_t>(len) < data.size()) data.resize(static_cast<size_t>(len));
  if (kind == ReadKind::kExact) SetValue(t, data);
  else SetValueFixed(t, data, NRTABLEN(t));

  // Path reads fail on any status other than OK. The others also accept end of file: for example,
  // ReadNext past the last record returns that status with key_out set, no position and no lock
  // check.
  bool failed = kind == ReadKind::kPath ? status != platform::kRsOk : (status != platform::kRsOk && status != platform::kRsEndOfFile);
  if (failed) {
    ShowOperationError(file, a.op, status);
    key_out.clear();
    return status;
  }
  // Generic reads take their position before the lock check, so they report it even when the lock
  // check then fails. Exact and path reads take it only after the check passes.
  if (status == platform::kRsOk && kind == ReadKind::kGeneric && a.position_out) *a.position_out = PositionOf(block);
  if (status == platform::kRsOk) {
    // The check's status as it is: 84 for a lock held elsewhere, the store's
    // "cannot store" status for a lock folder that cannot be written.
    const int16_t check = CheckLock(a.lock_bias, a.program, a.year_flag, a.archive);
    if (check != platform::kRsOk) {
      key_out.clear();
      return check;
    }
  }
  // This is the key buffer as the store left it, with its case-insensitive segments upper-cased.
  key_out = a.key_buffer;
  UpperKeySegments(file, a.key_number, key_out);
  if (status == platform::kRsOk && kind != ReadKind::kGeneric && a.position_out) *a.position_out = PositionOf(block);
  return status;
}

// The lock bias is added to the base operation, so bias 400 sends that base code plus 400. The
// same bias also decides whether the lock hook runs.
int16_t ReadByKey(ReadKind kind, int base_op, int lock_bias, std::string* position, int key_number,
                  const std::string& key, std::string& key_out, int program, int year_flag,
                  const std::string& archive) {
  ReadArgs a;
  a.op = base_op + lock_bias;
  a.key_number = key_number;
  a.key_buffer = SearchKeyBuffer(CurrentFile(), key_number, key);
  a.position_out = position;
  a.lock_bias = lock_bias;
  a.program = program;
  a.year_flag = year_flag;
  a.archive = archive;
  return ReadRecord(kind, std::move(a), key_out);
}

// Path reads have no lock bias and no lock check, and they start from a blank key.
int16_t ReadByPath(int op, std::string& position, int key_number, std::string& key_out) {
  ReadArgs a;
  a.op = op;
  a.key_number = key_number;
  a.key_buffer = BlankKeyBuffer(CurrentFile(), key_number);
  a.position_out = &position;
  return ReadRecord(ReadKind::kPath, std::move(a), key_out);
}

// Key-only reads: no data, the area untouched.
int16_t ReadKeyOnly(int op, int key_number, std::string key_buffer, std::string& key_out) {
  // Data is empty and the length 0, so the area is neither read nor written. Unlike ReadRecord,
  // end of file counts as a failure here and clears key_out.
  int file = CurrentFile();
  std::string data, block;
  int32_t len = 0;
  int16_t status = Run(op, file, data, len, key_buffer, key_number - 1, block);
  if (status != platform::kRsOk) {
    ShowOperationError(file, op, status);
    key_out.clear();
    return status;
  }
  key_out = key_buffer;
  UpperKeySegments(file, key_number, key_out);
  return status;
}

// ---- Writes --------------------------------------------------------------------------

// NULs become blanks in the area's text key segments (TYPE 0) of every key
// of the file.
void BlankKeySegments(int file) {
  int16_t t = GetCurrentTable();
  // Without a current table there is no area to clean.
  if (t <= 0) return;
  for (const DesSeg& s : FileSegmentsOf(file)) {
    // Only segments of type 0 with a positive position and length are touched.
    if (s.type != 0 || s.pos <= 0 || s.len <= 0) continue;
    std::string part = GetValueMid(t, s.pos, s.len);
    // Segments without a NUL are skipped, so the area is rewritten only where something changes.
    if (part.find('\0') == std::string::npos) continue;
    NulsToBlanks(part, 0, part.size());
    SetValueMid(t, s.pos, s.len, part);
  }
}

// The record written by an insert: the area's image with NULs turned into
// blanks in its text-typed fields (the area keeps its own image).
std::string InsertImage() {
  // This works on a copy of the area's image. For each field of the area, the descriptor is loaded
  // and its normalised type decides whether its bytes get NULs turned into blanks.
  int16_t t = GetCurrentTable();
  std::string data = GetValue(t);
  ClsRs* area = t > 0 ? GetArea(t) : nullptr;
  int fields = area ? area->Numcampi() : 0;
  for (int d = 1; d <= fields; ++d) {
    // GetFieldDescriptor loads descriptor d, which CurrentFieldDescriptor then returns, so the two
    // calls must stay in this order.
    GetFieldDescriptor(d);
    const FieldDescriptor& f = CurrentFieldDescriptor();
    switch (NormFieldType(f.type)) {
      case 1: case 2: case 4: case 10: case 11:
        // The field's position is halved to give its offset in the copy. The range is clipped to
        // the copy's end.
        NulsToBlanks(data, static_cast<size_t>(f.position / 2), static_cast<size_t>(f.length > 0 ? f.length : 0));
        break;
      // Fields of these types are copied unchanged.
      case 6: case 7: case 8: case 9: case 12: case 28: case 49:
        break;
      default:
        // Any other type shows message 90055 for that field and leaves its bytes as they are. The
        // insert still goes ahead.
        ShowMessage(90055);
    }
  }
  return data;
}

// Conflict and file-locked are the only statuses that make update and delete re-read and try
// again.
bool Retryable(int16_t status) { return status == platform::kRsConflict || status == platform::kRsFileLocked; }

// Re-reads the record at `position` to re-establish the store's current
// record; the image read comes back in `data`.
void RereadByPosition(int file, int key_number, const std::string& position, int32_t len, std::string& data) {
  // The position fills the first 4 bytes, NUL-padded, and the buffer is at least 4 bytes long. The
  // read's status is ignored, because the read only re-establishes the current record.
  data.assign(static_cast<size_t>(len > 4 ? len : 4), '\0');
  data.replace(0, 4, (position + std::string(4, '\0')).substr(0, 4));
  std::string key = BlankKeyBuffer(file, key_number), block;
  Run(platform::kOpGetDirect, file, data, len, key, key_number - 1, block);
  if (len >= 0 && static_cast<size_t>(len) < data.size()) data.resize(static_cast<size_t>(len));
}

int16_t Transaction(int op) {
  // A transaction uses a fresh blank block of kPosBlkSize, an empty key and data, and key number
  // 0. Every status is passed to ShowOperationError with the current file.
  std::string block(kPosBlkSize, ' '), data, key;
  int32_t len = 0;
  int16_t status = 0;
  CallRecordStore(op, status, block, len, key, 0, data);
  ShowOperationError(CurrentFile(), op, status);
  return status;
}

}  // namespace

// ---- Reads ------------------------------------------------------------------------------------

int16_t ReadEqual(std::string& position, int key_number, const std::string& key, std::string& key_out,
                  int lock_bias, int program, int year_flag, const std::string& archive) {
  return ReadByKey(ReadKind::kExact, platform::kOpGetEqual, lock_bias, &position, key_number, key, key_out, program, year_flag,
                   archive);
}

int16_t ReadGreater(std::string& position, int key_number, const std::string& key, std::string& key_out,
                    int lock_bias, int program, int year_flag, const std::string& archive) {
  return ReadByKey(ReadKind::kGeneric, platform::kOpGetGreater, lock_bias, &position, key_number, key, key_out, program, year_flag,
                   archive);
}

int16_t ReadGreaterOrEqual(std::string& position, int key_number, const std::string& key, std::string& key_out,
                           int lock_bias, int program, int year_flag, const std::string& archive) {
  return ReadByKey(ReadKind::kGeneric, platform::kOpGetGreaterOrEqual, lock_bias, &position, key_number, key, key_out, program, year_flag,
                   archive);
}

int16_t ReadLessThan(std::string& position, int key_number, const std::string& key, std::string& key_out,
                     int lock_bias, int program, int year_flag, const std::string& archive) {
  return ReadByKey(ReadKind::kGeneric, platform::kOpGetLessThan, lock_bias, &position, key_number, key, key_out, program, year_flag,
                   archive);
}

int16_t ReadLessOrEqual(std::string& position, int key_number, const std::string& key, std::string& key_out,
                        int lock_bias, int program, int year_flag, const std::string& archive) {
  return ReadByKey(ReadKind::kGeneric, platform::kOpGetLessOrEqual, lock_bias, &position, key_number, key, key_out, program, year_flag,
                   archive);
}

int16_t ReadNext(std::string& position, int key_number, const std::string& key, std::string& key_out,
                 int lock_bias, int program, int year_flag, const std::string& archive) {
  return ReadByKey(ReadKind::kGeneric, platform::kOpGetNext, lock_bias, &position, key_number, key, key_out, program, year_flag,
                   archive);
}

// Previous-reads always run with bias 0, so the lock hook never runs for them.
int16_t ReadPrevious(std::string& position, int key_number, const std::string& key, std::string& key_out) {
  return ReadByKey(ReadKind::kGeneric, platform::kOpGetPrevious, 0, &position, key_number, key, key_out, 0, 0, "");
}

// First and last reads report their position only when the status is OK; any failure clears
// key_out.
int16_t ReadFirst(std::string& position, int key_number, std::string& key_out) {
  return ReadByPath(platform::kOpGetFirst, position, key_number, key_out);
}

int16_t ReadLast(std::string& position, int key_number, std::string& key_out) {
  return ReadByPath(platform::kOpGetLast, position, key_number, key_out);
}

int16_t ReadDirect(const std::string& position, int key_number, std::string& key_out, int lock_bias, int program,
                   int year_flag, const std::string& archive) {
  ReadArgs a;
  // The lock bias is added to the operation as for the keyed reads, so a locking direct read also
  // runs the lock hook.
  a.op = 23 + lock_bias;
  a.key_number = key_number;
  // The key buffer starts blank, because the record is found by the position in the data buffer.
  // The store's key comes back in this buffer.
  a.key_buffer = BlankKeyBuffer(CurrentFile(), key_number);
  a.direct_position = &position;
  a.lock_bias = lock_bias;
  a.program = program;
  a.year_flag = year_flag;
  a.archive = archive;
  return ReadRecord(ReadKind::kExact, std::move(a), key_out);
}

namespace {

// Read-ahead never opens a file. With no store, a slot out of range or an empty block, nothing is
// queued. The key number goes to the store 0-based, as in Run.
void ReadAheadOf(int op, int key_number, const std::string& key_buffer, const std::string& data) {
  platform::RecordStore* store = GetRecordStore();
  const int file = CurrentFile();
  if (!store || !SlotInRange(file) || GetPosBlk(file).empty()) return;
  store->ReadAhead(static_cast<int16_t>(op), GetPosBlk(file), data, key_buffer,
                   static_cast<int16_t>(key_number - 1));
}

}  // namespace

void ReadAheadEqual(int key_number, const std::string& key, int lock_bias) {
  // The key buffer is built exactly as ReadEqual builds it, so the queued read matches the one
  // that follows.
  ReadAheadOf(platform::kOpGetEqual + lock_bias, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), "");
}

void ReadAheadLessThan(int key_number, const std::string& key) {
  ReadAheadOf(platform::kOpGetLessThan, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), "");
}

void ReadAheadDirect(const std::string& position, int key_number) {
  // The position is cut or NUL-padded to 4 characters, as ReadRecord sends it for ReadDirect.
  std::string data = position.substr(0, 4);
  data.resize(4, '\0');
  ReadAheadOf(platform::kOpGetDirect, key_number, BlankKeyBuffer(CurrentFile(), key_number), data);
}

int16_t ReadKeyEqual(int key_number, const std::string& key, std::string& key_out) {
  // Each key-only read adds platform::kOpKeyOnly to the code of the matching full read.
  return ReadKeyOnly(platform::kOpGetEqual + platform::kOpKeyOnly, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyNext(int key_number, const std::string& key, std::string& key_out) {
  return ReadKeyOnly(platform::kOpGetNext + platform::kOpKeyOnly, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyPrevious(int key_number, const std::string& key, std::string& key_out) {
  return ReadKeyOnly(platform::kOpGetPrevious + platform::kOpKeyOnly, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyGreater(int key_number, const std::string& key, std::string& key_out) {
  return ReadKeyOnly(platform::kOpGetGreater + platform::kOpKeyOnly, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyGreaterOrEqual(int key_number, const std::string& key, std::string& key_out) {
  return ReadKeyOnly(platform::kOpGetGreaterOrEqual + platform::kOpKeyOnly, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyLessThan(int key_number, const std::string& key, std::string& key_out) {
  return ReadKeyOnly(platform::kOpGetLessThan + platform::kOpKeyOnly, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyLessOrEqual(int key_number, const std::string& key, std::string& key_out) {
  return ReadKeyOnly(platform::kOpGetLessOrEqual + platform::kOpKeyOnly, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyFirst(int key_number, std::string& key_out) {
  // First and last start from an all-NUL key of the key's length: the empty caller key padded by
  // SearchKeyBuffer. ReadFirst and ReadLast use blanks instead.
  return ReadKeyOnly(platform::kOpGetFirst + platform::kOpKeyOnly, key_number, SearchKeyBuffer(CurrentFile(), key_number, ""), key_out);
}
int16_t ReadKeyLast(int key_number, std::string& key_out) {
  return ReadKeyOnly(platform::kOpGetLast + platform::kOpKeyOnly, key_number, SearchKeyBuffer(CurrentFile(), key_number, ""), key_out);
}

// ---- Writes -----------------------------------------------------------------------------------

int16_t InsertRecord(std::string& position, int key_number, std::string& key_out) {
  int file = CurrentFile();
  int16_t status = platform::kRsOk;
  std::string key, block;
  // Each attempt rebuilds the key buffer, length and image from the area, so a retry sends the
  // area as it then is.
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    key = BlankKeyBuffer(file, key_number);
    int32_t len = TableDataLength(file, true);
    BlankKeySegments(file);
    std::string data = InsertImage();
    // The store gets key number 0 whatever key_number is. Here key_number only decides which
    // segments of the returned key are upper-cased.
    status = Run(platform::kOpInsert, file, data, len, key, 0, block);
    // Only file-locked is retried, at once and without a re-read; any other status ends the loop.
    if (status != platform::kRsFileLocked) break;
  }
  if (status != platform::kRsOk) {
    ShowOperationError(file, platform::kOpInsert, status);
    key_out.clear();
    return status;
  }
  key_out = key;
  UpperKeySegments(file, key_number, key_out);
  // The new record's position is taken from the block left by the successful insert.
  position = PositionOf(block);
  return status;
}

int16_t UpdateRecord(const std::string& position, int key_number, std::string& key_out) {
  int16_t t = GetCurrentTable();
  int file = CurrentFile();
  int16_t status = platform::kRsOk;
  std::string key, block;
  // Between attempts, on conflict or file-locked, the record is re-read by position. The copy read
  // is dropped, not loaded into the area, so each retry writes the area's same content.
  for (int attempt = 0;; ++attempt) {
    key = BlankKeyBuffer(file, key_number);
    int32_t len = TableDataLength(file, true);
    BlankKeySegments(file);
    std::string data = GetValue(t);
    status = Run(platform::kOpUpdate, file, data, len, key, key_number - 1, block);
    if (!Retryable(status) || attempt >= kMaxAttempts - 1) break;
    std::string reread;
    // Variable-length tables re-read with the file's record length. Others re-read with len as the
    // failed update call left it.
    RereadByPosition(file, key_number, position, t > 0 && IsTabTxt(t) ? GetFileRecLen(file) : len, reread);
  }
  if (status != platform::kRsOk) {
    ShowOperationError(file, platform::kOpUpdate, status);
    key_out.clear();
    return status;
  }
  key_out = key;
  UpperKeySegments(file, key_number, key_out);
  return status;
}

int16_t DeleteRecord(const std::string& position, int key_number) {
  int16_t t = GetCurrentTable();
  int file = CurrentFile();
  int16_t status = platform::kRsOk;
  // Data and key go to the store empty, so the delete relies on the store's current record. On
  // conflict or file-locked that record is re-read by position and loaded into the area before the
  // next attempt.
  for (int attempt = 0;; ++attempt) {
    std::string data, key, block;
    int32_t len = 0;
    status = Run(platform::kOpDelete, file, data, len, key, key_number - 1, block);
    if (!Retryable(status) || attempt >= kMaxAttempts - 1) break;
    std::string reread;
    RereadByPosition(file, key_number, position, NRTABLEN(t), reread);
    SetValue(t, reread);
  }
  // Unlike insert and update, the final status always reaches ShowOperationError, success
  // included.
  ShowOperationError(file, platform::kOpDelete, status);
  return status;
}

int16_t HoldNumbering() {
  platform::RecordStore* store = GetRecordStore();
  // Without a store the answer is kRsStoreInactive, and nothing is shown.
  if (!store) return platform::kRsStoreInactive;
  const int file = CurrentFile();
  // The file is opened on first use as Run does it. A failure goes through ShowStoreFailure with
  // the store's SQL error text, not through ShowOperationError.
  if (SlotInRange(file) && GetPosBlk(file).empty()) OpenArchiveFile(file, 0);
  const int16_t status = store->HoldNumbering(GetPosBlk(file));
  if (status != platform::kRsOk) ShowStoreFailure("HoldNumbering", status, store->TextERRORSQL());
  return status;
}

void CommitWithNextWrite() {
  // This does nothing when there is no record store; the same holds for InsertAnsweredLater.
  if (platform::RecordStore* store = GetRecordStore()) store->CommitWithNextWrite();
}

void InsertAnsweredLater() {
  if (platform::RecordStore* store = GetRecordStore()) store->InsertAnsweredLater();
}

int16_t BeginTransaction() { return Transaction(platform::kOpBeginTransaction); }
int16_t EndTransaction() { return Transaction(platform::kOpEndTransaction); }
int16_t AbortTransaction() { return Transaction(platform::kOpAbortTransaction); }

}  // namespace qorvan
