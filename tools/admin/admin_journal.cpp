// qorvan-admin runs and undo: the import journal of an installation's
// archive database.  `runs` lists the runs of an archive with their input
// files and counts, and with --prune drops the entries of runs older than the
// setting [Import] KeepJournalDays of qorvan.ini (365 when absent).  `undo RUN`
// puts every record the run wrote back as it was before (removing what it
// inserted), newest write first, one transaction per declaration under the
// declaration's record lock that the import takes; it refuses, naming the
// records, when a later run or anything else changed one of them since,
// unless --later asks to undo those later runs first.  The undo's report is
// written like a transfer report, in the archives' LOG folder.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <tuple>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "framework/archive/archive_files.h"
#include "framework/dictionary/descriptors.h"
#include "framework/dictionary/field_vectors.h"
#include "framework/util/run_context.h"
#include "framework/util/run_folders.h"
#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/recordstore/import_journal.h"
#include "platform/sha256.h"
#include "platform/sysroot.h"
#include "platform/system.h"
#include "tools/admin/admin_command.h"
#include "tools/admin/admin_installation.h"
#include "tools/admin/admin_store.h"

namespace qorvan::admin {
namespace {

using platform::JournalRun;
using platform::JournalWrite;

// Prints the message on standard error after the command's name and gives back kExitFailed, so
// callers can write `return Fail(...)`.
int Fail(const char* command, const std::string& text) {
  std::fprintf(stderr, "qorvan-admin %s: %s\n", command, text.c_str());
  return kExitFailed;
}

// Names, workstations and store messages are Windows-1252; they are converted before reaching the
// terminal.
std::string Utf8(const std::string& cp1252) { return platform::Cp1252ToUtf8(cp1252); }

// Zero-pads to three digits, e.g. 7 gives "007", the form archives and file numbers are named in;
// the 16-byte buffer holds any int.
std::string ThreeDigits(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03d", n);
  return buf;
}

// 1 to 999 as given; 0 for anything else.
int ArchiveNumber(const std::string& text) {
  // Only one to three plain digits pass, so "+5", " 5" and "1000" give 0, and std::stoi cannot
  // overflow; "0" and "000" pass this test but give 0 below.
  if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int n = std::stoi(text);
  return n >= 1 && n <= 999 ? n : 0;
}

// Undone wins over everything else, then a run still going on; a negative outcome stands for a run
// that never recorded its end.
std::string OutcomeText(const JournalRun& r, bool going_on) {
  if (!r.undone.empty()) return "annullata il " + r.undone;
  if (going_on) return "in corso";
  if (r.outcome < 0) return "non conclusa (interrotta)";
  return "conclusa, stato " + std::to_string(r.outcome);
}

// The installation and its store for `archive` ("" = none bound).
struct Opened {
  // Filled by FindInstallation inside Open.
  Installation installation;
  // Owned here; Open leaves it null or without a journal only when it fails.
  std::unique_ptr<platform::RecordStore> store;
};

// On failure `status` holds the exit code already printed and the result is false. The archive
// drive, run folders and program path are set before the store is opened; a store that opens but
// has no journal counts as a failure too.
bool Open(const char* command, const ParsedOptions& o, const std::string& archive, bool never_create, Opened& out,
          int& status) {
  std::string error;
  if (!FindInstallation(o, out.installation, error)) {
    status = Fail(command, Utf8(error));
    return false;
  }
  SetArchiveDrive(out.installation.archive_drive);
  SetRunFolders(out.installation.root);
  SetPathProgramma(out.installation.program_drive);
  out.store = OpenArchiveStore(out.installation, archive, never_create, error);
  if (!out.store || !out.store->Journal()) {
    status = Fail(command, error.empty() ? "the archive database cannot be opened" : error);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- runs

int Runs(const ParsedOptions& o) {
  // Stays empty when --archive is absent, which asks ListRuns for the runs of every archive.
  std::string archive;
  if (o.Has("archive")) {
    const int n = ArchiveNumber(o.Get("archive"));
    if (n == 0) return Fail("runs", "--archive takes a number from 1 to 999");
    // Normalised to three digits, e.g. "5" becomes "005", the form the journal keeps.
    archive = ThreeDigits(n);
  }
  Opened opened;
  int status = kExitOk;
  // Some archive must be bound to open the store, so "001" stands in when none is given;
  // never_create is set unless --prune is given.
  if (!Open("runs", o, archive.empty() ? "001" : archive, !o.Has("prune"), opened, status)) return status;
  platform::ImportJournal& journal = *opened.store->Journal();
  if (o.Has("prune")) {
    const std::string ini = platform::SystemRoot() + "/qorvan.ini";
    // A missing setting gives 365; zero, a negative or a non-number (atoi gives 0) becomes 1, so
    // pruning never reaches today.
    const int days = std::max(1, std::atoi(platform::GetProfileString("Import", "KeepJournalDays", "365", 16, ini).c_str()));
    // The cut-off is a day count back from today, as a date the journal's times compare with.
    platform::DateTime now = platform::Now();
    // mktime normalises the negative day: on 2024-03-10 with 365 days, tm_mday is 10 - 365 = -355
    // and comes back as 2023-03-11, the leap day counted.
    std::tm t{};
    t.tm_year = now.year - 1900;
    t.tm_mon = now.month - 1;
    t.tm_mday = now.day - days;
    // Noon keeps an hour's daylight-saving correction from moving the normalised date to another
    // day.
    t.tm_hour = 12;
    std::mktime(&t);
    char cut[64];
    // Midnight of the cut-off day, so runs started on that day itself are kept.
    std::snprintf(cut, sizeof cut, "%04d-%02d-%02d 00:00:00", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    int64_t dropped = 0;
    if (journal.PruneRuns(cut, dropped) != platform::kRsOk)
      return Fail("runs", "the journal could not be pruned: " + Utf8(opened.store->TextERRORSQL()));
    // Only the date part of the cut-off, its first 10 characters, is shown.
    std::printf("%lld importazioni iniziate prima del %s tolte dal registro (si tengono %d giorni)\n",
                static_cast<long long>(dropped), std::string(cut, 10).c_str(), days);
    return kExitOk;
  }
  std::vector<JournalRun> runs;
  std::vector<platform::JournalFile> files;
  if (journal.ListRuns(archive, runs, files) != platform::kRsOk)
    return Fail("runs", "the journal cannot be read: " + Utf8(opened.store->TextERRORSQL()));
  // Files are matched to their run by number, scanning the whole file list for each run.
  for (const JournalRun& r : runs) {
    // The live check is asked only for runs with no end; a run with an end is never "in corso".
    std::printf("%lld  archivio %s  %s - %s  utente %d %s  postazione %s  %lld scritture  %s\n",
                static_cast<long long>(r.run), r.archive.c_str(), r.started.c_str(),
                r.ended.empty() ? "..." : r.ended.c_str(), r.user_number, Utf8(r.user_name).c_str(),
                Utf8(r.workstation).c_str(), static_cast<long long>(r.writes),
                Utf8(OutcomeText(r, r.ended.empty() && journal.RunGoingOn(r.run))).c_str());
    for (const platform::JournalFile& f : files) {
      if (f.run != r.run) continue;
      std::printf("    %-8s %10lld byte  sha256 %s  letti %lld  trasferiti %lld  %s\n", Utf8(f.name).c_str(),
                  static_cast<long long>(f.size), f.sha256.c_str(), static_cast<long long>(f.records),
                  static_cast<long long>(f.transferred), f.complete ? "completo" : "non letto fino in fondo");
    }
  }
  // An empty journal still exits with success.
  if (runs.empty()) std::printf("nessuna importazione registrata\n");
  return kExitOk;
}

// Registers the command; --drive is accepted as an alias of --archive-drive.
const AdminCommand kRuns({"runs",
                          "the import runs of an archive, with their files and counts",
                          "",
                          0,
                          0,
                          {ValueOption("archive", "NNN", "only the runs of this archive, 1 to 999"),
                           FlagOption("prune", "drop the runs older than [Import] KeepJournalDays (default 365)"),
                           ArchiveDriveOption(), ProgramDriveOption(), AliasOption("drive", "D", "archive-drive")},
                          "One line a run: number, archive, start and end, user, workstation, the record\n"
                          "writes it journaled and its outcome (the exit status of qorvan); below it each\n"
                          "input file with its size, SHA-256, records read and transferred.  A run whose\n"
                          "end is \"...\" is \"in corso\" while its workstation runs it, else it was\n"
                          "killed: what it committed stays journaled (undo refuses a run in corso).\n"
                          "--prune drops the entries of runs started more than KeepJournalDays days ago\n"
                          "([Import] in qorvan.ini of this workstation); they can no longer be undone.\n",
                          Runs});

// ---------------------------------------------------------------- undo

struct RecordId {
  // A record is identified by its file number, archive and position; the ordering lets it key the
  // maps in Conflicts.
  int file;
  std::string arc;
  int64_t pos;
  bool operator<(const RecordId& o) const {
    return std::tie(file, arc, pos) < std::tie(o.file, o.arc, o.pos);
  }
};

// The low 32 bits of the position as four little-endian bytes, e.g. 258 gives 02 01 00 00, the
// buffer a direct read takes.
std::string PosBytes(int64_t pos) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[i] = static_cast<char>((pos >> (8 * i)) & 0xFF);
  return b;
}

// The raw 32-byte digest, compared byte for byte with a write's after_hash.
std::string Digest(const std::string& image) {
  platform::Sha256 s;
  s.Update(image);
  const auto d = s.Finish();
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

// Keeps one open block per file for the store, across every run it checks or undoes.
class Undo {
 public:
  Undo(platform::RecordStore& store, const std::string& archive) : store_(store), archive_(archive) {}

  // Records of `run` that something changed since (later runs named), as
  // lines of text; empty when the run can be undone.
  std::vector<std::string> Conflicts(int64_t run, const std::vector<JournalRun>& runs, std::set<int64_t>* later) {
    std::vector<std::string> out;
    std::vector<JournalWrite> writes;
    store_.Journal()->RunWrites(run, writes);
    std::map<RecordId, const JournalWrite*> last;
    // Writes come in write order, so a later write of the same record replaces the earlier one:
    // the map holds each record's last write. The pointers stay valid while `writes` lives.
    for (const JournalWrite& w : writes) last[{w.file, w.arc, w.pos}] = &w;
    std::map<RecordId, int64_t> touched_later;
    for (const JournalRun& r : runs) {
      // Only runs after this one that are not undone can have changed its records since.
      if (r.run <= run || !r.undone.empty()) continue;
      std::vector<JournalWrite> lw;
      store_.Journal()->RunWrites(r.run, lw);
      // The first later run met in `runs` for a record is the one named.
      for (const JournalWrite& w : lw)
        if (last.count({w.file, w.arc, w.pos}) && !touched_later.count({w.file, w.arc, w.pos}))
          touched_later[{w.file, w.arc, w.pos}] = r.run;
    }
    for (const auto& [id, w] : last) {
      const std::string where = "file " + ThreeDigits(id.file) + " posizione " + std::to_string(id.pos);
      if (auto it = touched_later.find(id); it != touched_later.end()) {
        out.push_back(where + ": cambiato poi dall'importazione n. " + std::to_string(it->second));
        if (later) later->insert(it->second);
        continue;
      }
      std::string image;
      // Any status but kRsOk counts as the record being absent.
      const int16_t st = Current(id, image);
      const bool exists = st == platform::kRsOk;
      // A deleted record must still be absent; any other write must still be present with the
      // digest it was left with.
      const bool as_left = w->kind == platform::kJournalDelete ? !exists : exists && Digest(image) == w->after_hash;
      if (!as_left) out.push_back(where + ": cambiato da allora fuori da questa importazione");
    }
    return out;
  }

  // Undoes `run`: one transaction per declaration, newest first.  The lines
  // of the report in `report`; false with `error` on a failure (the
  // declaration that failed is left as it was).
  bool Apply(int64_t run, std::vector<std::string>& report, std::string& error) {
    std::vector<JournalWrite> writes;
    if (store_.Journal()->RunWrites(run, writes) != platform::kRsOk) {
      error = Utf8(store_.TextERRORSQL());
      return false;
    }
    // Declarations in the order of their last write, newest first.
    std::vector<std::string> units;
    // Reversed, each declaration lands at its last write: writes A, B, A give units A then B.
    for (auto it = writes.rbegin(); it != writes.rend(); ++it)
      if (std::find(units.begin(), units.end(), it->unit) == units.end()) units.push_back(it->unit);
    for (const std::string& unit : units) {
      // The transaction and the declaration lock both go through the declaration file's block.
      int16_t st = Call(platform::kOpBeginTransaction, Block(DeclarationFile()), nullptr);
      int restored = 0;
      // Writes outside any declaration are restored without a lock.
      if (st == platform::kRsOk && !unit.empty()) st = LockDeclaration(unit);
      // Restores newest first and stops at the first failing status.
      for (auto it = writes.rbegin(); st == platform::kRsOk && it != writes.rend(); ++it) {
        if (it->unit != unit) continue;
        st = Restore(*it);
        ++restored;
      }
      // The run's entries for this declaration are dropped before the transaction ends, only when
      // every restore succeeded.
      if (st == platform::kRsOk) st = store_.Journal()->DropUnitWrites(run, unit);
      if (st == platform::kRsOk) st = Call(platform::kOpEndTransaction, Block(DeclarationFile()), nullptr);
      else Call(platform::kOpAbortTransaction, Block(DeclarationFile()), nullptr);
      // Locks of every block are released whether the declaration succeeded or not.
      ReleaseLocks();
      if (st != platform::kRsOk) {
        error = "dichiarazione " + (unit.empty() ? std::string("(nessuna)") : unit) + ": stato " + std::to_string(st) +
                " " + Utf8(store_.TextERRORSQL());
        return false;
      }
      // The report keeps the first four characters as the declaration and the text from the
      // seventh on, e.g. "AB12  5 scritture annullate" becomes "| AB12 |5 scritture annullate".
      report.push_back((unit.empty() ? std::string("----") : unit) + "  " + std::to_string(restored) +
                       " scritture annullate");
    }
    // The run is marked undone only once every declaration has been restored.
    return store_.Journal()->MarkUndone(run) == platform::kRsOk;
  }

 private:
  // The declaration file's block carries the transactions and the declaration locks.
  int DeclarationFile() const { return NRTABIDX(1); }

  std::string& Block(int file) {
    std::string& blk = blocks_[file];
    // Opened once per file and cached; a block left empty by the open is opened again on the next
    // call.
    if (blk.empty()) store_.MyBtrCall_OpenExt(static_cast<int16_t>(file), 0, blk);
    return blk;
  }

  int16_t Call(int16_t op, std::string& blk, std::string* data, int16_t key_number = 0, std::string key = "") {
    std::string buffer = data ? *data : std::string();
    int32_t len = data ? static_cast<int32_t>(buffer.size()) : 0;
    // A locked direct read gets the full 65535-byte buffer, whatever the data's size.
    if (op == platform::kOpGetDirect + platform::kLockBias) len = 65535;
    const int16_t st = store_.Dispatch(op, blk, buffer, len, key, static_cast<int16_t>(key.size()), key_number);
    if (data) *data = buffer;
    return st;
  }

  int16_t Current(const RecordId& id, std::string& image) {
    // Records journaled without an archive are read in the archive this undo was built for.
    store_.SetSys_NumArc(id.arc.empty() ? archive_ : id.arc);
    std::string& blk = Block(id.file);
    image = PosBytes(id.pos);
    int32_t len = 65535;
    std::string key;
    // A direct read by position without a lock, only to compare the record with the journal.
    return store_.MyBtrCall_GetDirect(platform::kOpGetDirect, blk, image, len, key, 0, -1);
  }

  // The record lock the import takes on the declaration (its record in the
  // declaration file, by key 1).
  int16_t LockDeclaration(const std::string& code) {
    std::string& blk = Block(DeclarationFile());
    std::string data(65535, '\0');
    std::string key = code;
    int32_t len = 65535;
    const int16_t st = store_.Dispatch(platform::kOpGetGreaterOrEqual + platform::kLockBias, blk, data, len, key,
                                       static_cast<int16_t>(key.size()), 0);
    if (st == platform::kRsOk && key.compare(0, code.size(), code) != 0) {
      // Another declaration: its lock is none of the undo's.
      std::string none;
      int32_t no_data = 0;
      store_.MyBtrCall_Unlock(platform::kOpUnlock, blk, none, no_data, key, 0, 0);
      return platform::kRsOk;
    }
    // A declaration the run made and removed holds no lock to take.
    return st == platform::kRsKeyNotFound || st == platform::kRsEndOfFile ? platform::kRsOk : st;
  }

  int16_t Restore(const JournalWrite& w) {
    std::string& blk = Block(w.file);
    std::string data = PosBytes(w.pos);
    int32_t len = 65535;
    std::string key;
    // Kept writes stored nothing, so there is nothing to put back.
    if (w.kind == platform::kJournalKept) return platform::kRsOk;  // nothing was written
    // A deleted record is written back from its image before the run, at its old position.
    if (w.kind == platform::kJournalDelete) return store_.RestoreDeleted(blk, w.before, w.pos);
    // Inserted and changed records are first read locked by position, so the delete or update
    // below works on that record.
    int16_t st = store_.MyBtrCall_GetDirect(platform::kOpGetDirect + platform::kLockBias, blk, data, len, key, 0, -1);
    if (st != platform::kRsOk) return st;
    // What the run inserted is removed.
    if (w.kind == platform::kJournalInsert) return store_.MyBtrCall_Delete(platform::kOpDelete, blk, data, len, key, 0, 0);
    std::string image = w.before;
    len = static_cast<int32_t>(image.size());
    // A changed record gets back its image from before the run, at its own length.
    return store_.MyBtrCall_Update(platform::kOpUpdate, blk, image, len, key, 0, -1);
  }

  // Releases every lock held through each cached block, including the declaration lock.
  void ReleaseLocks() {
    for (auto& [file, blk] : blocks_) {
      std::string none;
      int32_t len = 0;
      std::string key;
      store_.MyBtrCall_Unlock(platform::kOpUnlock, blk, none, len, key, 0, platform::kUnlockAllOfBlock);
    }
  }

  platform::RecordStore& store_;
  std::string archive_;
  std::map<int, std::string> blocks_;
};

// The undo's report, written as a transfer report is (Windows-1252, CR LF,
// 97-character lines after the first), in the archives' LOG folder.
std::string WriteUndoReport(const Installation& installation, const std::vector<int64_t>& undone,
                            const std::string& archive, const std::vector<std::string>& lines) {
  // undone runs newest first and every later run is greater than the one asked for, so the name
  // carries the run named on the command line, e.g. runs 12 and 9 give QORUNDO9.TXT.
  const std::string path = installation.archive_drive + LogFolder() + "\\QORUNDO" + std::to_string(undone.back()) + ".TXT";
  auto fit = [](std::string s) {
    // Pads or cuts each line to 97 characters before the CR LF.
    s.resize(97, ' ');
    return s + "\r\n";
  };
  const platform::DateTime now = platform::Now();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "DATA: %02d/%02d/%04d ORA: %02d:%02d", now.day, now.month, now.year, now.hour,
                now.minute);
  std::string runs;
  for (int64_t r : undone) runs += (runs.empty() ? "" : ", ") + std::to_string(r);
  // The first line alone is not fitted to 97 characters.
  std::string text = " ANNULLAMENTO IMPORTAZIONE ARCHIVIO " + archive + std::string(10, ' ') + stamp + "\r\n";
  text += fit(" IMPORTAZIONI ANNULLATE: " + runs);
  const std::string rule = "+------+" + std::string(90, '-') + "+";
  text += fit(rule) + fit("| C.U. |RECORD RIPRISTINATI COME PRIMA DELL'IMPORTAZIONE");
  text += fit(rule);
  for (const std::string& l : lines) text += fit("| " + l.substr(0, 4) + " |" + l.substr(std::min<size_t>(l.size(), 6)));
  platform::MakeDirs(installation.archive_drive + LogFolder());
  // An empty path means the report could not be written; the undo itself stands.
  return platform::WriteFileAtomic(path, text) ? path : "";
}

int UndoCommand(const ParsedOptions& o) {
  const std::string arg = o.Positional().empty() ? "" : o.Positional()[0];
  // Digits only and at most 18 of them, so std::stoll cannot overflow int64.
  if (arg.empty() || arg.find_first_not_of("0123456789") != std::string::npos || arg.size() > 18)
    return Fail("undo", "RUN is the number of a run (qorvan-admin runs lists them)");
  const int64_t run = std::stoll(arg);
  // The run's archive first (the store binds one archive at a time).
  Opened probe;
  int status = kExitOk;
  // A first store, bound to "001", only to read the journal of every archive and learn the run's
  // archive.
  if (!Open("undo", o, "001", false, probe, status)) return status;
  std::vector<JournalRun> runs;
  std::vector<platform::JournalFile> files;
  if (probe.store->Journal()->ListRuns("", runs, files) != platform::kRsOk)
    return Fail("undo", "the journal cannot be read: " + Utf8(probe.store->TextERRORSQL()));
  auto found = std::find_if(runs.begin(), runs.end(), [&](const JournalRun& r) { return r.run == run; });
  if (found == runs.end()) return Fail("undo", "no run " + arg + " in the journal");
  if (!found->undone.empty()) return Fail("undo", "run " + arg + " was undone already on " + found->undone);
  const std::string archive = found->archive;
  // Released before the store bound to the run's archive is opened.
  probe.store->Dispose();

  Opened opened;
  if (!Open("undo", o, archive, false, opened, status)) return status;
  // Both dictionaries must load before any record is restored.
  if (!LoadDictionary("CER", opened.installation.program_drive) || !LoadDictionary("QVD", opened.installation.program_drive))
    return Fail("undo", "the dictionary could not be loaded");
  // Only runs of the same archive can change its records.
  std::vector<JournalRun> same_archive;
  for (const JournalRun& r : runs)
    if (r.archive == archive) same_archive.push_back(r);
  Undo undo(*opened.store, archive);

  // The runs to undo: this one, and with --later every later run that changed
  // one of its records (and theirs), newest first.
  std::set<int64_t> todo{run};
  if (o.Has("later")) {
    // Follows the later runs found until no new one appears: if 7 changed a record of 5 and 9 one
    // of 7, the set becomes {5, 7, 9}.
    for (std::set<int64_t> added{run}; !added.empty();) {
      std::set<int64_t> next;
      for (int64_t r : added) {
        std::set<int64_t> later;
        undo.Conflicts(r, same_archive, &later);
        for (int64_t l : later)
          if (todo.insert(l).second) next.insert(l);
      }
      added = next;
    }
  }
  // Newest first, so later runs are undone before the ones they changed.
  std::vector<int64_t> order(todo.rbegin(), todo.rend());
  std::vector<std::string> lines;
  std::vector<int64_t> undone;
  for (int64_t r : order) {
    // A run still going on would go on writing after its undo.  One whose
    // process just ended may read so for a moment (a server ends a closed
    // session's locks a little after the close).
    for (int wait = 0; wait < 30 && opened.store->Journal()->RunGoingOn(r); ++wait) platform::SleepMs(100);
    if (opened.store->Journal()->RunGoingOn(r))
      return Fail("undo", "run " + std::to_string(r) + " is still going on: undo it once it has ended");
    // Checked again for each run, since undoing a later run can clear this one's conflicts.
    const std::vector<std::string> conflicts = undo.Conflicts(r, same_archive, nullptr);
    if (!conflicts.empty()) {
      std::fprintf(stderr, "qorvan-admin undo: l'importazione n. %lld non si annulla: %zu record sono cambiati da allora\n",
                   static_cast<long long>(r), conflicts.size());
      for (const std::string& c : conflicts) std::fprintf(stderr, "  %s\n", Utf8(c).c_str());
      std::fprintf(stderr, "  (--later annulla prima le importazioni successive che li hanno cambiati)\n");
      return kExitFailed;
    }
    std::string error;
    if (!undo.Apply(r, lines, error))
      return Fail("undo", "run " + std::to_string(r) + " could not be undone: " + error);
    undone.push_back(r);
    for (JournalRun& s : same_archive)
      if (s.run == r) s.undone = "now";
  }
  const std::string report = WriteUndoReport(opened.installation, undone, archive, lines);
  for (int64_t r : undone) std::printf("importazione n. %lld annullata\n", static_cast<long long>(r));
  if (!report.empty()) std::printf("report: %s\n", Utf8(report).c_str());
  return kExitOk;
}

// Takes exactly one positional argument, the run; --drive is an alias of --archive-drive.
const AdminCommand kUndo({"undo",
                          "put back every record an import run wrote as it was before the run",
                          "RUN",
                          1,
                          1,
                          {FlagOption("later", "undo first the later runs that changed the same records"),
                           ArchiveDriveOption(), ProgramDriveOption(), AliasOption("drive", "D", "archive-drive")},
                          "Every record the run inserted is removed, every record it changed or removed\n"
                          "gets back its image before the run, newest write first, one transaction per\n"
                          "declaration under the declaration's record lock.  Refused, naming the records,\n"
                          "when a later run or another program changed one of them since.  The report\n"
                          "is QORUNDO<run>.TXT in the LOG folder of the archives.\n",
                          UndoCommand});

}  // namespace
}  // namespace qorvan::admin
