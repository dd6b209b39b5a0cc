// The import journal of the record store, on both backends: runs and their
// files, the entry each write of a run leaves (and none outside a run or in
// a rolled-back transaction), the put-back of a deleted record, and on a
// server not one wait more per write than without the journal.
#include <algorithm>
#include <thread>
#include <chrono>

#include "platform/recordstore/import_journal.h"
#include "platform/recordstore/record_store.h"
#include "platform/sha256.h"
#include "store_fixture.h"

namespace qorvan::platform::testing {
namespace {

std::string Digest(const std::string& image) {
  Sha256 s;
  s.Update(image);
  const auto d = s.Finish();
  return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

class JournalTest : public StoreTest {
 protected:
  ImportJournal& J() { return *store_->Journal(); }
  int64_t NewRun(const std::string& archive = "001") {
    JournalRun r;
    r.archive = archive;
    r.workstation = "ws1";
    r.user_number = 5;
    r.user_name = "ROSSI";
    EXPECT_EQ(J().OpenRun(r), 0) << store_->TextERRORSQL();
    return r.run;
  }
  std::vector<JournalWrite> Writes(int64_t run) {
    std::vector<JournalWrite> w;
    EXPECT_EQ(J().RunWrites(run, w), 0) << store_->TextERRORSQL();
    return w;
  }
  std::vector<int64_t> counts_;
};

TEST_P(JournalTest, EveryWriteOfARunLeavesItsImageBeforeAndNothingOutsideARun) {
  std::string blk = Open(*store_, kFileArc);
  ASSERT_EQ(Insert(*store_, blk, Record("A001", "Rossi")).status, 0);  // outside any run
  const int64_t a001 = PosOf(blk);
  ASSERT_EQ(Insert(*store_, blk, Record("A002", "Bianchi")).status, 0);
  const int64_t a002 = PosOf(blk);
  ASSERT_EQ(Insert(*store_, blk, Record("B001", "Verdi")).status, 0);
  const int64_t run = NewRun();
  ASSERT_GT(run, 0);

  store_->SetJournaledRun(run, "0001");
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Insert(*store_, blk, Record("C001", "Nuovo")).status, 0);
  const int64_t c001 = PosOf(blk);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A001").status, 0);
  ASSERT_EQ(Call(*store_, 3, blk, 0, "", Record("A001", "Cambiato"), kRecLen).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A002").status, 0);
  ASSERT_EQ(Call(*store_, 4, blk, 0).status, 0);
  // A delete of the statement builder: one entry per row it removes.
  const std::string table = store_->GetTabCompleteName(1);
  auto b = store_->SQLHelper_GetObject(1, false, 0, nullptr);
  ASSERT_TRUE(b->AddConfLikeValore("(", table, "Codice", "B%"));
  ASSERT_TRUE(b->AddConfCampoValore(") AND", table, "Sys_NumArc", 0, SqlValue::Text("001")));
  b->SetDelete(true);
  ASSERT_TRUE(store_->SQLHelper_Delete(1, b->CreateSQL(), *b)) << store_->SQLHelper_LastError();
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);

  // A rolled-back record leaves no entry, and nor does a write after the run.
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Insert(*store_, blk, Record("D001", "Annullato")).status, 0);
  ASSERT_EQ(Call(*store_, 21, blk, 0).status, 0);
  store_->SetJournaledRun(0, "");
  ASSERT_EQ(Insert(*store_, blk, Record("E001", "Dopo")).status, 0);

