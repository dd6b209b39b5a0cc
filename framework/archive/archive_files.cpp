// Lib_NEWIND (archive files): the record store, the position blocks and the
// archive files (see the header).
//
// Process-wide state of the module (ArchiveState): the position-block table,
// the archive number, the program drive, the record store (held through its
// component) and the text of a failed start.
#include "framework/archive/archive_files.h"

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
#include "platform/text.h"

namespace qorvan {
namespace {

// Length of a position block. GetPosBlk answers this many NULs for a file beyond the table, and
// create and open give the store a buffer of this many blanks to fill.
constexpr size_t kPosBlkSize = 128;
// The two codes handed to the store's Initialize along with the install root.
constexpr const char* kCerCode = "CER";
constexpr const char* kProcedureCode = "QVD";
// Where a workstation keeps the store component without a version check.
constexpr const char* kDirectComponentFolder = "C:\\MERA-STD\\CensoraInterop\\Vave_ZadevedEROvo_d2";
constexpr int kMaxAttempts = 4;

constexpr int kAttrCaseInsensitive = 0x20;

// The store as a component created by ProgID.
class RecordStoreComponent : public platform::Component {
 public:
  // The component owns the store it creates. InitRecordStore only borrows the raw pointer through
  // store(), so that pointer stays valid while ArchiveState::component holds this object.
  RecordStoreComponent() : store_(platform::CreateRecordStore()) {}
  platform::RecordStore* store() const { return store_.get(); }

