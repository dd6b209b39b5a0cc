// Lib_NEWIND: archive files and keyed record operations (see the header).
//
// Process-wide state of the module (ArchiveState): the position-block table,
// the archive number, the program drive, the record store (held through its
// component) and the text of a failed start.
#include "framework/archive/lib_newind.h"

#include <vector>

#include "framework/archive/lib_newind_sql.h"
#include "framework/dictionary/lib_confind.h"
#include "framework/dictionary/lib_getvet.h"
#include "framework/records/cls_rs.h"
#include "framework/records/lib_area.h"
#include "framework/records/lib_gesbuf.h"
#include "framework/setup/lib_utiwin2_components.h"
#include "framework/sql/cls_accesso_ado.h"
#include "framework/users/lib_gestute.h"
#include "framework/util/run_context.h"
#include "framework/util/lib_qpp.h"
#include "framework/util/lib_utiwin2.h"
#include "framework/util/run_folders.h"
#include "platform/component/component.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/lockfile.h"
#include "platform/msgbox.h"
#include "platform/recordstore/record_store.h"
#include "platform/system.h"
#include "framework/util/framework_hooks.h"

namespace qorvan {
namespace {

// Length of a fresh position block handed to create, open and transaction calls; blocks that come
// back from the store keep whatever length the store gives them.
constexpr size_t kPosBlkSize = 128;
// The two codes passed with the install root to the store's Initialize.
constexpr const char* kCerCode = "CER";
constexpr const char* kProcedureCode = "QVD";
// Where a workstation keeps the store component without a version check.
constexpr const char* kDirectComponentFolder = "C:\\MERA-STD\\CensoraInterop\\Vave_ZadevedEROvo_d2";
// Bound on the store calls made by insert, update and delete: insert repeats only on status 85,
// update and delete on 80 or 85, and none makes more than four calls.
constexpr int kMaxAttempts = 4;

// Statuses this module tests (the record manager's numbering).
constexpr int16_t kStOk = 0, kStKeyNotFound = 4, kStEndOfFile = 9, kStCreateError = 25,
                  kStFileExists = 59, kStConflict = 80, kStRecordLocked = 84, kStFileLocked = 85,
                  kStIncompatibleMode = 88;
// Only reads whose bias equals this consult the lock check hook; the bias is also added to the
// operation code, so ReadEqual with bias 400 sends operation 405.
constexpr int kLockBias = 400;
// Bit of a key segment's attr that UpperKeySegments tests before upper-casing that segment of a
// returned key.
constexpr int kAttrCaseInsensitive = 0x20;

// The store as a component created by ProgID.
class RecordStoreComponent : public platform::Component {
 public:
  // The store is created with the component and owned by it, so the pointer from store() stays
  // valid as long as the component is held.
  RecordStoreComponent() : store_(platform::CreateRecordStore()) {}
  platform::RecordStore* store() const { return store_.get(); }