  const std::vector<JournalWrite> w = Writes(run);
  ASSERT_EQ(w.size(), 4u);
  struct Expected {
    int kind;
    int64_t pos;
    std::string before;  // "" = none
    std::string after;   // "" = none
  } expected[] = {
      {kJournalInsert, c001, "", Record("C001", "Nuovo")},
      {kJournalUpdate, a001, Record("A001", "Rossi"), Record("A001", "Cambiato")},
      {kJournalDelete, a002, Record("A002", "Bianchi"), ""},
      {kJournalDelete, a002 + 1, Record("B001", "Verdi"), ""},
  };
  for (size_t i = 0; i < w.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(w[i].kind, expected[i].kind);
    EXPECT_EQ(w[i].pos, expected[i].pos);
    EXPECT_EQ(w[i].file, kFileArc);
    EXPECT_EQ(w[i].arc, "001");
    EXPECT_EQ(w[i].unit, "0001");
    EXPECT_EQ(w[i].has_before, !expected[i].before.empty());
    EXPECT_EQ(w[i].before, expected[i].before);
    EXPECT_EQ(w[i].after_hash, expected[i].after.empty() ? "" : Digest(expected[i].after));
    if (i > 0) {
      EXPECT_GT(w[i].seq, w[i - 1].seq);
    }
  }
}

TEST_P(JournalTest, ADeletedRecordIsPutBackAtItsPosition) {
  std::string blk = Open(*store_, kFileArc);
  ASSERT_EQ(Insert(*store_, blk, Record("A001", "Rossi", 3.5, 2023)).status, 0);
  const int64_t pos = PosOf(blk);
  ASSERT_EQ(Insert(*store_, blk, Record("A002", "Bianchi")).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A001").status, 0);
  ASSERT_EQ(Call(*store_, 4, blk, 0).status, 0);
  ASSERT_EQ(store_->RestoreDeleted(blk, Record("A001", "Rossi", 3.5, 2023), pos), 0) << store_->TextERRORSQL();
  EXPECT_EQ(PosOf(blk), pos);
  Reply r = Call(*store_, 5, blk, 1, "ROSSI     ");  // found again by its second key
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.data, Record("A001", "Rossi", 3.5, 2023));
  EXPECT_EQ(PosOf(blk), pos);
  // New records still take positions never used.
  ASSERT_EQ(Insert(*store_, blk, Record("A003", "Verdi")).status, 0);
  EXPECT_GT(PosOf(blk), pos + 1);
  // A key that is another record's by now is refused.
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A002").status, 0);
  const int64_t a002 = PosOf(blk);
  ASSERT_EQ(Call(*store_, 4, blk, 0).status, 0);
  ASSERT_EQ(Insert(*store_, blk, Record("A002", "Altro")).status, 0);
  EXPECT_EQ(store_->RestoreDeleted(blk, Record("A002", "Bianchi"), a002), 5);
}

TEST_P(JournalTest, RunsFilesImportedContentUndoAndPrune) {
  const int64_t first = NewRun("001");
  const int64_t other_archive = NewRun("002");
  const int64_t partial = NewRun("001");
  struct FileCase {
    int64_t run;
    const char* name;
    const char* sha;
    bool complete;
  } files[] = {{first, "CU-MEN2", "aa", true}, {first, "CU-MEN1", "bb", true}, {other_archive, "CU-MEN2", "cc", true},
               {partial, "CU-MEN2", "dd", false}};
  int seq = 0;
  for (const FileCase& f : files) {
    JournalFile jf;
    jf.run = f.run;
    jf.seq = ++seq;
    jf.name = f.name;
    jf.size = 1234;
    jf.sha256 = f.sha;
    ASSERT_EQ(J().AddRunFile(jf), 0) << store_->TextERRORSQL();
    ASSERT_EQ(J().FinishRunFile(f.run, jf.seq, 10, 9, f.complete), 0);
  }
  ASSERT_EQ(J().CloseRun(first, 0), 0);

  struct Lookup {
    const char* archive;
    const char* sha;
    int16_t status;
    int64_t run;
  } lookups[] = {{"001", "aa", 0, first}, {"001", "bb", 0, first}, {"002", "aa", 4, 0},
                 {"002", "cc", 0, other_archive}, {"001", "dd", 4, 0} /* never read to its end */};
  for (const Lookup& l : lookups) {
    JournalRun found;
    JournalFile file;
    EXPECT_EQ(J().FindImportedFile(l.archive, l.sha, found, file), l.status) << l.archive << " " << l.sha;
    if (l.status == 0) {
      EXPECT_EQ(found.run, l.run);
      EXPECT_EQ(file.sha256, l.sha);
      EXPECT_EQ(found.user_name, "ROSSI");
    }
  }

  std::vector<JournalRun> runs;
  std::vector<JournalFile> listed;
  ASSERT_EQ(J().ListRuns("001", runs, listed), 0);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].run, first);
  EXPECT_EQ(runs[0].outcome, 0);
  EXPECT_FALSE(runs[0].ended.empty());
  EXPECT_EQ(runs[1].outcome, -1);  // never ended
  EXPECT_TRUE(runs[1].ended.empty());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].records, 10);
  EXPECT_EQ(listed[0].transferred, 9);

  // An undone run's files no longer count as imported.
  ASSERT_EQ(J().MarkUndone(first), 0);
  JournalRun found;
  JournalFile file;
  EXPECT_EQ(J().FindImportedFile("001", "aa", found, file), 4);

  // Prune by start time: every run started before the date goes, with its files.
  int64_t dropped = -1;
  ASSERT_EQ(J().PruneRuns("1999-01-01 00:00:00", dropped), 0);
  EXPECT_EQ(dropped, 0);
  ASSERT_EQ(J().PruneRuns("9999-01-01 00:00:00", dropped), 0) << store_->TextERRORSQL();
  EXPECT_EQ(dropped, 3);
  ASSERT_EQ(J().ListRuns("", runs, listed), 0);
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(listed.empty());
  EXPECT_GT(NewRun(), partial) << "a run number is never given twice";
}