 private:
  std::unique_ptr<platform::RecordStore> store_;
};

// The archive layer's process-wide state.
struct ArchiveState {
  std::string sys_num_arc;    // the current archive number
  std::string program_drive;  // the drive of the program folder ("C:")
  // Why the store is missing or unusable ("" when it started well); repeated
  // with every failure it causes, since the store itself no longer knows.
  std::string store_error;
  std::shared_ptr<RecordStoreComponent> component;  // holds the run's store
  // Owns a store given by SetRecordStoreForTesting; `store` then points into it instead of into
  // the component.
  std::unique_ptr<platform::RecordStore> test_store;
  platform::RecordStore* store = nullptr;           // the store in use, or null
  // Position blocks by file number: slot n at index n - 1; an empty slot is
  // a file that is not open.  The table follows the dictionary: it has a
  // slot for each file described (growing as more files are loaded), and
  // starts again empty when the dictionary does.
  std::vector<std::string> position_blocks;
  // The dictionary generation the table was last built for. PosBlk compares it on each call, so
  // blocks kept under an older dictionary are never handed out.
  int dictionary_generation = -1;
};

// Function-local static: built on first use and shared by every function of this file.
ArchiveState& State() {
  static ArchiveState state;
  return state;
}

// Every access to the table passes here, so each call first brings it in line with the dictionary.
// A new generation empties all slots, forgetting open files without a close call. Then the table
// grows to DesFileCount but is never shrunk here: 3 slots and a dictionary of 5 files give 5
// slots, the two new ones empty.
std::vector<std::string>& PosBlk() {
  ArchiveState& s = State();
  if (s.dictionary_generation != DictionaryGeneration()) {
    s.dictionary_generation = DictionaryGeneration();
    s.position_blocks.clear();
  }
  if (s.position_blocks.size() < static_cast<size_t>(DesFileCount()))
    s.position_blocks.resize(static_cast<size_t>(DesFileCount()));
  return s.position_blocks;
}

// Valid numbers are 1 to the table size. Because PosBlk may grow the table first, a file the
// dictionary has just gained is already in range.
bool SlotInRange(int file) { return file >= 1 && file <= static_cast<int>(PosBlk().size()); }


// When the direct folder exists, the component is created by ProgID alone and a failure is shown
// here at once. Otherwise the interop creation gets the current program's name and drive and the
// component's own DLL, folder and registry key.
std::shared_ptr<platform::Component> CreateStoreComponent() {
  const InteropComponentInfo& info = kRecordStoreComponent;
  std::string direct = kDirectComponentFolder;
  if (FolderExists(direct)) {
    platform::ComponentError error;
    auto object = platform::CreateComponentByProgId(info.prog_id, error);
    if (!object)
      platform::ShowMessageBox(CreationErrorText(info.prog_id, error), platform::kMbOk | platform::kMbIconError);
    return object;
  }
  const ProgramObject& program = GetCurrentProgram();
  return CreateInteropComponent(info.dll_file, info.prog_id, program.name, program.Drive, info.folder,
                                info.registry_key, false);
}

// The studio prefix of the database name.
std::string StudioPrefix() {
  // A shared database-access object whose DbUnico() is true gives its CodiceStudio. Otherwise the
  // workspace name is used, or no prefix when that is empty. A workspace W gives "W-", and
  // InitRecordStore appends "qxstudio".
  const ClsAccessoAdo* shared = GetRunAccessoAdo();
  if (shared && shared->DbUnico()) return shared->CodiceStudio() + "-";
  std::string ws = GetWorkspaceName();
  return ws.empty() ? "" : ws + "-";
}

}  // namespace

// ---- Process-wide state -------------------------------------------------------------

int CountPosBlk() { return static_cast<int>(PosBlk().size()); }

// Zero or a negative n empties the table. The next PosBlk call regrows it to DesFileCount with
// empty slots, so the table never stays smaller than the dictionary.
void ResizePosBlk(int n) { PosBlk().resize(n > 0 ? static_cast<size_t>(n) : 0); }

std::string GetPosBlk(int file) {
  if (!SlotInRange(file)) {
    ShowIndexError("POSBLK", file);
    return std::string(kPosBlkSize, '\0');
  }
  return PosBlk()[static_cast<size_t>(file - 1)];
}

// The block is stored as given; an empty block marks the file as not open.
void SetPosBlk(int file, const std::string& block) {
  if (!SlotInRange(file)) {
    ShowIndexError("POSBLK", file);
    return;
  }
  PosBlk()[static_cast<size_t>(file - 1)] = block;
}

// ---- The store ---------------------------------------------------------------------------

void InitRecordStore() {
  // Once a store is in use, whether started or set for testing, later calls do nothing. A failed
  // creation leaves store null, so the next call tries again. A failed Initialize keeps the store
  // and is not retried.
  if (State().store) return;
  CreateRunFolders();
  State().store_error.clear();
  // dynamic_pointer_cast gives null when the created object is not a RecordStoreComponent, and
  // that is handled like a failed creation.
  State().component = std::dynamic_pointer_cast<RecordStoreComponent>(CreateStoreComponent());
  if (!State().component) {
    // The creation has shown why.
    State().store_error = "Componente " + ComponentDisplayName(kRecordStoreComponent.prog_id) + " non disponibile";
    return;
  }
  // Borrowed pointer; the component keeps ownership.
  State().store = State().component->store();

  // StudioPrefix below reads the run's database-access object, so one is made first when none
  // exists.
  if (!GetRunAccessoAdo()) CreateRunAccessoAdo().SetApplication(26, 0);
  State().store->SetPartialNameDB(StudioPrefix() + "qxstudio");
  // Sends the number current at start; later changes reach the store through SetSysNumArc.
  State().store->SetSys_NumArc(State().sys_num_arc);
  State().store->SetSys_UserNumber(UserNumber());
  State().store->SetSys_ProcessId(static_cast<int32_t>(platform::ProcessId()));

  std::string root;
  // With a drive given by SetPathProgramma, that drive prefixes the program path and the root lies
  // under the archive drive's install root. Otherwise the current drive letter plus ":" is used,
  // e.g. C gives "C:" + folder, with the install folder as root.
  if (!State().program_drive.empty()) {
    State().store->SetPathProgramma(State().program_drive + ProgramFolder());
    root = ArchiveDrive() + "\\" + GetInstallRoot(ArchiveDrive());
  } else {
    State().store->SetPathProgramma(std::string(1, static_cast<char>(GetCurrentDriveCode())) + ":" + ProgramFolder());
    root = GetInstallFolder();
  }
  int16_t status = State().store->Initialize(root, kCerCode, kProcedureCode);
  // On failure the store stays set and its text is kept in store_error, so later failures can
  // repeat it.
  if (status != platform::kRsOk) {
    State().store_error = State().store->TextERRORSQL();
    ShowStoreFailure("Initialize", status, State().store_error);
  }
}

// Disposes the live store, nulls the pointer, then releases both owners. A second call finds store
// null and only resets owners that are already empty.
void DisposeRecordStore() {
  if (State().store) State().store->Dispose();
  State().store = nullptr;
  State().component.reset();
  State().test_store.reset();
}

platform::RecordStore* GetRecordStore() { return State().store; }
const std::string& RecordStoreStartError() { return State().store_error; }

// Disposes whatever store was live, including an earlier test store, before taking ownership. A
// null argument leaves no store and an empty error.
void SetRecordStoreForTesting(std::unique_ptr<platform::RecordStore> store) {
  DisposeRecordStore();
  State().store_error.clear();
  State().test_store = std::move(store);
  State().store = State().test_store.get();
}

void InstallArchiveHooks() {
  // Registers a factory that builds a RecordStoreComponent under the store's ProgID; the cast in
  // InitRecordStore needs the created object to be of that type.
  platform::RegisterComponentFactory(kRecordStoreComponent.prog_id,
                                     [] { return std::make_shared<RecordStoreComponent>(); });
  // Program start and end reach the archive layer through these.
  FrameworkHooks& hooks = Hooks();
  hooks.init_record_store = InitRecordStore;
  hooks.clear_tab_tmp = ClearTabTmp;
  hooks.dispose_record_store = DisposeRecordStore;
  // Empties every slot: the next access regrows the table with empty blocks.
  hooks.reset_position_blocks = [] { ResizePosBlk(0); };
  hooks.get_sys_num_arc = [] { return GetSysNumArc(); };
  hooks.set_sys_num_arc = SetSysNumArc;
}

// Without the hook, the number overwrites the template character by character from the first
// "xxx". "042" replaces all three x, and "7" replaces only the first. A longer number also
// overwrites what follows, up to the folder's end. A template without "xxx" is returned unchanged.
std::string ArchiveFolderOf(const std::string& archive_number) {
  if (Hooks().archive_folder) return Hooks().archive_folder(archive_number);
  std::string folder = ArchiveDrive() + ArchiveTemplate();
  std::string n = archive_number.empty() ? "001" : archive_number;
  size_t at = folder.find("xxx");
  if (at == std::string::npos) return folder;
  for (size_t i = 0; i < n.size() && at + i < folder.size(); ++i) folder[at + i] = n[i];
  return folder;
}

void SetPathProgramma(const std::string& drive) { State().program_drive = drive; }
const std::string& GetPathProgrammaDrive() { return State().program_drive; }
const std::string& GetSysNumArc() { return State().sys_num_arc; }

// An unchanged number makes no store call. With no store yet, the number reaches it later in
// InitRecordStore.
void SetSysNumArc(const std::string& archive_number) {
  if (archive_number == State().sys_num_arc) return;
  State().sys_num_arc = archive_number;
  if (State().store) State().store->SetSys_NumArc(archive_number);
}

// Does nothing when there is no store.
void ClearTabTmp(bool flag) {
  if (State().store) State().store->DeleteFromTabTmp(flag);
}

// The path is taken relative to the program drive, so it is empty-drive-relative when
// SetPathProgramma was never called.
void LoadCodCampi(const std::string& path, const std::string& name) {
  if (!State().store) return;
  if (!State().store->LoadCodCampiAlternativo(State().program_drive + path, name))
    ShowSQLError(GetCurrentTable(), "LoadCodCampiAlternativo", State().store->TextERRORSQL());
}

// ---- Files ---------------------------------------------------------------------------------

std::string GetFilePathKind(int file) { return platform::Trim(DesFileAt(file).path, platform::kBlanks); }
int GetFileOpenMode(int file) { return DesFileAt(file).open; }
int GetFileDb(int file) { return DesFileAt(file).db; }
std::string GetFileName(int file) { return platform::Trim(DesFileAt(file).name, platform::kBlanks); }
int GetFileRecLen(int file) { return DesFileAt(file).reclen; }

// The kind picks the folder. For TMP, the first "xx" of the whole path becomes the last two
// characters of the formatted user number, and unless the name starts with MULTI_ in any case, "_"
// + process id goes before the first dot, or at the end when there is none. WRKxx.DAT thus becomes
// WRK, the user digits, _pid, then .DAT. An unknown kind returns the bare name.
std::string GetPhysicalName(int file) {
  std::string kind = GetFilePathKind(file);
  std::string name = GetFileName(file);
  if (kind == "TAB") return ArchiveDrive() + ArchivesFolder() + "\\" + name;
  if (kind == "ARC") return ArchiveFolderOf(State().sys_num_arc) + "\\" + name;
  if (kind == "TMP") {
    std::string path = ArchiveFolderOf(State().sys_num_arc) + "\\" + name;
    size_t at = path.find("xx");
    if (at == std::string::npos) return path;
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
    // With a non-zero DB field, the first "xxx" of the name is replaced by the whole archive
    // number, whatever its length.
    if (GetFileDb(file) != 0) {
      size_t at = name.find("xxx");
      if (at != std::string::npos) name.replace(at, 3, State().sys_num_arc);
    }
    return ArchiveDrive() + ArchiveTemplate() + "\\" + name;
  }
  return name;
}

int16_t CreateArchiveFile(int file, bool flag) {
  // The archive folder is made before the store check, so it exists even when no store does.
  if (!ArchiveTemplate().empty()) MakePath(ArchiveFolderOf(State().sys_num_arc));
  if (!State().store) return platform::kRsStoreInactive;
  std::string block(kPosBlkSize, ' ');
  State().store->SetILIN(GetCurrentTable());
  // The block is local, so a create never fills a position slot.
  return State().store->MyBtrCall_CreateExt(static_cast<int16_t>(file), flag, block);
}

int16_t OpenArchiveFile(int file, int open_mode) {
  // A filled slot means the file is open: no store call.
  if (!GetPosBlk(file).empty()) return platform::kRsOk;
  // Create always runs before open; its status is only reported, and create-error and file-exists
  // are silent there.
  ShowOperationError(file, platform::kOpCreate, CreateArchiveFile(file, true));

  // A non-zero OPEN mode in the descriptor wins over the caller's mode.
  int mode = GetFileOpenMode(file) != 0 ? GetFileOpenMode(file) : open_mode;
  std::string block(kPosBlkSize, ' ');
  int16_t status;
  bool refused = false;
  if (mode == -4) {
    // Exclusive use: the physical file must be free; an empty one is made
    // when none exists.
    std::string physical = GetPhysicalName(file);
    platform::File probe;
    // Refused when a lock file for the physical name is held or the file cannot be opened for
    // append.
    refused = platform::IsLockFileHeld(physical) || !probe.Open(physical, platform::File::Mode::kAppend);
  }
  if (refused) {
    status = platform::kRsIncompatibleMode;
  } else if (!State().store) {
    status = platform::kRsStoreInactive;
  } else {
    State().store->SetILIN(GetCurrentTable());
    status = State().store->MyBtrCall_OpenExt(static_cast<int16_t>(file), static_cast<int16_t>(mode), block);
  }
  // A failed open stores an empty slot, so the next operation on the file tries again.
  if (status != platform::kRsOk) block.clear();
  SetPosBlk(file, block);
  ShowOperationError(file, platform::kOpOpen, status);
  return status;
}

void CloseAllFiles() {
  // The count is read on each pass, and the slot is read again through PosBlk after the close,
  // because a resize of the table would invalidate the `slot` reference.
  for (int file = 1; file <= CountPosBlk(); ++file) {
    std::string& slot = PosBlk()[static_cast<size_t>(file - 1)];
    if (slot.empty()) continue;
    std::string block = slot, data, key;
    int32_t len = 0;
    // The key is empty, so the key length sent is 0.
    const int16_t status = DispatchOperation(platform::kOpClose, block, data, len, key, static_cast<int16_t>(key.size()), 0);
    // The slot is emptied even when the close fails.
    PosBlk()[static_cast<size_t>(file - 1)].clear();
    ShowOperationError(file, platform::kOpClose, status);
  }
  // Runs after all files are closed.
  ClearTabTmp(false);
}

void CreateRunFolders() {
  const std::string& drive = ArchiveDrive();
  // Each folder lies on the archive drive.
  MakePath(drive + ProgramFolder());
  MakePath(drive + ArchivesFolder());
  if (!ArchiveTemplate().empty()) MakePath(ArchiveFolderOf(State().sys_num_arc));
  MakePath(drive + GetProgramObject(16, 0, "").CompletePath);
  for (const std::string* folder : {&LogFolder(), &WorkFolder(), &RunTempFolder(), &ConfigFolder()})
    MakePath(drive + *folder);
}

// ---- The door to the store ------------------------------------------------------

int16_t DispatchOperation(int op, std::string& block, std::string& data, int32_t& data_len,
                          std::string& key, int16_t key_len, int key_number) {
  // No store gives the inactive status (20) without a store call.
  if (!State().store) return platform::kRsStoreInactive;
  // Close goes out without setting ILIN, so it keeps the last value.
  if (op != platform::kOpClose) State().store->SetILIN(GetCurrentTable());
  return State().store->Dispatch(static_cast<int16_t>(op), block, data, data_len, key, key_len,
                           static_cast<int16_t>(key_number));
}

// Message 90016 with %3 = `status` and the error text on its own line.
void ShowStoreFailure(const std::string& operation, int status, const std::string& text) {
  // The quiet flag suppresses every report.
  if (GetQuietFlag()) return;
  std::string detail = std::to_string(status);
  if (!text.empty()) detail += "\r\n" + text;
  ShowMessage(90016, std::to_string(GetCurrentTable()), operation, detail);
}

void ShowOperationError(int /*file*/, int operation, int status) {
  if (GetQuietFlag()) return;
  switch (status) {
    // Statuses taken as normal outcomes are never shown.
    case platform::kRsOk: case platform::kRsKeyNotFound: case platform::kRsEndOfFile: case platform::kRsCreateError: case platform::kRsFileExists:
      return;
  }
  std::string text = State().store ? State().store->TextERRORSQL() : "";
  // With no store, the text of the failed start is repeated instead of the store's own text.
  if (status == platform::kRsStoreInactive && !State().store_error.empty()) text = State().store_error;
  ShowStoreFailure(std::to_string(operation), status, text);
}

}  // namespace qorvan
