// The import driver and the field rules shared by the transfer modules.
#include "app/import_driver.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "app/cover_transfer.h"
#include "app/progress_window.h"
#include "app/run_areas.h"
#include "app/table_numbers.h"
#include "app/input_files.h"
#include "app/payee_transfer.h"
#include "app/monthly_transfer.h"
#include "app/transfer_report.h"
#include "app/run_summary.h"
#include "app/run_journal.h"
#include "app/store_statistics.h"
#include "app/operator_hints.h"
#include "framework/archive/record_locks.h"
#include "framework/archive/keyed_operations.h"
#include "framework/archive/table_writes.h"
#include "framework/archive/buffer_loading.h"
#include "framework/dictionary/descriptors.h"
#include "framework/dictionary/field_vectors.h"
#include "framework/records/form_state.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "framework/setup/table_copy.h"
#include "framework/sql/database_access.h"
#include "framework/users/user_management.h"
#include "framework/util/run_context.h"
#include "framework/util/leading_number.h"
#include "framework/util/number_formats.h"
#include "framework/util/work_files.h"
#include "framework/util/numbered_messages.h"
#include "platform/sysroot.h"
#include "framework/util/system_utilities.h"
#include "framework/setup/report_output.h"
#include "framework/util/run_folders.h"
#include "platform/recordstore/record_store.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/text.h"