 private:
  std::unique_ptr<platform::RecordStore> store_;
};

// The archive layer's process-wide state.
struct ArchiveState {
  // Replaces the "xxx" of the archive template in ArchiveFolderOf and is pushed to the store by
  // SetSysNumArc and InitRecordStore.
  std::string sys_num_arc;    // the current archive number
  // When empty, InitRecordStore builds the program path from the current drive code instead.
  std::string program_drive;  // the drive of the program folder ("C:")
  // Why the store is missing or unusable ("" when it started well); repeated
  // with every failure it causes, since the store itself no longer knows.
  std::string store_error;
  // Keeping this shared pointer keeps the store that `store` points into alive.
  std::shared_ptr<RecordStoreComponent> component;  // holds the run's store
  // Owns a store handed in by SetRecordStoreForTesting; `store` then points here instead of into
  // the component.
  std::unique_ptr<platform::RecordStore> test_store;
  // Not owning; null before InitRecordStore, after a failed component creation and after
  // DisposeRecordStore, and every call into the store tests it first.
  platform::RecordStore* store = nullptr;           // the store in use, or null
  // Position blocks by file number: slot n at index n - 1; an empty slot is
  // a file that is not open.  The table follows the dictionary: it has a
  // slot for each file described (growing as more files are loaded), and
  // starts again empty when the dictionary does.
  std::vector<std::string> position_blocks;
  // The dictionary generation the table was built for; -1 before the first PosBlk call, which then
  // adopts the current generation.
  int dictionary_generation = -1;
};

// A function-local static, built on first use and shared by every caller in the process.
ArchiveState& State() {
  static ArchiveState state;
  return state;
}

// Every access to the table goes through here, so a new dictionary generation drops every block
// (each file counts as not open) before any slot is read.
std::vector<std::string>& PosBlk() {
  ArchiveState& s = State();
  if (s.dictionary_generation != DictionaryGeneration()) {
    s.dictionary_generation = DictionaryGeneration();
    s.position_blocks.clear();
  }
  // The table only grows here, adding empty slots; ResizePosBlk is the one way to shrink it, and
  // the next call here grows it back to DesFileCount.
  if (s.position_blocks.size() < static_cast<size_t>(DesFileCount()))
    s.position_blocks.resize(static_cast<size_t>(DesFileCount()));
  return s.position_blocks;
}

// Only spaces are trimmed; an empty or all-space string gives "", and "  AB " gives "AB".
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Bounded by both the string size and from + length, so a range running past the end is cut: size
// 10, from 8, length 5 touches only 8 and 9.
void NulsToBlanks(std::string& s, size_t from, size_t length) {
  for (size_t i = from; i < s.size() && i < from + length; ++i)
    if (s[i] == '\0') s[i] = ' ';
}

// ---- Dictionary lookups ---------------------------------------------------------

int CurrentFile() { return GetCurrentTable() > 0 ? NRTABIDX(GetCurrentTable()) : 0; }

// A key the dictionary does not describe has length 0, so the key buffers built from it come out
// empty.
int KeyLength(int file, int key_number) {
  int i = FindDesKeyOf(file, key_number);
  return i > 0 ? DesKeyAt(i).keylen : 0;
}

// Upper-cases in place the case-insensitive segments of key k of `file`,
// laid out one after the other from the start of the key.
void UpperKeySegments(int file, int key_number, std::string& key) {
  // `at` is the running sum of earlier segment lengths, negative lengths counting as 0: with
  // segments of 4 and 6 where only the second is case-insensitive, characters 4 to 9 are
  // upper-cased.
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
  // With key length 5, "AB" becomes "AB" and three NULs; a longer key is cut to 5.
  std::string k = key;
  k.resize(static_cast<size_t>(KeyLength(file, key_number)), '\0');
  return k;
}

// Blank buffer for reads and writes where the store fills in the key.
std::string BlankKeyBuffer(int file, int key_number) {
  return std::string(static_cast<size_t>(KeyLength(file, key_number)), ' ');
}

// Data length of reads by key and direct (`write` false) and of insert and
// update (`write` true): the table's LEN; for variable-length tables the
// file's RECLEN on reads and the area's filled length on writes.
int32_t TableDataLength(int file, bool write) {
  // With no current table the file's RECLEN is used for both reads and writes.
  int16_t t = GetCurrentTable();
  if (t <= 0) return GetFileRecLen(file);
  if (IsTabTxt(t)) return write ? GetLenBuffer(t) : GetFileRecLen(file);
  return NRTABLEN(t);
}

// ---- Calls into the store -------------------------------------------------------

int16_t DispatchOperation(int op, std::string& block, std::string& data, int32_t& data_len,
                          std::string& key, int16_t key_len, int key_number) {
  // Without a store nothing is touched; ShowOperationError then reports the start error text for
  // this status when one was recorded.
  if (!State().store) return platform::kRsStoreInactive;
  // Operation 1, which CloseAllFiles sends for each open slot, goes out without setting the
  // store's current table first.
  if (op != 1) State().store->SetILIN(GetCurrentTable());
  return State().store->Dispatch(static_cast<int16_t>(op), block, data, data_len, key, key_len,
                           static_cast<int16_t>(key_number));
}

void CallRecordStore(int op, int16_t& status, std::string& block, int32_t& data_len, std::string& key,
                     int key_number, std::string& data) {
  // The key length sent is the buffer's size, so callers size the key buffer to the key length
  // before calling.
  status = DispatchOperation(op, block, data, data_len, key, static_cast<int16_t>(key.size()), key_number);
}

// The range follows the table's size, which PosBlk grows to the dictionary's file count.
bool SlotInRange(int file) { return file >= 1 && file <= CountPosBlk(); }

// The common preparation: opens the file on first use, calls with its block
// and stores the block back whatever the status.
int16_t Run(int op, int file, std::string& data, int32_t& data_len, std::string& key, int key_number,
            std::string& block) {
  // A file is opened on its first call; for a number out of range no open is tried and GetPosBlk
  // reports the index error.
  if (SlotInRange(file) && PosBlk()[static_cast<size_t>(file - 1)].empty()) OpenArchiveFile(file, 0);
  block = GetPosBlk(file);
  int16_t status = 0;
  CallRecordStore(op, status, block, data_len, key, key_number, data);
  // The block goes back to its slot even on failure, so the store's position state carries to the
  // next call on that file.
  if (SlotInRange(file)) PosBlk()[static_cast<size_t>(file - 1)] = block;
  return status;
}

// The record position is the block's last four bytes; a block shorter than four gives four NULs.
std::string PositionOf(const std::string& block) {
  return block.size() >= 4 ? block.substr(block.size() - 4) : std::string(4, '\0');
}

int16_t CheckLock(int lock_bias, int program, int year_flag, const std::string& archive) {
  // Without bias 400 or without an installed lock_check hook the read counts as allowed.
  if (lock_bias != kLockBias || !Hooks().lock_check) return kStOk;
  return Hooks().lock_check(lock_bias, program, year_flag, archive);
}

// Message 90016 with %3 = `status` and the error text on its own line.
void ShowStoreFailure(const std::string& operation, int status, std::string text) {
  // The quiet flag suppresses every store failure message.
  if (GetQuietFlag()) return;
  std::string detail = std::to_string(status);
  if (!text.empty()) detail += "\r\n" + text;
  ShowMessage(90016, std::to_string(GetCurrentTable()), operation, detail);
}

// ---- Reads ---------------------------------------------------------------------------

enum class ReadKind {
  kExact,    // ReadEqual, ReadDirect: loaded with SetValue
  kGeneric,  // greater, less, next, previous: padded / cut to the table's length
  kPath,     // first, last: any failure clears the key
};

struct ReadArgs {
  int op;
  int key_number;
  std::string key_buffer;
  const std::string* direct_position = nullptr;  // ReadDirect
  std::string* position_out = nullptr;
  int lock_bias = 0, program = 0, year_flag = 0;
  std::string archive;
};

// Runs the read, loads the area, then decides failure by kind; on success it consults the lock
// check, and only then hands back the key with case-insensitive segments upper-cased.
int16_t ReadRecord(ReadKind kind, ReadArgs a, std::string& key_out) {
  int16_t t = GetCurrentTable();
  int file = CurrentFile();
  // Exact reads size the buffer by the table rule of TableDataLength; the others by the file's
  // RECLEN.
  int32_t len = kind == ReadKind::kExact ? TableDataLength(file, false) : GetFileRecLen(file);
  std::string data(static_cast<size_t>(len > 0 ? len : 0), '\0');
  // A direct read carries the position to read from in the first four bytes of data, NUL-padded or
  // cut to four.
  if (a.direct_position) {
    std::string position = a.direct_position->substr(0, 4);
    position.resize(4, '\0');
    if (data.size() < 4) data.resize(4, '\0');
    data.replace(0, 4, position);
  }
  std::string block;
  // Callers number keys from 1; the store from 0.
  int16_t status = Run(a.op, file, data, len, a.key_buffer, a.key_number - 1, block);
  // The store may report a shorter length; the image is cut to it and never grown.
  if (len >= 0 && static_cast<size_t>(len) < data.size()) data.resize(static_cast<size_t>(len));
  // The area receives the returned image whatever the status.
  if (kind == ReadKind::kExact) SetValue(t, data);
  else SetValueFixed(t, data, NRTABLEN(t));

  // Path reads fail on any nonzero status; the others let status 9 through, returning it with the
  // key buffer in key_out but no position and no lock check.
  bool failed = kind == ReadKind::kPath ? status != kStOk : (status != kStOk && status != kStEndOfFile);
  if (failed) {
    ShowOperationError(file, a.op, status);
    key_out.clear();
    return status;
  }
  // Generic reads record the position before the lock check, so a refused lock still moves the
  // caller's position; exact and path reads record it only after the check passes.
  if (status == kStOk && kind == ReadKind::kGeneric && a.position_out) *a.position_out = PositionOf(block);
  if (status == kStOk) {
    // The check's status as it is: 84 for a lock held elsewhere, the store's
    // "cannot store" status for a lock folder that cannot be written.
    const int16_t check = CheckLock(a.lock_bias, a.program, a.year_flag, a.archive);
    if (check != kStOk) {
      key_out.clear();
      return check;
    }
  }
  // The key as the store left it in the buffer.
  key_out = a.key_buffer;
  UpperKeySegments(file, a.key_number, key_out);
  if (status == kStOk && kind != ReadKind::kGeneric && a.position_out) *a.position_out = PositionOf(block);
  return status;
}

int16_t ReadByKey(ReadKind kind, int base_op, int lock_bias, std::string* position, int key_number,
                  const std::string& key, std::string& key_out, int program, int year_flag,
                  const std::string& archive) {
  ReadArgs a;
  // ReadGreater with bias 400 sends 8 + 400 = 408 and then runs the lock check.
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

// Path reads send no bias and make no lock check.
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
  // Nothing is sent as data and the length is 0; unlike ReadRecord, any nonzero status, 9
  // included, is a failure.
  int file = CurrentFile();
  std::string data, block;
  int32_t len = 0;
  int16_t status = Run(op, file, data, len, key_buffer, key_number - 1, block);
  if (status != kStOk) {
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
  // Without a current table there is no area to change.
  if (t <= 0) return;
  for (const DesSeg& s : FileSegmentsOf(file)) {
    // Only text segments with a positive position and length are examined.
    if (s.type != 0 || s.pos <= 0 || s.len <= 0) continue;
    std::string part = GetValueMid(t, s.pos, s.len);
    // Segments without a NUL are left alone, so the area is written only where something changes.
    if (part.find('\0') == std::string::npos) continue;
    NulsToBlanks(part, 0, part.size());
    SetValueMid(t, s.pos, s.len, part);
  }
}

// The record written by an insert: the area's image with NULs turned into
// blanks in its text-typed fields (the area keeps its own image).
std::string InsertImage() {
  int16_t t = GetCurrentTable();
  std::string data = GetValue(t);
  ClsRs* area = t > 0 ? GetArea(t) : nullptr;
  int fields = area ? area->Numcampi() : 0;
  for (int d = 1; d <= fields; ++d) {
    // Loads descriptor d into the current descriptor that the next line reads; the two must stay
    // in this order.
    GetFieldDescriptor(d);
    const FieldDescriptor& f = CurrentFieldDescriptor();
    switch (NormFieldType(f.type)) {
      // These field types get NULs turned into blanks; the second group is left as is; any other
      // type shows message 90055 and the loop goes on with that field unchanged.
      case 1: case 2: case 4: case 10: case 11:
        NulsToBlanks(data, static_cast<size_t>(f.position / 2), static_cast<size_t>(f.length > 0 ? f.length : 0));
        break;
      case 6: case 7: case 8: case 9: case 12: case 28: case 49:
        break;
      default:
        ShowMessage(90055);
    }
  }
  return data;
}

// Statuses after which update and delete re-read by position and try again.
bool Retryable(int16_t status) { return status == kStConflict || status == kStFileLocked; }

// Re-reads the record at `position` to re-establish the store's current
// record; the image read comes back in `data`.
void RereadByPosition(int file, int key_number, const std::string& position, int32_t len, std::string& data) {
  // At least four bytes, so the position fits; it is NUL-padded or cut to four.
  data.assign(static_cast<size_t>(len > 4 ? len : 4), '\0');
  data.replace(0, 4, (position + std::string(4, '\0')).substr(0, 4));
  std::string key = BlankKeyBuffer(file, key_number), block;
  // Operation 23 without a bias, as ReadDirect sends; its status is ignored, and the next write
  // attempt decides.
  Run(23, file, data, len, key, key_number - 1, block);
  if (len >= 0 && static_cast<size_t>(len) < data.size()) data.resize(static_cast<size_t>(len));
}

int16_t Transaction(int op) {
  // A fresh blank block and key number 0 instead of any file's block.
  std::string block(kPosBlkSize, ' '), data, key;
  int32_t len = 0;
  int16_t status = 0;
  CallRecordStore(op, status, block, len, key, 0, data);
  // The current file is passed for the message, though ShowOperationError does not use it.
  ShowOperationError(CurrentFile(), op, status);
  return status;
}

// With the direct folder present the component is made by ProgID, a message box shows the error
// number and text on failure, and null is returned; otherwise it goes through the interop creation
// with the current program's name and drive.
std::shared_ptr<platform::Component> CreateStoreComponent() {
  const InteropComponentInfo& info = kRecordStoreComponent;
  std::string direct = kDirectComponentFolder;
  if (FolderExists(direct)) {
    platform::ComponentError error;
    auto object = platform::CreateComponentByProgId(info.prog_id, error);
    if (!object)
      platform::ShowMessageBox(std::string("Errore in creazione ") + info.prog_id + "\r\n" +
                                   std::to_string(error.number) + " " + error.description,
                               platform::kMbOk | platform::kMbIconError);
    return object;
  }
  const ProgramObject& program = GetCurrentProgram();
  return CreateInteropComponent(info.dll_file, info.prog_id, program.name, program.Drive, info.folder,
                                info.registry_key, false);
}

// The studio prefix of the database name.
std::string StudioPrefix() {
  // A shared single database gives the studio code and "-"; otherwise the workspace name and "-",
  // or "" when there is no workspace.
  const ClsAccessoAdo* shared = GetRunAccessoAdo();
  if (shared && shared->DbUnico()) return shared->CodiceStudio() + "-";
  std::string ws = GetWorkspaceName();
  return ws.empty() ? "" : ws + "-";
}

}  // namespace

// ---- Process-wide state -------------------------------------------------------------


int CountPosBlk() { return static_cast<int>(PosBlk().size()); }

// Negative counts give 0; since PosBlk grows back to DesFileCount with empty slots, resizing to 0
// marks every file as not open.
void ResizePosBlk(int n) { PosBlk().resize(n > 0 ? static_cast<size_t>(n) : 0); }

// Out of range: the index error, then 128 NULs instead of an empty block.
std::string GetPosBlk(int file) {
  if (!SlotInRange(file)) {
    ShowIndexError("POSBLK", file);
    return std::string(kPosBlkSize, '\0');
  }
  return PosBlk()[static_cast<size_t>(file - 1)];
}

// Out of range: the index error and no change.
void SetPosBlk(int file, const std::string& block) {
  if (!SlotInRange(file)) {
    ShowIndexError("POSBLK", file);
    return;
  }
  PosBlk()[static_cast<size_t>(file - 1)] = block;
}

// ---- The store ---------------------------------------------------------------------------

void InitRecordStore() {
  // A store already in use makes this do nothing; after DisposeRecordStore it can start again.
  if (State().store) return;
  // The run folders are made before the component, so they exist even when the store cannot start.
  CreateRunFolders();
  State().store_error.clear();
  // A null component or one of another type leaves `component` null, and the start error records
  // the ProgID.
  State().component = std::dynamic_pointer_cast<RecordStoreComponent>(CreateStoreComponent());
  if (!State().component) {
    // The creation has shown why.
    State().store_error = std::string("Componente ") + kRecordStoreComponent.prog_id + " non disponibile";
    return;
  }
  State().store = State().component->store();

  // The shared access object is created only when none exists, because StudioPrefix reads it next.
  if (!GetRunAccessoAdo()) CreateRunAccessoAdo().SetApplication(26, 0);
  // The database name is the studio prefix followed by "qxstudio".
  State().store->SetPartialNameDB(StudioPrefix() + "qxstudio");
  State().store->SetSys_NumArc(State().sys_num_arc);
  State().store->SetSys_UserNumber(UserNumber());
  State().store->SetSys_ProcessId(static_cast<int32_t>(platform::ProcessId()));

  std::string root;
  // With a program drive set, the program path and the install root come from the drive settings;
  // otherwise the program path uses the current drive's letter and the root is the install folder.
  if (!State().program_drive.empty()) {
    State().store->SetPathProgramma(State().program_drive + ProgramFolder());
    root = ArchiveDrive() + "\\" + GetInstallRoot(ArchiveDrive());
  } else {
    State().store->SetPathProgramma(std::string(1, static_cast<char>(GetCurrentDriveCode())) + ":" + ProgramFolder());
    root = GetInstallFolder();
  }
  // On failure the store stays in use; the error text is kept for RecordStoreStartError and shown
  // once here.
  int16_t status = State().store->Initialize(root, kCerCode, kProcedureCode);
  if (status != kStOk) {
    State().store_error = State().store->TextERRORSQL();
    ShowStoreFailure("Initialize", status, State().store_error);
  }
}

// Dispose runs on the store in use before its owners are released, whichever of the two owns it.
void DisposeRecordStore() {
  if (State().store) State().store->Dispose();
  State().store = nullptr;
  State().component.reset();
  State().test_store.reset();
}

platform::RecordStore* GetRecordStore() { return State().store; }
const std::string& RecordStoreStartError() { return State().store_error; }

// Any running store is disposed first, so the component is released and the test store becomes the
// only one in use.
void SetRecordStoreForTesting(std::unique_ptr<platform::RecordStore> store) {
  DisposeRecordStore();
  State().store_error.clear();
  State().test_store = std::move(store);
  State().store = State().test_store.get();
}

void InstallArchiveHooks() {
  // With this factory, creation by ProgID yields a RecordStoreComponent, which the cast in
  // InitRecordStore expects.
  platform::RegisterComponentFactory(kRecordStoreComponent.prog_id,
                                     [] { return std::make_shared<RecordStoreComponent>(); });
  // Program start and end reach the archive layer through these.
  FrameworkHooks& hooks = Hooks();
  hooks.init_record_store = InitRecordStore;
  hooks.clear_tab_tmp = ClearTabTmp;
  hooks.dispose_record_store = DisposeRecordStore;
  // Emptying the table makes every file count as not open; PosBlk refills it with empty slots on
  // next use.
  hooks.reset_position_blocks = [] { ResizePosBlk(0); };
  hooks.get_sys_num_arc = [] { return GetSysNumArc(); };
  hooks.set_sys_num_arc = SetSysNumArc;
}


// An installed archive_folder hook decides alone; otherwise the template's first "xxx" is
// overwritten character by character, so "\ARC\xxx" with "005" gives "\ARC\005"; an empty number
// counts as "001", and a template without "xxx" is returned unchanged.
std::string ArchiveFolderOf(const std::string& archive_number) {
  if (Hooks().archive_folder) return Hooks().archive_folder(archive_number);
  std::string folder = ArchiveDrive() + ArchiveTemplate();
  std::string n = archive_number.empty() ? "001" : archive_number;
  size_t at = folder.find("xxx");
  if (at == std::string::npos) return folder;
  // Stops at the folder's end, so a number running past it is cut.
  for (size_t i = 0; i < n.size() && at + i < folder.size(); ++i) folder[at + i] = n[i];
  return folder;
}

void SetPathProgramma(const std::string& drive) { State().program_drive = drive; }
const std::string& GetPathProgrammaDrive() { return State().program_drive; }
const std::string& GetSysNumArc() { return State().sys_num_arc; }

void SetSysNumArc(const std::string& archive_number) {
  // An unchanged number does nothing; a missing store gets the number later from InitRecordStore.
  if (archive_number == State().sys_num_arc) return;
  State().sys_num_arc = archive_number;
  if (State().store) State().store->SetSys_NumArc(archive_number);
}

void ClearTabTmp(bool flag) {
  // Does nothing without a store.
  if (State().store) State().store->DeleteFromTabTmp(flag);
}

void LoadCodCampi(const std::string& path, const std::string& name) {
  if (!State().store) return;
  // The given path is taken relative to the program drive.
  if (!State().store->LoadCodCampiAlternativo(State().program_drive + path, name))
    ShowSQLError(GetCurrentTable(), "LoadCodCampiAlternativo", State().store->TextERRORSQL());
}

// ---- Files ---------------------------------------------------------------------------------

std::string GetFilePathKind(int file) { return Trim(DesFileAt(file).path); }
int GetFileOpenMode(int file) { return DesFileAt(file).open; }
int GetFileDb(int file) { return DesFileAt(file).db; }
std::string GetFileName(int file) { return Trim(DesFileAt(file).name); }
int GetFileRecLen(int file) { return DesFileAt(file).reclen; }

// The dictionary's path kind picks the folder: tables, the current archive, temporaries, the
// program object 16 folder or the template; an unknown kind gives the bare name.
std::string GetPhysicalName(int file) {
  std::string kind = GetFilePathKind(file);
  std::string name = GetFileName(file);
  if (kind == "TAB") return ArchiveDrive() + ArchivesFolder() + "\\" + name;
  if (kind == "ARC") return ArchiveFolderOf(State().sys_num_arc) + "\\" + name;
  // Temporaries: the first "xx" becomes the user number's last two digits and, unless the name
  // starts with "MULTI_" in any case, "_" and the process id go before the first dot of the path;
  // with user 7, process 1234 and a folder holding neither "xx" nor a dot, "TMPxx.DAT" becomes
  // "TMP07_1234.DAT".
  if (kind == "TMP") {
    std::string path = ArchiveFolderOf(State().sys_num_arc) + "\\" + name;
    size_t at = path.find("xx");
    if (at == std::string::npos) return path;
    // Padded to at least two digits, then cut to the last two.
    std::string user = FormatDigits(UserNumber(), 2);
    path.replace(at, 2, user.substr(user.size() - 2));
    if (platform::Upper(name).rfind("MULTI_", 0) != 0) {
      size_t dot = path.find('.');
      std::string pid = "_" + std::to_string(platform::ProcessId());
      if (dot == std::string::npos) path += pid;
      else path.insert(dot, pid);
    }
    return path;
  }
  if (kind == "DB_") return ArchiveDrive() + GetProgramObject(16, 0, "").CompletePath + "\\" + name;
  if (kind == "OLD") {
    // Only with a nonzero db flag does the name's "xxx" get the archive number; the template part
    // of the path keeps its own text.
    if (GetFileDb(file) != 0) {
      size_t at = name.find("xxx");
      if (at != std::string::npos) name.replace(at, 3, State().sys_num_arc);
    }
    return ArchiveDrive() + ArchiveTemplate() + "\\" + name;
  }
  return name;
}

int16_t CreateArchiveFile(int file, bool flag) {
  // The archive folder is made before the store is checked, so it exists even without a store.
  if (!ArchiveTemplate().empty()) MakePath(ArchiveFolderOf(State().sys_num_arc));
  if (!State().store) return platform::kRsStoreInactive;
  std::string block(kPosBlkSize, ' ');
  State().store->SetILIN(GetCurrentTable());
  return State().store->MyBtrCall_CreateExt(static_cast<int16_t>(file), flag, block);
}

// A nonempty block means the file is open, so the call returns 0 at once; otherwise it creates the
// file, opens it with the chosen mode and stores the block, empty on failure.
int16_t OpenArchiveFile(int file, int open_mode) {
  if (!GetPosBlk(file).empty()) return kStOk;
  // A create on an existing file gives status 59, which ShowOperationError keeps silent.
  ShowOperationError(file, 14, CreateArchiveFile(file, true));

  // The dictionary's open mode wins over the argument whenever it is nonzero.
  int mode = GetFileOpenMode(file) != 0 ? GetFileOpenMode(file) : open_mode;
  std::string block(kPosBlkSize, ' ');
  int16_t status;
  bool refused = false;
  // Mode -4 is refused with 88 without calling the store when the lock file is held or the file
  // cannot be opened for append; the append open makes an empty file when none exists.
  if (mode == -4) {
    // Exclusive use: the physical file must be free; an empty one is made
    // when none exists.
    std::string physical = GetPhysicalName(file);
    platform::File probe;
    refused = platform::IsLockFileHeld(physical) || !probe.Open(physical, platform::File::Mode::kAppend);
  }
  if (refused) {
    status = kStIncompatibleMode;
  } else if (!State().store) {
    status = platform::kRsStoreInactive;
  } else {
    State().store->SetILIN(GetCurrentTable());
    status = State().store->MyBtrCall_OpenExt(static_cast<int16_t>(file), static_cast<int16_t>(mode), block);
  }
  // A failed open leaves the slot empty, so the next Run on this file tries to open it again.
  if (status != kStOk) block.clear();
  SetPosBlk(file, block);
  ShowOperationError(file, 0, status);
  return status;
}

// Sends operation 1 with each open file's block, empties the slot whatever the status, then clears
// the temporary table rows.
void CloseAllFiles() {
  for (int file = 1; file <= CountPosBlk(); ++file) {
    std::string& slot = PosBlk()[static_cast<size_t>(file - 1)];
    if (slot.empty()) continue;
    std::string block = slot, data, key;
    int32_t len = 0;
    int16_t status = 0;
    CallRecordStore(1, status, block, len, key, 0, data);
    PosBlk()[static_cast<size_t>(file - 1)].clear();
    ShowOperationError(file, 1, status);
  }
  ClearTabTmp(false);
}

void CreateRunFolders() {
  const std::string& drive = ArchiveDrive();
  // Each folder is made under the archive drive; the archive folder only when a template is set.
  MakePath(drive + ProgramFolder());
  MakePath(drive + ArchivesFolder());
  if (!ArchiveTemplate().empty()) MakePath(ArchiveFolderOf(State().sys_num_arc));
  MakePath(drive + GetProgramObject(16, 0, "").CompletePath);
  for (const std::string* folder : {&LogFolder(), &WorkFolder(), &RunTempFolder(), &ConfigFolder()})
    MakePath(drive + *folder);
}

// ---- Reads ------------------------------------------------------------------------------------

int16_t ReadEqual(std::string& position, int key_number, const std::string& key, std::string& key_out,
                  int lock_bias, int program, int year_flag, const std::string& archive) {
  // An exact read by key: operation 5 plus the bias.
  return ReadByKey(ReadKind::kExact, 5, lock_bias, &position, key_number, key, key_out, program, year_flag,
                   archive);
}

int16_t ReadGreater(std::string& position, int key_number, const std::string& key, std::string& key_out,
                    int lock_bias, int program, int year_flag, const std::string& archive) {
  return ReadByKey(ReadKind::kGeneric, 8, lock_bias, &position, key_number, key, key_out, program, year_flag,
                   archive);
}

int16_t ReadGreaterOrEqual(std::string& position, int key_number, const std::string& key, std::string& key_out,
                           int lock_bias, int program, int year_flag, const std::string& archive) {
  return ReadByKey(ReadKind::kGeneric, 9, lock_bias, &position, key_number, key, key_out, program, year_flag,
                   archive);
}

int16_t ReadLessThan(std::string& position, int key_number, const std::string& key, std::string& key_out,
                     int lock_bias, int program, int year_flag, const std::string& archive) {
  return ReadByKey(ReadKind::kGeneric, 10, lock_bias, &position, key_number, key, key_out, program, year_flag,
                   archive);
}

int16_t ReadLessOrEqual(std::string& position, int key_number, const std::string& key, std::string& key_out,
                        int lock_bias, int program, int year_flag, const std::string& archive) {
  return ReadByKey(ReadKind::kGeneric, 11, lock_bias, &position, key_number, key, key_out, program, year_flag,
                   archive);
}

int16_t ReadNext(std::string& position, int key_number, const std::string& key, std::string& key_out,
                 int lock_bias, int program, int year_flag, const std::string& archive) {
  return ReadByKey(ReadKind::kGeneric, 6, lock_bias, &position, key_number, key, key_out, program, year_flag,
                   archive);
}

// No bias is sent and no lock check is made.
int16_t ReadPrevious(std::string& position, int key_number, const std::string& key, std::string& key_out) {
  return ReadByKey(ReadKind::kGeneric, 7, 0, &position, key_number, key, key_out, 0, 0, "");
}

// Path reads start from a blank key and return the store's first or last key of key_number.
int16_t ReadFirst(std::string& position, int key_number, std::string& key_out) {
  return ReadByPath(12, position, key_number, key_out);
}

int16_t ReadLast(std::string& position, int key_number, std::string& key_out) {
  return ReadByPath(13, position, key_number, key_out);
}

int16_t ReadDirect(const std::string& position, int key_number, std::string& key_out, int lock_bias, int program,
                   int year_flag, const std::string& archive) {
  ReadArgs a;
  // The position travels in the data's first four bytes, not in the key.
  a.op = 23 + lock_bias;
  a.key_number = key_number;
  a.key_buffer = BlankKeyBuffer(CurrentFile(), key_number);
  a.direct_position = &position;
  a.lock_bias = lock_bias;
  a.program = program;
  a.year_flag = year_flag;
  a.archive = archive;
  return ReadRecord(ReadKind::kExact, std::move(a), key_out);
}

int16_t ReadKeyEqual(int key_number, const std::string& key, std::string& key_out) {
  // Key-only reads send operations 55 to 63 with no bias and leave the area untouched.
  return ReadKeyOnly(55, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyNext(int key_number, const std::string& key, std::string& key_out) {
  return ReadKeyOnly(56, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyPrevious(int key_number, const std::string& key, std::string& key_out) {
  return ReadKeyOnly(57, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyGreater(int key_number, const std::string& key, std::string& key_out) {
  return ReadKeyOnly(58, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyGreaterOrEqual(int key_number, const std::string& key, std::string& key_out) {
  return ReadKeyOnly(59, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyLessThan(int key_number, const std::string& key, std::string& key_out) {
  return ReadKeyOnly(60, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyLessOrEqual(int key_number, const std::string& key, std::string& key_out) {
  return ReadKeyOnly(61, key_number, SearchKeyBuffer(CurrentFile(), key_number, key), key_out);
}
int16_t ReadKeyFirst(int key_number, std::string& key_out) {
  // An empty key gives a buffer of NULs the length of the key.
  return ReadKeyOnly(62, key_number, SearchKeyBuffer(CurrentFile(), key_number, ""), key_out);
}
int16_t ReadKeyLast(int key_number, std::string& key_out) {
  return ReadKeyOnly(63, key_number, SearchKeyBuffer(CurrentFile(), key_number, ""), key_out);
}

// ---- Writes -----------------------------------------------------------------------------------

int16_t InsertRecord(std::string& position, int key_number, std::string& key_out) {
  // Builds the image from the area, sends it with a blank key and returns the key the store fills
  // in and the position taken from the block.
  int file = CurrentFile();
  int16_t status = kStOk;
  std::string key, block;
  // Repeated only while the status is 85, at most four times; each attempt rebuilds the length,
  // blanks the area's key segments and takes a new image.
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    key = BlankKeyBuffer(file, key_number);
    int32_t len = TableDataLength(file, true);
    BlankKeySegments(file);
    std::string data = InsertImage();
    status = Run(2, file, data, len, key, 0, block);
    if (status != kStFileLocked) break;
  }
  if (status != kStOk) {
    ShowOperationError(file, 2, status);
    key_out.clear();
    return status;
  }
  key_out = key;
  UpperKeySegments(file, key_number, key_out);
  // The new record's position is the last four bytes of the returned block.
  position = PositionOf(block);
  return status;
}

int16_t UpdateRecord(const std::string& position, int key_number, std::string& key_out) {
  int16_t t = GetCurrentTable();
  int file = CurrentFile();
  int16_t status = kStOk;
  std::string key, block;
  // Writes the area's image; on 80 or 85 it re-reads the record by position and tries again,
  // stopping after the fourth call.
  for (int attempt = 0;; ++attempt) {
    key = BlankKeyBuffer(file, key_number);
    int32_t len = TableDataLength(file, true);
    BlankKeySegments(file);
    std::string data = GetValue(t);
    status = Run(3, file, data, len, key, key_number - 1, block);
    if (!Retryable(status) || attempt >= kMaxAttempts - 1) break;
    std::string reread;
    // The re-read image is discarded, so the next attempt writes the caller's values;
    // variable-length tables re-read with the file's RECLEN.
    RereadByPosition(file, key_number, position, t > 0 && IsTabTxt(t) ? GetFileRecLen(file) : len, reread);
  }
  if (status != kStOk) {
    ShowOperationError(file, 3, status);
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
  int16_t status = kStOk;
  // Unlike update, the image re-read after 80 or 85 replaces the area before the next attempt.
  for (int attempt = 0;; ++attempt) {
    std::string data, key, block;
    int32_t len = 0;
    status = Run(4, file, data, len, key, key_number - 1, block);
    if (!Retryable(status) || attempt >= kMaxAttempts - 1) break;
    std::string reread;
    RereadByPosition(file, key_number, position, NRTABLEN(t), reread);
    SetValue(t, reread);
  }
  // Shown whatever the status; statuses 0, 4, 9, 25 and 59 stay silent.
  ShowOperationError(file, 4, status);
  return status;
}

// Opens the current file when its slot is empty, then passes its block to the store's
// HoldNumbering.
int16_t HoldNumbering() {
  if (!State().store) return platform::kRsStoreInactive;
  const int file = CurrentFile();
  if (SlotInRange(file) && PosBlk()[static_cast<size_t>(file - 1)].empty()) OpenArchiveFile(file, 0);
  const int16_t status = State().store->HoldNumbering(GetPosBlk(file));
  if (status != kStOk) ShowStoreFailure("HoldNumbering", status, State().store->TextERRORSQL());
  return status;
}

// Each goes through Transaction with its own operation and no file's block.
int16_t BeginTransaction() { return Transaction(19); }
int16_t EndTransaction() { return Transaction(20); }
int16_t AbortTransaction() { return Transaction(21); }

// Statuses 0, 4, 9, 25 and 59 are never shown; the others come with the store's SQL error text.
void ShowOperationError(int /*file*/, int operation, int status) {
  if (GetQuietFlag()) return;
  switch (status) {
    case kStOk: case kStKeyNotFound: case kStEndOfFile: case kStCreateError: case kStFileExists:
      return;
  }
  std::string text = State().store ? State().store->TextERRORSQL() : "";
  // With the store inactive, the text recorded when the start failed replaces the empty store
  // text.
  if (status == platform::kRsStoreInactive && !State().store_error.empty()) text = State().store_error;
  ShowStoreFailure(std::to_string(operation), status, text);
}

}  // namespace qorvan
