// The import's side of the journal (see run_journal.h).
#include "app/run_journal.h"

#include "app/run_summary.h"
#include "app/transfer_report.h"
#include "framework/archive/archive_files.h"
#include "framework/util/run_context.h"
#include "platform/fs.h"
#include "platform/msgbox.h"
#include "platform/profile.h"
#include "platform/recordstore/record_store.h"
#include "platform/sha256.h"
#include "platform/sysroot.h"

namespace qorvan {
namespace {

// A run of 0 means no run is open: admission then returns true, and the finish, unit and close
// calls do nothing. left_out lasts until the next open or reset.
struct JournalState {
  int64_t run = 0;
  int file_seq = 0;     // the file admitted last
  bool left_out = false;
};

JournalState& State() {
  static JournalState state;
  return state;
}

platform::ImportJournal* Journal() {
  platform::RecordStore* store = GetRecordStore();
  return store ? store->Journal() : nullptr;
}

// Any value other than "0" keeps the duplicate-file guard on, including the default "1" when the
// key is absent. The profile is read again on every call.
bool GuardOn() {
  return platform::GetProfileString("Import", "RefuseSameFiles", "1", 16, platform::SystemRoot() + "/qorvan.ini") != "0";
}

// "2024-05-31 10:12:00" as "31/05/2024", and its time "10:12".
std::string DayOf(const std::string& stamp) {
  // A stamp shorter than ten characters is returned unchanged; TimeOf gives "" for one shorter
  // than sixteen.
  if (stamp.size() < 10) return stamp;
  return stamp.substr(8, 2) + "/" + stamp.substr(5, 2) + "/" + stamp.substr(0, 4);
}
std::string TimeOf(const std::string& stamp) { return stamp.size() >= 16 ? stamp.substr(11, 5) : ""; }

// Whether the operator, told of the earlier import, wants the file imported
// again (only asked in a start with login; the safe answer is No).
bool ImportAgainAnswered(const std::string& name, const platform::JournalRun& earlier, bool automatic) {
  // An automatic start has no one to ask, so a file already imported is refused without a message.
  if (automatic) return false;
  const std::string text = "Il file " + name + " con questo stesso contenuto \xE8 gi\xE0 stato importato nell'archivio " +
                           earlier.archive + " il " + DayOf(earlier.started) + " alle " + TimeOf(earlier.started) +
                           " (importazione n. " + std::to_string(earlier.run) + ", utente " +
                           std::to_string(earlier.user_number) + " " + earlier.user_name +
                           "). Importandolo di nuovo i suoi dati si aggiungono a quelli gi\xE0 presenti "
                           "(le righe mensili raddoppiano). Importarlo di nuovo?";
  return platform::ShowMessageBox(text, platform::kMbYesNo | platform::kMbIconQuestion) == platform::kIdYes;
}

}  // namespace

bool RunJournalOpen() {
  JournalState& s = State();
  s = JournalState();
  platform::ImportJournal* journal = Journal();
  platform::JournalRun run;
  run.archive = GetSysNumArc();
  run.workstation = platform::WorkstationName();
  run.user_number = UserNumber();
  run.user_name = UserName();
  // A missing journal counts as the inactive-store status, so the import also stops here when
  // there is no record store.
  const int16_t status = journal ? journal->OpenRun(run) : platform::kRsStoreInactive;
  if (status != platform::kRsOk) {
    platform::ShowMessageBox("Registro delle importazioni non scrivibile (stato " + std::to_string(status) + "): " +
                                 (GetRecordStore() ? GetRecordStore()->TextERRORSQL() : std::string()) +
                                 "\r\nNessun record importato.",
                             platform::kMbOk | platform::kMbIconError);
    return false;
  }
  // OpenRun fills in the run number. The store is then told of the run with no declaration yet.
  s.run = run.run;
  GetRecordStore()->SetJournaledRun(s.run, "");
  return true;
}

bool RunJournalFileAdmitted(platform::File& report, const std::string& path, const std::string& name,
                            const char* label, bool automatic) {
  JournalState& s = State();
  platform::ImportJournal* journal = Journal();
  // With no open run or journal there is nothing to compare against, so every file is read.
  if (s.run == 0 || !journal) return true;
  platform::JournalFile file;
  file.run = s.run;
  // The sequence advances before hashing, so a file whose hash cannot be taken still uses a
  // number; RunJournalFileFinished later reports against the last number taken.
  file.seq = ++s.file_seq;
  file.name = name;
  if (!platform::Sha256OfFile(path, file.sha256, file.size)) return true;  // the reader will say it cannot read it
  platform::JournalRun earlier;
  platform::JournalFile earlier_file;
  // The lookup runs only with the guard on, and only a kRsOk result counts as an earlier import of
  // the same hash into this archive.
  const bool imported_before =
      GuardOn() && journal->FindImportedFile(GetSysNumArc(), file.sha256, earlier, earlier_file) == platform::kRsOk;
  const bool admitted = !imported_before || ImportAgainAnswered(name, earlier, automatic);
  // The file is recorded under the run whether it is admitted or refused.
  journal->AddRunFile(file);
  if (admitted) return true;
  s.left_out = true;
  // The report line carries the earlier run's date and number; the summary text also names the
  // archive.
  const std::string reason = "File gia' importato il " + DayOf(earlier.started) + " (importazione n. " +
                             std::to_string(earlier.run) + ")";
  WriteReportFileLeftOutLine(report, label, name, reason);
  SummaryFileRefused(name, "gi\xE0 importato nell'archivio " + earlier.archive + " il " + DayOf(earlier.started) +
                               " (importazione n. " + std::to_string(earlier.run) + "): non importato");
  return false;
}

void RunJournalFileFinished(int64_t records, int64_t transferred, bool complete) {
  JournalState& s = State();
  if (platform::ImportJournal* journal = Journal(); journal && s.run != 0)
    journal->FinishRunFile(s.run, s.file_seq, records, transferred, complete);
}

void RunJournalUnit(const std::string& declaration_code) {
  if (State().run != 0) GetRecordStore()->SetJournaledRun(State().run, declaration_code);
}

void RunJournalClose(int outcome) {
  JournalState& s = State();
  // The store stops journaling before the entry is closed. s.run is zeroed even with no store, so
  // a second close does nothing.
  if (s.run == 0) return;
  if (platform::RecordStore* store = GetRecordStore()) {
    store->SetJournaledRun(0, "");
    if (store->Journal()) store->Journal()->CloseRun(s.run, outcome);
  }
  s.run = 0;
}

bool RunJournalLeftOutFiles() { return State().left_out; }

void ResetRunJournal() { State() = JournalState(); }

}  // namespace qorvan