namespace qorvan {
namespace {

// ---- Constants of the run -------------------------------------------------------

constexpr int kProgramNumber = 46;  // "CER" + "2023" in user management
constexpr int kYearFlag = 1;
constexpr const char* kProgressCaption = "Trasf. Dati da Contabilita' a Mensilizzazione";
constexpr const char* kTemporaryUserText = "VESPRIN";
// New payee and declaration numbers are taken under the table's numbering
// hold, so workstations of this program never take the same one; a record
// that meets a number taken all the same (another program of the suite
// writing the archive) is numbered again, at most this many times in all.
constexpr int kNumberingAttempts = 100;

// Statuses of the record store the driver tells apart.
constexpr int16_t kLockPlaceholderInserted = 4;
// Statuses of a store that cannot write at all (full disk, read-only
// database, lost server): every later record would fail the same way.

// The four inputs in their order of transfer.
enum class InputKind { kCuAna, kPercAna, kCuMen1, kCuMen2 };
struct InputLayout {
  InputKind kind;
  const char* file_name;
  int16_t table;
  const char* label;
};
constexpr std::array<InputLayout, 4> kInputs = {{{InputKind::kCuAna, "CU-ANA", kCuAnaLayout, "A "},
                                                 {InputKind::kPercAna, "PERC-ANA", kPercAnaLayout, "P "},
                                                 {InputKind::kCuMen1, "CU-MEN1", kCuMen1Layout, "M1"},
                                                 {InputKind::kCuMen2, "CU-MEN2", kCuMen2Layout, "M2"}}};

// The tables a transfer writes (or deletes from with their children).  Their
// files are opened before the first record: a file's first opening may create
// or adjust its table, and on a shared server that holds the schema lock to the
// end of the transaction it happens in; inside a record's transaction the lock
// would meet other workstations' record locks the other way round, a deadlock
// the server breaks by failing one of the records.
constexpr std::array<int16_t, 6> kTransferTables = {kDeclarationTable, kPayeeTable, kDeclarationStatusTable,
                                                   kSectionTable,     kRowTable,   kMemoTable};

// ---- Run state -------------------------------------------------------------------------

struct RunState {
  std::vector<std::string> fields;  // the six command-line fields
  std::string import_drive;         // one letter
  std::string import_dir;           // begins and ends with "\"
  std::string automatic = "0";      // "1" when a user number was given
  std::string extra_fields;         // what follows the sixth field, "" when nothing
  bool folder_unusable = false;     // the import folder cannot be read: nothing to import
  std::string procedure_code;
  std::array<int64_t, 4> record_length{};
  int input_status = kInputOk;
  platform::File report;
  int16_t stop_status = 0;  // the write failure that stopped the transfer, or 0
  int records_failed = 0;   // records refused for an archive or store error
  int64_t transferred_in_file = 0;  // code-1 lines of the file being read
  const std::string* next_record = nullptr;  // the input record after the current one, null at the end
  std::string program_drive;  // drive letter of command-line field 1 and ":"
  std::string report_path;    // the transfer report, once opened
};

RunState& Run() {
  static RunState state;
  return state;
}

std::string& ProgramDrive() { return Run().program_drive; }
std::string& ReportPath() { return Run().report_path; }

bool Automatic() { return Run().automatic == "1"; }


std::string DriveOf(const std::string& field) { return field.substr(0, 1) + ":"; }

// ---- Command line and folders ------------------------------------------------------

void TakeCommandLine() {
  RunState& run = Run();
  int count = 0;
  // A seventh field means a blank inside one of the six (C:\MY EXP): the
  // fields after it would be read shifted.
  run.fields = SplitCommandLine(count, 7, "");
  run.extra_fields = run.fields.size() > 6 ? run.fields[6] : "";
  run.fields.resize(6);

  ProgramDrive() = DriveOf(run.fields[0]);
  SetPathProgramma(ProgramDrive());
  SetArchiveDrive(DriveOf(run.fields[1]));

  const std::string& folder = run.fields[2];
  run.import_drive = folder.substr(0, 1);
  const size_t slash = folder.find('\\');
  run.import_dir = slash == std::string::npos ? "" : folder.substr(slash);
  if (run.import_dir.empty()) run.import_dir = "\\";
  if (run.import_dir.back() != '\\') run.import_dir += '\\';

  SetUserNumber(LeadingInt16(run.fields[5]));
  run.automatic = UserNumber() != 0 ? "1" : "0";
}

// The command line and the import folder, before anything is started: a
// run that could import nothing says why (with the Windows and the host
// path) instead of ending as if it had imported.  kRunCompleted when both
// are usable; a blank folder field is left to the fields' own check.
int CheckImportFolder() {
  RunState& run = Run();
  if (!run.extra_fields.empty()) {
    // The fields after the blank are shifted: the user number is not the one
    // meant, so the run stops before a login or a report under the wrong user.
    platform::ShowMessageBox("La riga di comando ha pi\xF9 di sei campi (\"" + run.extra_fields +
                                 "\" dopo il sesto): un campo contiene uno spazio? La cartella di "
                                 "importazione non pu\xF2 contenere spazi. Nessun dato da importare.",
                             platform::kMbOk | platform::kMbIconError);
    return kRunNothingToImport;
  }
  if (platform::Trim(run.fields[2], platform::kBlanks).empty()) return kRunCompleted;
  const std::string problem = ImportFolderProblem(run.import_drive, run.import_dir);
  if (problem.empty()) return kRunCompleted;
  const std::string folder = run.import_drive + ":" + run.import_dir;
  platform::ShowMessageBox("Cartella di importazione " + folder + " (" + platform::HostPath(folder) + "): " +
                               problem + ". Nessun dato da importare.",
                           platform::kMbOk | platform::kMbIconError);
  // The run goes on to its header-only report, reading nothing from the folder.
  run.folder_unusable = true;
  return kRunCompleted;
}

// The working archive: the number field 4 begins with, as three digits, when
// it is 1 to 999 (7 gives 007, 12 and 12abc give 012); otherwise "001".  The
// number, not the text as written: "12abc" would otherwise name a folder
// "abc" that no other tool of the suite opens.
std::string ArchiveNumberOf(const std::string& field) {
  const double value = std::trunc(LeadingNumber(field));
  if (value > 0 && value <= 999) return FormatDigits(static_cast<int64_t>(value), 3);
  return "001";
}

// ---- One input record, all or nothing --------------------------------------------------

// Begins the store transaction of one input record; its status (0 = begun).
int16_t BeginRecord() { return BeginTransaction(); }

// Commits the record's changes when `status` is 0, rolls them back
// otherwise; the record's final status (a failed commit counts as a failed write).
int16_t FinishRecord(int16_t status) {
  if (status != platform::kRsOk) {
    AbortTransaction();
    return status;
  }
  const int16_t committed = EndTransaction();
  if (committed != platform::kRsOk) AbortTransaction();
  return committed;
}

bool StoreCannotWrite(int16_t status) { return status == platform::kRsDiskFull || status == platform::kRsStoreInactive; }

// The line of a record that could not be written; a failure of the store
// itself stops the transfer after this record.
void ReportFailure(const char* label, const std::string& key, int16_t status) {
  WriteReportFailureLine(Run().report, label, key, status);
  SummaryNotTransferred("Errore scrittura archivio (stato " + std::to_string(status) + ")");
  ++Run().records_failed;
  if (StoreCannotWrite(status)) Run().stop_status = status;
}

void Report(double number, int code, const char* label, const std::string& key) {
  std::string column = key;
  WriteReportLine(Run().report, number, code, label, column);
  if (code == kReportTransferred) ++Run().transferred_in_file;
  if (code == kReportTransferred) SummaryTransferred();
  else SummaryNotTransferred(ReportReasonText(code));
}

// A first read of a record that the store could not answer at all (the
// database is gone or cannot work) is the store's failure, not a record
// missing: the record is rolled back, its line says so and the transfer
// stops.  False for any other status, which the caller handles itself.
bool StoreFailedOnRead(int16_t status, const char* label, const std::string& key) {
  if (!StoreCannotWrite(status)) return false;
  FinishRecord(status);
  ReportFailure(label, key, status);
  return true;
}

// The line of a record whose declaration could not be locked: held by
// another user, or a lock that could not be written at all.
void ReportLockRefused(double number, const char* label, const std::string& key, int16_t lock) {
  if (StoreCannotWrite(lock))
    ReportFailure(label, key, lock);
  else
    Report(number, kReportLockedByOther, label, key);
}

// The line of a record that was meant to be transferred: code 1 after a
// successful write, otherwise the failure with the store's status.
void ReportTransfer(double number, int16_t write_status, const char* label, const std::string& key) {
  if (write_status == platform::kRsOk)
    Report(number, kReportTransferred, label, key);
  else
    ReportFailure(label, key, write_status);
}

// Numbers a new record of `table`: the highest key 1 below `top` plus one (1
// on an empty table), or `at_least` when that is higher, which becomes the
// area's KeyPadre zero-padded to the width of `top`.  The table's numbering is held first, to the end of the
// record's transaction: workstations creating records at the same moment
// take one number after the other instead of the same one.  0, with
// `failure` set to the status, when the hold or the read failed.  Changes the
// current table and the area.
int NumberNewRecord(int16_t table, const std::string& top, int16_t& failure, int at_least = 0) {
  SetCurrentTable(table);
  // The numbering read travels behind the hold, in its wait: the server runs
  // it once the hold is granted, as it would run on its own.
  ReadAheadLessThan(1, top);
  failure = HoldNumbering();
  if (failure != platform::kRsOk) return 0;
  std::string position, found;
  const int16_t status = ReadLessThan(position, 1, top, found);
  int number = 0;
  if (status == platform::kRsOk)
    number = LeadingInt32(found) + 1;
  else if (status == platform::kRsKeyNotFound || status == platform::kRsEndOfFile)
    number = 1;
  else
    failure = status;
  if (number > 0 && number < at_least) number = at_least;
  const std::string padded = std::string(top.size(), '0') + std::to_string(number);
  SetKeyPadre(table, padded.substr(padded.size() - top.size()));
  return number;
}

// True when a record of `table` with `key` (by key `key_number`) exists by
// now although the first look found none: another workstation made it after
// that look.  Looking again after the numbering read closes the gap: a
// number above another workstation's is only ever taken once its record is
// committed, and then this read sees it.  Keeps the area's KeyPadre.
bool MadeMeanwhile(int16_t table, int16_t key_number, const std::string& key) {
  const std::string number = GetKeyPadre(table);
  SetCurrentTable(table);
  std::string position, found;
  const bool exists = ReadEqual(position, key_number, key, found) == platform::kRsOk;
  SetKeyPadre(table, number);
  return exists;
}

void ReleaseDeclaration() {
  SetCurrentTable(kDeclarationTable);
  ReleaseRecord(0, 0, "");
}

// Asks ahead the first read of the next input record of the file: the read
// by key of `table` with the key and key number `key_of` takes from the
// input area.  Asked once the commit goes with the record's last write, it
// travels behind that commit.  The key is read through the input area, as
// the record's own will be; the area then holds the current record again.
void ReadAheadNextRecordFirstRead(int16_t layout, int16_t table, std::string (*key_of)(int16_t, int&)) {
  const std::string* next = Run().next_record;
  if (!next) return;
  const std::string current = GetValue(layout);
  SetValue(layout, *next);
  int key_number = 0;
  const std::string key = key_of(layout, key_number);
  SetValue(layout, current);
  if (IsBlankText(key)) return;
  const int16_t current_table = GetCurrentTable();
  SetCurrentTable(table);
  ReadAheadEqual(key_number, key);
  SetCurrentTable(current_table);
}

// ---- CU-ANA -------------------------------------------------------------------------------

void UpdateExistingCover(const std::string& key) {
  const std::string code = GetKeyPadre(kDeclarationTable);
  RunJournalUnit(code);
  SetCurrentTable(kDeclarationTable);
  SetQuietFlag(true);
  const int16_t lock = LockRecord(0, 0, "");
  SetQuietFlag(false);
  if (lock != platform::kRsOk) {
    FinishRecord(platform::kRsOk);
    ReportLockRefused(LeadingNumber(code), "A ", key, lock);
  } else {
    ClsFrm().SetBufState(2);
    const int16_t written = FinishRecord(UpdateCover());
    ReportTransfer(LeadingNumber(code), written, "A ", key);
  }
  ReleaseDeclaration();
}

// True when the declaration code `code` exists (the current table is the
// declaration table's).  Keeps the area's KeyPadre.
bool DeclarationCodeTaken(const std::string& code) {
  std::string found;
  return ReadKeyGreaterOrEqual(1, code, found) == platform::kRsOk && found.compare(0, code.size(), code) == 0;
}

// A new declaration: numbered, locked as a placeholder and filled.  False
// when another workstation came in between — it took the number (the
// placeholder exists, is held, or lost the insert) or made this taxpayer's
// declaration — with the record rolled back, `failure` set to the status and
// `at_least` past the number refused, so that the next try takes the next
// free one: a number another workstation holds while it creates that
// declaration stays its own.
bool CreateNewDeclaration(const std::string& key, int16_t& failure, int& at_least) {
  const int number = NumberNewRecord(kDeclarationTable, "9999", failure, at_least);
  if (failure != platform::kRsOk) {
    // Neither numbered nor lost without a word.
    FinishRecord(failure);
    ReportFailure("A ", key, failure);
    return true;
  }
  // The numbering read stops below 9999, so a taken 9999 is looked for.
  if (number > 9999 || (number == 9999 && DeclarationCodeTaken("9999"))) {
    FinishRecord(platform::kRsOk);
    Report(0, kReportDeclarationArchiveFull, "A ", key);
    return true;
  }
  if (MadeMeanwhile(kDeclarationTable, 3, key)) {
    FinishRecord(platform::kRsOk);
    failure = platform::kRsDuplicateKey;
    return false;
  }
  RunJournalUnit(GetKeyPadre(kDeclarationTable));
  const int16_t lock = LockRecord(0, 0, "");
  if (lock == kLockPlaceholderInserted) {
    ClsFrm().SetBufState(1);
    const int16_t written = FinishRecord(CreateCover());
    ReportTransfer(number, written, "A ", key);
    ReleaseDeclaration();
    return true;
  }
  ReleaseDeclaration();
  AbortTransaction();
  if (StoreCannotWrite(lock)) {
    ReportFailure("A ", key, lock);
    return true;
  }
  // 0: the declaration exists now; 5: another placeholder won the insert;
  // 84 or 999: another workstation holds that number while it creates its
  // declaration.  Numbered again, past this number.
  failure = lock;
  at_least = number + 1;
  return false;
}

void ImportCuAnaRecord() {
  const std::string key = AreaTaxpayerKey(kCuAnaLayout);
  if (IsBlankText(key)) return;
  int16_t failure = platform::kRsOk;
  int at_least = 0;
  for (int attempt = 0; attempt < kNumberingAttempts; ++attempt) {
    const int16_t begun = BeginRecord();
    if (begun != platform::kRsOk) {
      ReportFailure("A ", key, begun);
      return;
    }
    SetCurrentTable(kDeclarationTable);
    std::string position, found;
    const int16_t read = ReadEqual(position, 3, key, found);
    if (StoreFailedOnRead(read, "A ", key)) return;
    if (read == platform::kRsOk) {
      SetKeyPadre(kDeclarationTable, GetParentKeyOfArea());
      if (Automatic()) {
        // An automatic run leaves existing covers alone.
        FinishRecord(platform::kRsOk);
        return;
      }
      UpdateExistingCover(key);
      return;
    }
    if (!CoverKeepsTaxCodeWhole()) {
      // Its declaration could never be found again: every later import of
      // the record would make one more.
      FinishRecord(platform::kRsOk);
      Report(0, kReportTaxCodeTooLong, "A ", key);
      return;
    }
    if (CreateNewDeclaration(key, failure, at_least)) return;
  }
  // Never lost without a word: the record stays untransferred, and says why.
  ReportFailure("A ", key, failure);
}

// ---- PERC-ANA ------------------------------------------------------------------------------

// The payee key of the PERC-ANA record in the input area: by tax code (key
// 3), or by the alternate identifier (key 4) when the tax code is blank.
std::string PayeeKey(int16_t layout, int& key_number) {
  key_number = 3;
  if (!IsBlankText(InputText(layout, 6, 16) + InputText(layout, 38, 1))) return AreaTaxpayerKey(layout);
  key_number = 4;
  return LeftAlignedKeyPart(InputText(layout, 40, 22), 22) + InputText(layout, 84, 1);
}

// Commit with the payee's write, and the next record's look for its payee
// behind that commit.
void CommitWithPayeeWrite() {
  CommitWithNextWrite();
  ReadAheadNextRecordFirstRead(kPercAnaLayout, kPayeeTable, PayeeKey);
}

void ImportPercAnaRecord() {
  int key_number = 3;
  const std::string key = PayeeKey(kPercAnaLayout, key_number);
  if (IsBlankText(key)) return;

  for (int attempt = 0; attempt < kNumberingAttempts; ++attempt) {
    const int16_t begun = BeginRecord();
    if (begun != platform::kRsOk) {
      ReportFailure("P ", key, begun);
      return;
    }
    SetCurrentTable(kPayeeTable);
    std::string position, found;
    const int16_t read = ReadEqual(position, key_number, key, found);
    if (StoreFailedOnRead(read, "P ", key)) return;
    if (read == platform::kRsOk) {
      SetKeyPadre(kPayeeTable, GetParentKeyOfArea());
      ClsFrm().SetBufState(2);
      ReadAheadRewrite();
      CommitWithPayeeWrite();
      const int16_t written = FinishRecord(UpdatePayee());
      ReportTransfer(LeadingNumber(GetKeyPadre(kPayeeTable)), written, "P ", key);
      return;
    }
    int16_t failure = platform::kRsOk;
    // The look again after the numbering (MadeMeanwhile) travels behind the
    // hold on the numbering too.
    ReadAheadEqual(key_number, key);
    const int number = NumberNewRecord(kPayeeTable, "99999", failure);
    if (failure != platform::kRsOk) {
      FinishRecord(failure);
      ReportFailure("P ", key, failure);
      return;
    }
    if (number > 99998) {
      FinishRecord(platform::kRsOk);
      Report(0, kReportPayeeArchiveFull, "P ", key);
      return;
    }
    if (MadeMeanwhile(kPayeeTable, static_cast<int16_t>(key_number), key)) {
      // Another workstation made this payee after the first look: update it.
      FinishRecord(platform::kRsOk);
      continue;
    }
    ClsFrm().SetBufState(1);
    CommitWithPayeeWrite();
    const int16_t inserted = InsertPayee();
    if (inserted == platform::kRsDuplicateKey && attempt + 1 < kNumberingAttempts) {
      // Another writer took the code in between: number it again.
      AbortTransaction();
      continue;
    }
    ReportTransfer(number, FinishRecord(inserted), "P ", key);
    return;
  }
  // Made by another writer on every try: never lost without a word.
  ReportFailure("P ", key, platform::kRsDuplicateKey);
}

// ---- CU-MEN1 and CU-MEN2 ----------------------------------------------------------------

// The cover key of the monthly record in the input area (key 3).
std::string CoverKey(int16_t layout, int& key_number) {
  key_number = 3;
  return AreaTaxpayerKey(layout);
}

void ImportMonthlyRecord(const InputLayout& input) {
  const std::string key = AreaTaxpayerKey(input.table);
  if (IsBlankText(key)) return;
  const std::string period = InputText(input.table, 40, 6);

  const int16_t begun = BeginRecord();
  if (begun != platform::kRsOk) {
    ReportFailure(input.label, key, begun);
    return;
  }
  SetCurrentTable(kDeclarationTable);
  std::string position, found;
  const int16_t read = ReadEqual(position, 3, key, found);
  if (StoreFailedOnRead(read, input.label, key)) return;
  if (read != platform::kRsOk) {
    FinishRecord(platform::kRsOk);
    Report(0, kReportNoDeclaration, input.label, key);
    return;
  }
  SetKeyPadre(kDeclarationTable, GetParentKeyOfArea());
  const std::string code = GetKeyPadre(kDeclarationTable);
  RunJournalUnit(code);

  ClearArea(kDeclarationStatusTable);
  // The status record, the declaration's lock, the section and the row's
  // payee depend only on the declaration and the input, not on one another:
  // asked for at once, they cost a server one wait instead of four.
  SetCurrentTable(kDeclarationTable);
  ReadAheadEqual(1, InitialKey(1), platform::kLockBias);
  ReadAheadMonthly(input.table, code);
  SetCurrentTable(kDeclarationStatusTable);
  int status_not_found = 0;
  ReadAreaByKey(1, status_not_found);
  // The re-read before its rewrite goes with the next wait.
  if (!status_not_found) ReadAheadRewrite();

  SetCurrentTable(kDeclarationTable);
  SetQuietFlag(true);
  const int16_t lock = LockRecord(0, 0, "");
  SetQuietFlag(false);

  if (lock != platform::kRsOk) {
    FinishRecord(platform::kRsOk);
    ReportLockRefused(LeadingNumber(code), input.label, key, lock);
  } else if (IsBlankText(period)) {
    FinishRecord(platform::kRsOk);
    Report(LeadingNumber(code), kReportPeriodMissing, input.label, key);
  } else {
    int16_t written =
        input.kind == InputKind::kCuMen1 ? TransferMonthly1(code, Automatic()) : TransferMonthly2(code, Automatic());
    StampDeclaration();
    if (written == platform::kRsOk) {
      if (!status_not_found) {
        // The rewrite is the record's last write: its commit can go with it,
        // and behind the commit the next record's first read.
        CommitWithNextWrite();
        ReadAheadNextRecordFirstRead(input.table, kDeclarationTable, CoverKey);
      }
      SetCurrentTable(kDeclarationStatusTable);
      written = status_not_found ? WriteRecord() : RewriteRecord();
    }
    ReportTransfer(LeadingNumber(code), FinishRecord(written), input.label, key);
  }
  ReleaseDeclaration();
}

// Opens the files of the transfer's tables, outside any record's transaction.
// Status messages as for any opening; keeps the current table.
void OpenTransferFiles() {
  const int16_t current = GetCurrentTable();
  for (int16_t table : kTransferTables) {
    const int16_t file = NRTABIDX(table);
    if (file <= 0) continue;
    SetCurrentTable(table);
    OpenArchiveFile(file, 0);
  }
  SetCurrentTable(current);
}

// False, after a message with the database's own words, when the record
// store could not be started (server unreachable, login refused, database
// missing): no record could be read or written, so none is tried.
bool ArchivesReachable() {
  const std::string& why = RecordStoreStartError();
  if (GetRecordStore() && why.empty()) return true;
  platform::ShowMessageBox("Archivi non disponibili: " + (why.empty() ? std::string("archivio non avviato") : why) +
                               "\r\nNessun record importato.",
                           platform::kMbOk | platform::kMbIconError);
  return false;
}

// ---- The four files ----------------------------------------------------------------------------

void TransferFile(const InputLayout& input, int64_t record_length) {
  const RunState& run = Run();
  const std::string path = run.import_drive + ":" + run.import_dir + input.file_name;
  // A file takes part only under its own name, without extension.
  if (!platform::PathExists(path) || platform::IsDirectory(path)) return;
  // Checked again at the file's turn: it may have been replaced since.
  if (!platform::IsRegularFileInsideDrives(path)) return;
  if (!RunJournalFileAdmitted(Run().report, path, input.file_name, input.label, Automatic())) return;
  SequentialReader reader;
  if (!reader.Open(path, record_length)) {
    RunJournalFileFinished(0, 0, false);
    return;
  }
  Run().transferred_in_file = 0;
  SummaryFileStarted(input.file_name, platform::FileSize(path) / record_length);
  StoreStatisticsFileStarted();
  int64_t records = 0;
  // One record read ahead of the one imported, so that the road can ask
  // ahead for what the next one reads first.
  std::string record, next;
  bool more = reader.ReadRecord(record);
  while (run.stop_status == 0 && more) {
    const bool has_next = reader.ReadRecord(next);
    Run().next_record = has_next ? &next : nullptr;
    SetValue(input.table, record);
    RunJournalUnit("");
    switch (input.kind) {
      case InputKind::kCuAna: ImportCuAnaRecord(); break;
      case InputKind::kPercAna: ImportPercAnaRecord(); break;
      case InputKind::kCuMen1:
      case InputKind::kCuMen2: ImportMonthlyRecord(input); break;
    }
    SummaryRecordDone();
    ++records;
    record.swap(next);
    more = has_next;
  }
  Run().next_record = nullptr;
  SummaryFileFinished();
  StoreStatisticsFileFinished(input.file_name, records);
  RunJournalFileFinished(records, run.transferred_in_file, run.stop_status == 0);
}

// The outcome of a transfer that ran: a stop first, then a refused input,
// records refused, files left out as already imported.
int TransferOutcome() {
  const RunState& run = Run();
  if (run.stop_status != 0) return kRunStopped;
  if (run.input_status != kInputOk) return kRunRefused;
  if (run.records_failed > 0) return kRunWithFailures;
  return RunJournalLeftOutFiles() ? kRunFilesLeftOut : kRunCompleted;
}

// The transfer part of the run: report, input checks and the transfer.  kRunRefused
// when nothing could be transferred (report not writable, an input file
// refused), kRunArchivesUnavailable when the store could not be started,
// kRunStopped when an archive write failure of the store stopped the
// transfer (with a message), kRunWithFailures when records were refused for
// an archive error on the way, else kRunCompleted.
int TransferAll() {
  RunState& run = Run();
  CreateRunAccessoAdo().SetApplication(37, 0);

  SetSysNumArc(ArchiveNumberOf(run.fields[3]));
  if (Automatic()) SetProgramAttribute(kProgramNumber, kYearFlag, "FileLav", GetSysNumArc());
  SetArchiveDrive(DriveOf(run.fields[1]));

  ReportPath() = MakeWorkFileName(kFolderLog, "QORMD", ".TXT", false);
  if (!run.report.Open(ReportPath(), platform::File::Mode::kWrite)) {
    // Without its report a run would import blind: nothing is imported.
    platform::ShowMessageBox("Impossibile creare il file " + ReportPath() + " (" +
                                 platform::ErrnoText(run.report.LastErrno()) + ")",
                             platform::kMbOk | platform::kMbIconError);
    return kRunRefused;
  }

  for (size_t i = 0; i < kInputs.size(); ++i) run.record_length[i] = NRTABLEN(kInputs[i].table) + 2;
  run.input_status = kInputOk;
  if (run.folder_unusable) {
    // Already said why; the report shows that nothing was transferred.
    std::string none;
    WriteReportLine(run.report, 0, kReportHeader, "", none);
    run.report.Close();
    return kRunNothingToImport;
  }
  SummaryBegin(GetSysNumArc());
  for (size_t i = 0; i < kInputs.size(); ++i) {
    std::string problem;
    const InputCheck check = CheckInputFile(run.import_drive, run.import_dir, kInputs[i].file_name,
                                            run.record_length[i], run.input_status, run.automatic, &problem);
    if (check == InputCheck::kUsable) SummaryFilePresent(kInputs[i].file_name);
    if (check == InputCheck::kRefused) SummaryFileRefused(kInputs[i].file_name, problem);
    if (check == InputCheck::kWithExtension)
      SummaryFileRefused(kInputs[i].file_name, "presente con un'estensione nel nome: nessun file importato");
  }

  std::string none;
  WriteReportLine(run.report, 0, kReportHeader, "", none);
  if (run.input_status == kInputWithExtension) WriteReportLine(run.report, 0, kReportFileWithExtension, "  ", none);

  run.stop_status = 0;
  run.records_failed = 0;
  if (run.input_status == kInputOk && !ArchivesReachable()) {
    run.report.Close();
    return kRunArchivesUnavailable;
  }
  if (run.input_status == kInputOk) {
    OpenTransferFiles();
    // Every write of the run is journaled, so that it can be undone: a run
    // that could not be journaled imports nothing.
    if (!RunJournalOpen()) {
      run.report.Close();
      return kRunArchivesUnavailable;
    }
    // Nobody answers anything between the records of an automatic run: a
    // declaration's lock release may travel with the next record's first
    // statement.  A run with a login may stop at a message box, during which
    // no lock must stay held.
    platform::RecordStore* store = GetRecordStore();
    if (store && Automatic()) store->SetUnlocksWithNextStatement(true);
    for (size_t i = 0; i < kInputs.size() && run.stop_status == 0; ++i) TransferFile(kInputs[i], run.record_length[i]);
    if (store) store->SetUnlocksWithNextStatement(false);
  }

  run.report.Close();
  SummaryPrint(run.stop_status != 0);
  const int outcome = TransferOutcome();
  RunJournalClose(outcome);
  if (run.stop_status != 0)
    platform::ShowMessageBox("Trasferimento interrotto: errore di scrittura negli archivi (stato " +
                                 std::to_string(run.stop_status) +
                                 "). I record che seguono non sono stati trasferiti; il report " + ReportPath() +
                                 " riporta quelli trasferiti.",
                             platform::kMbOk | platform::kMbIconError);
  return outcome;
}

}  // namespace

// ---- The driver --------------------------------------------------------------------------------

int RunImport() {
  RunState& run = Run();
  ResetFormProperties();
  TakeCommandLine();

  AddRunHints(ProgramDrive(), "", ArchiveDrive());
  const std::string install_root = GetInstallRoot(ArchiveDrive());
  if (install_root.empty()) return kRunRefused;

  SetRunFolders(install_root);
  AddRunHints(ProgramDrive(), ProgramFolder(), ArchiveDrive());
  // A plain file where the archives folder belongs would fail every step that
  // follows with words about something else: say what is wrong, once.
  std::string archives = ArchiveDrive() + ArchivesFolder();
  if (platform::PathExists(archives) && !platform::IsDirectory(archives)) {
    platform::ShowMessageBox("La cartella degli archivi " + archives + " (" + platform::HostPath(archives) +
                                 ") \xE8 un file e non una cartella: nessun dato importato.",
                             platform::kMbOk | platform::kMbIconError);
    return kRunRefused;
  }
  if (const int refused = CheckImportFolder(); refused != kRunCompleted) return refused;
  // Nobody watches an automatic run: its errors go to the report, and the
  // operations that clear the quiet flag leave it set.
  SetRunQuiet(Automatic());
  LoadFormElabora(kProgressCaption, false, ProgramDrive() + ProgramFolder());
  run.procedure_code = "QVD";

  if (Automatic()) {
    SetUserNumber(LeadingInt16(run.fields[5]));
    StartProgramForUser(kProgramNumber, kYearFlag, true);
  } else {
    if (!CreateUserManagement(ArchiveDrive() + "\\" + install_root)) return kRunRefused;
    // A refused login goes on to the end without importing.
    if (!LoginAndStartProgram(kProgramNumber, kYearFlag, kTemporaryUserText, "", "")) SetUserNumber(0);
  }

  if (!UpdateTablesIfNeeded(GetProgramObject(kProgramNumber, kYearFlag, "").Drive)) return kRunRefused;

  if (!LoadVectorTables("CER", ProgramDrive()) || !LoadVectorTables("QVD", ProgramDrive()) ||
      !LoadDictionary("CER", ProgramDrive()) || !LoadDictionary("QVD", ProgramDrive()))
    return kRunRefused;
  LoadCodCampi(ProgramFolder() + "\\CODCAMPIQVD.XML", "CODCAMPIQVD");

  CreateRunAreas();
  SetAreaOptions(true, true);

  if (!Automatic()) {
    for (size_t i = 0; i < 5; ++i) {
      if (platform::Trim(run.fields[i], platform::kBlanks).empty()) {
        ShowMessage(95148);
        return kRunRefused;
      }
    }
  }
  if (!FolderExists(archives)) {
    ShowMessage(95149, "ARCHIVI", ArchiveDrive() + ProgramFolder());
    return kRunRefused;
  }

  // Without a user (a refused start) nothing is imported and no report written.
  int outcome = kRunRefused;
  if (UserNumber() != 0) outcome = TransferAll();

  DropRunAccessoAdo();
  if (run.fields[4] == "1") PrintReportFile(ReportPath(), true, ProgramDrive());
  UnloadFormElabora();
  return outcome;
}

const std::string& GetProgramDrive() { return ProgramDrive(); }
void SetProgramDriveText(const std::string& drive) { ProgramDrive() = drive; }
const std::string& GetReportPath() { return ReportPath(); }

// ---- Value rules -----------------------------------------------------------------------------------

std::string NormalizeFlagX(const std::string& text) { return text == "X" || text == "x" ? "X" : ""; }

std::string PadNumericCode(const std::string& text, int length) {
  if (IsBlankText(text) || length < 1) return "";
  const std::string padded = std::string(static_cast<size_t>(length), '0') + platform::Trim(text, platform::kBlanks);
  return padded.substr(padded.size() - static_cast<size_t>(length));
}

std::string LeftAlignedKeyPart(const std::string& text, size_t length) {
  const size_t first = text.find_first_not_of(' ');
  std::string part = first == std::string::npos ? std::string() : text.substr(first);
  part.resize(length, ' ');
  return part;
}

std::string PayeeDisplayName(int subject_type, const std::string& name, const std::string& given_name) {
  if (subject_type != 0) return name.substr(0, std::min<size_t>(name.size(), 40));
  const size_t last = name.find_last_not_of(' ');
  std::string joined = (last == std::string::npos ? std::string() : name.substr(0, last + 1)) + " " + given_name;
  if (joined.size() > 40) joined.resize(40);
  return joined;
}

// ---- Field copies ----------------------------------------------------------------------------------

std::string InputText(int16_t layout, int16_t offset, int16_t length) {
  const ClsRs* area = GetArea(layout);
  return area ? area->CampoString(offset, length) : "";
}

std::string InputTextKeepCase(int16_t layout, int16_t offset, int16_t length) {
  ClsRs* area = GetArea(layout);
  if (!area) return "";
  const bool ucase = area->UcaseString();
  area->SetUcaseString(false);
  std::string text = area->CampoString(offset, length);
  area->SetUcaseString(ucase);
  return text;
}

std::string AreaTaxpayerKey(int16_t layout) {
  return LeftAlignedKeyPart(InputText(layout, 6, 16), 16) + InputText(layout, 38, 1);
}

void PutText(int16_t table, int16_t offset, int16_t length, std::string value) {
  if (ClsRs* area = GetArea(table)) area->LetCampoString(offset, length, false, value);
}

void PutDigits(int16_t table, int16_t offset, int16_t length, std::string value) {
  if (ClsRs* area = GetArea(table)) area->LetCampoString(offset, length, true, value);
}

void ClearArea(int16_t table) {
  ClearValue(table);
  ResetBtrRecIdx(table);
  ResetAreaUpd(table);
}

void DeclareFormTables(std::initializer_list<const char*> tables) {
  ClsFrm form;
  form.ClearColTabDb();
  for (const char* t : tables) form.ColTabDb().push_back(t);
}

}  // namespace qorvan