// A run is seen going on by other workstations from its start to its end,
// and no longer once the process that ran it is gone without ending it.
TEST_P(JournalTest, ARunIsGoingOnUntilItEndsOrItsProcessIsGone) {
  auto other = NewStore("001", 2);
  ASSERT_TRUE(other);
  const int64_t ended = NewRun();
  EXPECT_TRUE(other->Journal()->RunGoingOn(ended));
  EXPECT_FALSE(J().RunGoingOn(ended)) << "not another's";
  ASSERT_EQ(J().CloseRun(ended, 0), 0);
  EXPECT_FALSE(other->Journal()->RunGoingOn(ended));

  const int64_t killed = NewRun();
  EXPECT_TRUE(other->Journal()->RunGoingOn(killed));
  store_->Dispose();
  store_.reset();
  // A server ends the closed session's locks a moment after the close.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    gone = !other->Journal()->RunGoingOn(killed);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the run of a store that is gone still reads as going on";
}

TEST_P(JournalTest, AJournaledWriteWaitsForTheServerNoMoreThanAPlainOne) {
  std::string blk = Open(*store_, kFileArc);
  for (const char* code : {"A001", "A002", "A003", "A004", "A005", "A006", "A007", "A008"})
    ASSERT_EQ(Insert(*store_, blk, Record(code, "X")).status, 0);
  const int64_t run = NewRun();
  // Each kind of write without and with the journal, in a transaction as the
  // import writes; the second round of each, once its statements are prepared.
  auto round = [&](const char* update_code, const char* delete_code, const char* new_code) {
    ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
    ASSERT_EQ(Call(*store_, 5, blk, 0, update_code).status, 0);
    const int64_t start = store_->ServerRoundTrips();
    ASSERT_EQ(Call(*store_, 3, blk, 0, "", Record(update_code, "Y"), kRecLen).status, 0);
    ASSERT_EQ(Insert(*store_, blk, Record(new_code, "Z")).status, 0);
    const int64_t writes = store_->ServerRoundTrips() - start;
    ASSERT_EQ(Call(*store_, 5, blk, 0, delete_code).status, 0);
    const int64_t before_delete = store_->ServerRoundTrips();
    ASSERT_EQ(Call(*store_, 4, blk, 0).status, 0);
    const int64_t deletes = store_->ServerRoundTrips() - before_delete;
    ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
    RecordProperty(std::string("round trips ") + update_code, static_cast<int>(writes + deletes));
    counts_.push_back(writes + deletes);
  };
  round("A001", "A002", "B001");  // prepares the plain statements
  round("A003", "A004", "B002");
  store_->SetJournaledRun(run, "0001");
  round("A005", "A006", "B003");  // prepares the journaled ones
  round("A007", "A008", "B004");
  store_->SetJournaledRun(0, "");
  ASSERT_EQ(counts_.size(), 4u);
  EXPECT_EQ(counts_[3], counts_[1]);
  if (GetParam() == Backend::kPostgres) {
    EXPECT_GT(counts_[0], 0);
  }
  EXPECT_EQ(Writes(run).size(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Backends, JournalTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);

}  // namespace
}  // namespace qorvan::platform::testing
