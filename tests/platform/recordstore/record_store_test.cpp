// Conformance suite of the record store: every test runs on SQLite and on
// PostgreSQL, through the operation codes the framework sends.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <tuple>

#include "platform/fs.h"
#include "platform/sysroot.h"
#include "platform/recordstore/pg_store.h"
#include "platform/recordstore/record_store.h"
#include "platform/system.h"
#include "store_fixture.h"

namespace qorvan::platform::testing {
namespace {

std::string Code(const Reply& r) { return r.data.substr(0, 4); }

std::string ReadNote(const std::string& path) {
  std::ifstream f(path);
  std::string s;
  std::getline(f, s);
  return s;
}

bool WaitFor(const std::function<bool()>& ok, int ms = 10000) {
  for (int i = 0; i < ms / 50; ++i) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ok();
}

class RecordStoreTest : public StoreTest {
 protected:
  // File 1 holding: A001 Rossi, A002 Bianchi, A003 rossi, B001 Verdi, B002 ROSSI.
  std::string Fill() {
    std::string blk = Open(*store_, kFileArc);
    for (const auto& [code, name] : std::vector<std::pair<std::string, std::string>>{
             {"A001", "Rossi"}, {"A002", "Bianchi"}, {"A003", "rossi"}, {"B001", "Verdi"},
             {"B002", "ROSSI"}}) {
      Reply r = Insert(*store_, blk, Record(code, name, 10.5, 2023));
      EXPECT_EQ(r.status, 0) << code << " " << store_->TextERRORSQL();
    }
    return blk;
  }
};

// ------------------------------------------------------------ the operation table

struct OpCase {
  int16_t op;
  int key_number;
  std::string key;
  int16_t status;
  std::string code;  // record found ("" = none / key only)
  std::string key_out;
};

TEST_P(RecordStoreTest, OperationTable) {
  std::string blk = Fill();
  const std::string r10 = std::string("ROSSI     ");
  const OpCase cases[] = {
      {5, 0, "A002", 0, "A002", "A002"},
      {5, 0, "A004", 4, "", ""},
      {8, 0, "A002", 0, "A003", "A003"},
      {8, 0, "B002", 9, "", ""},
      {9, 0, "A002", 0, "A002", "A002"},
      {9, 0, "A0025", 0, "A002", "A002"},  // cut to the key length
      {9, 0, "A00", 0, "A001", "A001"},    // NUL-padded, never blanks
      {10, 0, "A002", 0, "A001", "A001"},
      {10, 0, "A001", 9, "", ""},
      {11, 0, "A002", 0, "A002", "A002"},
      {11, 0, "A0029", 0, "A002", "A002"},
      {11, 0, "A00\xff", 0, "A003", "A003"},
      {12, 0, "", 0, "A001", "A001"},
      {13, 0, "", 0, "B002", "B002"},
      {55, 0, "A003", 0, "", "A003"},
      {58, 0, "A003", 0, "", "B001"},
      {59, 0, "B", 0, "", "B001"},
      {50, 0, "B", 0, "", "B001"},
      {60, 0, "B001", 0, "", "A003"},
      {61, 0, "B000", 0, "", "A003"},
      {62, 0, "", 0, "", "A001"},
      {63, 0, "", 0, "", "B002"},
      {5, 1, "rossi     ", 0, "A001", r10},     // case-insensitive, first by position
      {5, 1, "rossi", 4, "", ""},               // NUL-padded: not the blank-padded name
      {5, 1, "ROSSI     ", 0, "A001", r10},
      {5, 1, "Verdi     ", 0, "B001", "VERDI     "},
      {8, 1, "BIANCHI   ", 0, "A001", r10},
      {10, 1, "VERDI     ", 0, "B002", r10},     // last of the duplicates
      {12, 1, "", 0, "A002", "BIANCHI   "},
      {13, 1, "", 0, "B001", "VERDI     "},
      {5, 2, "A001", 6, "", ""},            // no key 3
  };
  for (const OpCase& c : cases) {
    SCOPED_TRACE("op " + std::to_string(c.op) + " key " + std::to_string(c.key_number) + " '" + c.key + "'");
    Reply r = Call(*store_, c.op, blk, c.key_number, c.key);
    ASSERT_EQ(r.status, c.status) << store_->TextERRORSQL();
    if (c.status != 0) continue;
    EXPECT_EQ(r.key, c.key_out);
    if (!c.code.empty()) {
      EXPECT_EQ(Code(r), c.code);
      EXPECT_EQ(r.len, kRecLen);
      EXPECT_EQ(r.data.size(), static_cast<size_t>(kRecLen));
    } else {
      EXPECT_EQ(r.data, std::string(256, '\0'));  // key only: no data
    }
  }
}

TEST_P(RecordStoreTest, NextAndPreviousWalkTheKeyPath) {
  std::string blk = Fill();
  std::vector<std::string> seen;
  Reply r = Call(*store_, 12, blk, 0);
  while (r.status == 0) {
    seen.push_back(Code(r));
    r = Call(*store_, 6, blk, 0);
  }
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(seen, (std::vector<std::string>{"A001", "A002", "A003", "B001", "B002"}));
  seen.clear();
  r = Call(*store_, 13, blk, 0);
  while (r.status == 0) {
    seen.push_back(Code(r));
    r = Call(*store_, 57, blk, 0);  // key-only previous: position moves all the same
    if (r.status == 0) r = Call(*store_, 23, blk, 0, "", PosBytes(PosOf(blk)));
  }
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(seen, (std::vector<std::string>{"B002", "B001", "A003", "A002", "A001"}));
}

TEST_P(RecordStoreTest, DuplicatesComeBackInPositionOrder) {
  std::string blk = Fill();
  std::vector<std::string> seen;
  Reply r = Call(*store_, 5, blk, 1, "Rossi     ");
  while (r.status == 0) {
    seen.push_back(Code(r));
    r = Call(*store_, 6, blk, 1);
  }
  EXPECT_EQ(r.status, 9);
  EXPECT_EQ(seen, (std::vector<std::string>{"A001", "A003", "B002", "B001"}));
  seen.clear();
  r = Call(*store_, 13, blk, 1);
  while (r.status == 0) {
    seen.push_back(Code(r));
    r = Call(*store_, 7, blk, 1);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"B001", "B002", "A003", "A001", "A002"}));
}

TEST_P(RecordStoreTest, NextSwitchesToAnotherKeyPathFromTheCurrentRecord) {
  std::string blk = Fill();
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A003").status, 0);  // rossi, second of the ROSSI
  Reply r = Call(*store_, 6, blk, 1);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(Code(r), "B002");
}

TEST_P(RecordStoreTest, EmptyFileAnswersEndOfFileAndNoCurrentRecord) {
  std::string blk = Open(*store_, kFileArc);
  EXPECT_EQ(Call(*store_, 12, blk, 0).status, 9);
  EXPECT_EQ(Call(*store_, 13, blk, 0).status, 9);
  EXPECT_EQ(Call(*store_, 62, blk, 1).status, 9);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "A001").status, 4);
  EXPECT_EQ(Call(*store_, 9, blk, 0, "A001").status, 9);
  EXPECT_EQ(Call(*store_, 6, blk, 0).status, 8);
  EXPECT_EQ(Call(*store_, 3, blk, 0, "", Record("A001", "X"), kRecLen).status, 8);
  EXPECT_EQ(Call(*store_, 4, blk, 0).status, 8);
  EXPECT_EQ(Call(*store_, 22, blk, 0).status, 8);
  EXPECT_EQ(Call(*store_, 23, blk, 0, "", PosBytes(12345)).status, 43);
}

TEST_P(RecordStoreTest, PositionsSurviveUpdatesAndAreNeverReused) {
  std::string blk = Fill();
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A002").status, 0);
  int64_t pos = PosOf(blk);
  Reply g = Call(*store_, 22, blk, 0);
  ASSERT_EQ(g.status, 0);
  EXPECT_EQ(g.data, PosBytes(pos));
  ASSERT_EQ(Call(*store_, 3, blk, 0, "", Record("A009", "Neri"), kRecLen).status, 0);
  EXPECT_EQ(PosOf(blk), pos);
  Reply d = Call(*store_, 23, blk, 1, "", PosBytes(pos));
  ASSERT_EQ(d.status, 0);
  EXPECT_EQ(Code(d), "A009");
  EXPECT_EQ(d.key, "NERI      ");
  // Get direct set the key path to key 2: next follows the names.
  Reply n = Call(*store_, 6, blk, 1);
  ASSERT_EQ(n.status, 0);
  EXPECT_EQ(Code(n), "A001");
  // The highest position, deleted, is never handed out again.
  ASSERT_EQ(Call(*store_, 13, blk, 0).status, 0);  // A009 is now last
  ASSERT_EQ(Call(*store_, 5, blk, 0, "B002").status, 0);
  int64_t last = PosOf(blk);
  ASSERT_EQ(Call(*store_, 4, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 23, blk, 0, "", PosBytes(last)).status, 43);
  Reply ins = Insert(*store_, blk, Record("C001", "Gialli"));
  ASSERT_EQ(ins.status, 0);
  EXPECT_GT(PosOf(blk), last);
}

TEST_P(RecordStoreTest, DeleteKeepsTheWayForward) {
  std::string blk = Fill();
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A002").status, 0);
  ASSERT_EQ(Call(*store_, 4, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 4, blk, 0).status, 8);
  Reply n = Call(*store_, 6, blk, 0);
  ASSERT_EQ(n.status, 0);
  EXPECT_EQ(Code(n), "A003");
  EXPECT_EQ(Call(*store_, 5, blk, 0, "A002").status, 4);
}

TEST_P(RecordStoreTest, DuplicateKeyRefusedOnInsertAndUpdate) {
  std::string blk = Fill();
  Reply r = Insert(*store_, blk, Record("A002", "Altro"));
  EXPECT_EQ(r.status, 5);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A003").status, 0);
  EXPECT_EQ(Call(*store_, 3, blk, 0, "", Record("A001", "rossi"), kRecLen).status, 5);
  Reply a = Call(*store_, 5, blk, 0, "A003");
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.data, Record("A003", "rossi", 10.5, 2023));
  // Duplicates on key 2 are fine.
  EXPECT_EQ(Insert(*store_, blk, Record("C001", "Rossi")).status, 0);
}

TEST_P(RecordStoreTest, RefusedInsertLeavesTheTransactionUsable) {
  std::string blk = Fill();
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 19, blk, 0).status, 37);
  EXPECT_EQ(Insert(*store_, blk, Record("C001", "Uno")).status, 0);
  EXPECT_EQ(Insert(*store_, blk, Record("A001", "Doppio")).status, 5);
  EXPECT_EQ(Insert(*store_, blk, Record("C002", "Due")).status, 0);
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0) << store_->TextERRORSQL();
  EXPECT_EQ(Call(*store_, 20, blk, 0).status, 39);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "C001").status, 0);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "C002").status, 0);
}

// Transactions that send nothing, and one that begins with a read.
TEST_P(RecordStoreTest, EmptyTransactionsEndCleanlyAndAReadCanOpenOne) {
  std::string blk = Fill();
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 20, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 21, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 21, blk, 0).status, 39);
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A002").status, 0);
  ASSERT_EQ(Call(*store_, 3, blk, 0, "", Record("A002", "Gialli"), kRecLen).status, 0);
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "A002").data, Record("A002", "Gialli"));
}

// The waits for the server are counted: one per keyed read, the BEGIN of a
// transaction travelling with its first statement, nothing for an empty
// transaction; the embedded database never waits for a server.
TEST_P(RecordStoreTest, WaitsForTheServerAreCounted) {
  std::string blk = Fill();
  const bool server = GetParam() == Backend::kPostgres;
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A001").status, 0);  // the statement is prepared now
  const int64_t start = store_->ServerRoundTrips();
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A002").status, 0);
  EXPECT_EQ(store_->ServerRoundTrips() - start, server ? 1 : 0);
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
  EXPECT_EQ(store_->ServerRoundTrips() - start, server ? 1 : 0) << "an empty transaction costs nothing";
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A001").status, 0);
  EXPECT_EQ(store_->ServerRoundTrips() - start, server ? 2 : 0) << "BEGIN goes with the first read";
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
  EXPECT_EQ(store_->ServerRoundTrips() - start, server ? 3 : 0);
}

// Reads asked for ahead answer exactly as the reads themselves, and on a
// server all of them together cost the one wait of the statement they
// travel behind.  A locking read ahead that nobody asks for gives its lock
// back with the transaction's end; a write to a file drops what was read
// ahead of it, so the read then sees the write.
TEST_P(RecordStoreTest, ReadsAskedForAheadAnswerAsTheReadsThemselvesInOneWait) {
  std::string blk = Fill();
  std::string blk2 = Open(*store_, kFileArc);
  auto other = NewStore("001", 2);
  ASSERT_TRUE(other);
  std::string oblk = Open(*other, kFileArc);
  const bool server = GetParam() == Backend::kPostgres;
  const std::string r10 = "ROSSI     ";
  const OpCase cases[] = {
      {5, 0, "A002", 0, "A002", "A002"},   {5, 0, "A004", 4, "", ""},        {8, 0, "A002", 0, "A003", "A003"},
      {8, 0, "B002", 9, "", ""},           {10, 0, "A002", 0, "A001", "A001"}, {11, 0, "A00\xff", 0, "A003", "A003"},
      {55, 0, "A003", 0, "", "A003"},      {61, 0, "B000", 0, "", "A003"},    {5, 1, "ROSSI     ", 0, "A001", r10},
      {405, 0, "B001", 0, "B001", "B001"},
  };
  // Each read once for real: its statement is prepared from then on.
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  for (const OpCase& c : cases) Call(*store_, c.op, blk, c.key_number, c.key);
  ASSERT_EQ(Call(*store_, 21, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 27, blk, -2).status, 0);

  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A001").status, 0);
  const int64_t start = store_->ServerRoundTrips();
  for (const OpCase& c : cases) store_->ReadAhead(c.op, blk, "", c.key, static_cast<int16_t>(c.key_number));
  ASSERT_EQ(Code(Call(*store_, 5, blk2, 0, "B002")), "B002");
  EXPECT_EQ(store_->ServerRoundTrips() - start, server ? 1 : 0);
  for (const OpCase& c : cases) {
    SCOPED_TRACE("op " + std::to_string(c.op) + " key " + std::to_string(c.key_number) + " '" + c.key + "'");
    Reply r = Call(*store_, c.op, blk, c.key_number, c.key);
    ASSERT_EQ(r.status, c.status) << store_->TextERRORSQL();
    if (c.status != 0) continue;
    EXPECT_EQ(r.key, c.key_out);
    if (!c.code.empty()) {
      EXPECT_EQ(Code(r), c.code);
    }
  }
  EXPECT_EQ(store_->ServerRoundTrips() - start, server ? 1 : 0) << "every answer came ahead";
  EXPECT_EQ(Call(*other, 405, oblk, 0, "B001").status, 84) << "the lock read ahead is held";

  store_->ReadAhead(405, blk, "", "B002", 0);
  ASSERT_EQ(Call(*store_, 5, blk2, 0, "A003").status, 0);
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
  EXPECT_EQ(Call(*other, 405, oblk, 0, "B002").status, 0) << "a lock read ahead and never asked for is given back";
  EXPECT_EQ(Call(*other, 27, oblk, -2).status, 0);

  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A002").status, 0);
  store_->ReadAhead(5, blk, "", "A002", 0);
  ASSERT_EQ(Call(*store_, 5, blk2, 0, "A003").status, 0);
  ASSERT_EQ(Call(*store_, 3, blk, 0, "", Record("A002", "Cambiato"), kRecLen).status, 0);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "A002").data, Record("A002", "Cambiato"));
  ASSERT_EQ(Call(*store_, 21, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 27, blk, -2).status, 0);
  EXPECT_EQ(Call(*other, 405, oblk, 0, "B001").status, 0);
}

// The last write of a transaction can carry its commit: on a server the
// end of the transaction then costs no wait of its own.  A write that
// changes nothing (the record locked by another holder) commits nothing and
// leaves the transaction open, so what follows is still rolled back with it.
TEST_P(RecordStoreTest, TheLastWriteCarriesTheCommitUnlessItChangesNothing) {
  std::string blk = Fill();
  auto other = NewStore("001", 2);
  ASSERT_TRUE(other);
  std::string oblk = Open(*other, kFileArc);
  const bool server = GetParam() == Backend::kPostgres;
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A001").status, 0);
  store_->CommitWithNextWrite();
  ASSERT_EQ(Call(*store_, 3, blk, 0, "", Record("A001", "Primo"), kRecLen).status, 0);  // prepared now
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);

  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A001").status, 0);
  const int64_t start = store_->ServerRoundTrips();
  store_->CommitWithNextWrite();
  ASSERT_EQ(Call(*store_, 3, blk, 0, "", Record("A001", "Cambiato"), kRecLen).status, 0);
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
  EXPECT_EQ(store_->ServerRoundTrips() - start, server ? 1 : 0) << "the commit went with the update";
  EXPECT_EQ(Call(*other, 5, oblk, 0, "A001").data, Record("A001", "Cambiato"));

  ASSERT_EQ(Call(*other, 405, oblk, 0, "A002").status, 0);
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Insert(*store_, blk, Record("C001", "Nuovo")).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A002").status, 0);
  store_->CommitWithNextWrite();
  EXPECT_EQ(Call(*store_, 3, blk, 0, "", Record("A002", "Bloccato"), kRecLen).status, 84);
  ASSERT_EQ(Call(*store_, 21, blk, 0).status, 0);
  EXPECT_EQ(Call(*other, 5, oblk, 0, "C001").status, 4) << "nothing was committed";
  EXPECT_EQ(Call(*other, 5, oblk, 0, "A002").data, Record("A002", "Bianchi", 10.5, 2023));
  EXPECT_EQ(Call(*other, 27, oblk, -2).status, 0);

  // An insert carries the commit as well; refused (a duplicate), it commits nothing.
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A001").status, 0);
  const int64_t insert_start = store_->ServerRoundTrips();
  store_->CommitWithNextWrite();
  ASSERT_EQ(Insert(*store_, blk, Record("C002", "Inserito")).status, 0);
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
  EXPECT_EQ(store_->ServerRoundTrips() - insert_start, server ? 1 : 0) << "the commit went with the insert";
  EXPECT_EQ(Call(*other, 5, oblk, 0, "C002").data, Record("C002", "Inserito"));
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Insert(*store_, blk, Record("C003", "Prima")).status, 0);
  store_->CommitWithNextWrite();
  EXPECT_EQ(Insert(*store_, blk, Record("A001", "Doppio")).status, 5);
  ASSERT_EQ(Call(*store_, 21, blk, 0).status, 0);
  EXPECT_EQ(Call(*other, 5, oblk, 0, "C003").status, 4) << "nothing was committed";
}

// Reads asked ahead once the commit goes with the last write travel behind
// that commit and answer the next transaction: they see what the commit
// wrote, and cost it no wait.  When the write commits nothing they are not
// kept, and a write of the next transaction to their file drops them.
TEST_P(RecordStoreTest, ReadsAskedBehindTheCommitAnswerTheNextTransaction) {
  std::string blk = Fill();
  auto other = NewStore("001", 2);
  ASSERT_TRUE(other);
  std::string oblk = Open(*other, kFileArc);
  const bool server = GetParam() == Backend::kPostgres;
  auto last_write = [&](const std::string& code, const std::string& name, std::initializer_list<const char*> next) {
    EXPECT_EQ(Call(*store_, 19, blk, 0).status, 0);
    EXPECT_EQ(Call(*store_, 5, blk, 0, code).status, 0);
    store_->CommitWithNextWrite();
    for (const char* key : next) store_->ReadAhead(5, blk, "", key, 0);
    return Call(*store_, 3, blk, 0, "", Record(code, name), kRecLen).status;
  };
  ASSERT_EQ(last_write("A001", "Primo", {}), 0);  // the statements prepared
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);

  int64_t start = store_->ServerRoundTrips();
  ASSERT_EQ(last_write("A001", "Secondo", {"A001", "A002", "A004"}), 0);
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "A001").data, Record("A001", "Secondo")) << "read after the commit";
  EXPECT_EQ(Call(*store_, 5, blk, 0, "A002").data, Record("A002", "Bianchi", 10.5, 2023));
  EXPECT_EQ(Call(*store_, 5, blk, 0, "A004").status, 4);
  EXPECT_EQ(store_->ServerRoundTrips() - start, server ? 2 : 0) << "the next transaction's reads came with the commit";
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);

  // Changed by another after the commit: the answer read behind it still
  // holds for the next transaction, until that one writes to the file.
  auto change_elsewhere = [&](const std::string& code) {
    ASSERT_EQ(Call(*other, 5, oblk, 0, code).status, 0);
    ASSERT_EQ(Call(*other, 3, oblk, 0, "", Record(code, "Altrove"), kRecLen).status, 0);
  };
  ASSERT_EQ(last_write("A001", "Terzo", {"A002"}), 0);
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
  change_elsewhere("A002");
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A001").status, 0);
  ASSERT_EQ(Call(*store_, 3, blk, 0, "", Record("A001", "Quarto"), kRecLen).status, 0);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "A002").data, Record("A002", "Altrove")) << "dropped by the write";
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);

  // A write that commits nothing (the record held by another) keeps
  // nothing read behind it.
  ASSERT_EQ(Call(*other, 405, oblk, 0, "B001").status, 0);
  EXPECT_EQ(last_write("B001", "Bloccato", {"A003"}), 84);
  ASSERT_EQ(Call(*store_, 21, blk, 0).status, 0);
  ASSERT_EQ(Call(*other, 27, oblk, -2).status, 0);
  change_elsewhere("A003");
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  start = store_->ServerRoundTrips();
  EXPECT_EQ(Call(*store_, 5, blk, 0, "A003").data, Record("A003", "Altrove"));
  EXPECT_EQ(store_->ServerRoundTrips() - start, server ? 1 : 0);
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
}

// An insert answered later travels with the next write (here carrying the
// commit as well): the three cost one wait.  Refused there, the refusal is
// what the next operation and the end of the transaction answer, and the
// transaction leaves nothing behind.
TEST_P(RecordStoreTest, AnInsertAnsweredLaterGoesWithTheNextWriteAndItsRefusalStopsTheRest) {
  std::string blk = Fill();
  std::string rows = Open(*store_, kFileArc);
  auto other = NewStore("001", 2);
  ASSERT_TRUE(other);
  std::string oblk = Open(*other, kFileArc);
  const bool server = GetParam() == Backend::kPostgres;
  auto transaction = [&](const std::string& code, const std::string& name) {
    EXPECT_EQ(Call(*store_, 19, blk, 0).status, 0);
    EXPECT_EQ(Call(*store_, 5, blk, 0, "A001").status, 0);
    const int64_t start = store_->ServerRoundTrips();
    store_->InsertAnsweredLater();
    const int16_t inserted = Insert(*store_, rows, Record(code, name)).status;
    store_->CommitWithNextWrite();
    const int16_t updated = Call(*store_, 3, blk, 0, "", Record("A001", name), kRecLen).status;
    return std::make_tuple(inserted, updated, store_->ServerRoundTrips() - start);
  };
  transaction("C000", "Primo");  // the statements prepared
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);

  const auto [inserted, updated, waits] = transaction("C001", "Secondo");
  EXPECT_EQ(inserted, 0);
  EXPECT_EQ(updated, 0);
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
  EXPECT_EQ(waits, server ? 1 : 0) << "insert, update and commit in one wait";
  EXPECT_EQ(Call(*other, 5, oblk, 0, "C001").data, Record("C001", "Secondo"));
  EXPECT_EQ(Call(*other, 5, oblk, 0, "A001").data, Record("A001", "Secondo"));

  // A duplicate: refused where the server answers it.
  const auto [dup, after_dup, dup_waits] = transaction("A002", "Terzo");
  EXPECT_EQ(dup, server ? 0 : 5);
  EXPECT_EQ(after_dup, server ? 5 : 0) << "the next write answers the insert's refusal";
  if (server) {
    EXPECT_EQ(Call(*store_, 5, blk, 0, "B001").status, 5) << "and so does every later operation";
    EXPECT_EQ(Call(*store_, 20, blk, 0).status, 5) << "nothing is committed";
  }
  ASSERT_EQ(Call(*store_, 21, blk, 0).status, server ? 39 : 0);
  EXPECT_EQ(Call(*other, 5, oblk, 0, "A001").data, Record("A001", "Secondo"));
  EXPECT_EQ(Call(*other, 5, oblk, 0, "A002").data, Record("A002", "Bianchi", 10.5, 2023));
  // The store goes on as before.
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "B001").status, 0);
  EXPECT_EQ(Call(*store_, 21, blk, 0).status, 0);
}

TEST_P(RecordStoreTest, AbortedTransactionLeavesNoTrace) {
  std::string blk = Fill();
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Insert(*store_, blk, Record("C001", "Nuovo")).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A001").status, 0);
  ASSERT_EQ(Call(*store_, 3, blk, 0, "", Record("A001", "Cambiato"), kRecLen).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "B001").status, 0);
  ASSERT_EQ(Call(*store_, 4, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 21, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 21, blk, 0).status, 39);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "C001").status, 4);
  Reply a = Call(*store_, 5, blk, 0, "A001");
  ASSERT_EQ(a.status, 0);
  EXPECT_EQ(a.data, Record("A001", "Rossi", 10.5, 2023));
  EXPECT_EQ(Call(*store_, 5, blk, 0, "B001").status, 0);
}

// A rewrite with the bytes read in the same transaction changes nothing; it
// must still land when the record was changed through another cursor since.
TEST_P(RecordStoreTest, RewriteWithTheBytesReadLandsWhenTheRecordChangedMeanwhile) {
  std::string blk = Fill();
  std::string other = Open(*store_, kFileArc);
  const std::string original = Record("A001", "Rossi", 10.5, 2023);
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A001").data, original);
  Reply same = Call(*store_, 3, blk, 0, "", original, kRecLen);
  ASSERT_EQ(same.status, 0);
  EXPECT_EQ(same.key, "A001");
  ASSERT_EQ(Call(*store_, 5, other, 0, "A001").status, 0);
  ASSERT_EQ(Call(*store_, 3, other, 0, "", Record("A001", "Cambiato"), kRecLen).status, 0);
  ASSERT_EQ(Call(*store_, 3, blk, 0, "", original, kRecLen).status, 0);
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 5, other, 0, "A001").data, original);
  EXPECT_EQ(Call(*store_, 5, other, 1, "ROSSI     ").status, 0);
}

TEST_P(RecordStoreTest, CrashInTheMiddleOfATransactionLeavesTheArchivesAsTheyWere) {
  std::string blk = Fill();
  int pid = SpawnChild("txcrash", "C777");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(ReadNote(ChildFile("txcrash.ready")), "0");
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // The child's write transaction dies with it; the archive takes writes again.
  EXPECT_EQ(Call(*store_, 5, blk, 0, "C777").status, 4);
  EXPECT_EQ(Insert(*store_, blk, Record("C778", "Dopo")).status, 0) << store_->TextERRORSQL();
  EXPECT_EQ(Call(*store_, 5, blk, 0, "C777").status, 4);
}

TEST_P(RecordStoreTest, ArchivesAreKeptApartAndTablesShared) {
  std::string blk1 = Fill();
  auto other = NewStore("002");
  ASSERT_TRUE(other);
  std::string blk2 = Open(*other, kFileArc);
  EXPECT_EQ(Call(*other, 12, blk2, 0).status, 9);
  EXPECT_EQ(Insert(*other, blk2, Record("A001", "Altro archivio")).status, 0);  // same key, other archive
  EXPECT_EQ(Call(*other, 5, blk2, 0, "A002").status, 4);
  std::string arc, hist;
  EXPECT_TRUE(other->SQLHelper_GetPosBlk(blk2, 1, arc, hist));
  EXPECT_EQ(arc, "002");
  // Positions of another archive are not reachable either.
  ASSERT_EQ(Call(*store_, 5, blk1, 0, "A001").status, 0);
  EXPECT_EQ(Call(*other, 23, blk2, 0, "", PosBytes(PosOf(blk1))).status, 43);
  // A TAB file is one table for every archive.
  std::string t1 = Open(*store_, kFileTab), t2 = Open(*other, kFileTab);
  ASSERT_EQ(Insert(*store_, t1, Record("Z001", "Comune")).status, 0);
  EXPECT_EQ(Call(*other, 5, t2, 0, "Z001").status, 0);
}

TEST_P(RecordStoreTest, LockSeenByAnotherProcessAndReleasedByUnlockAll) {
  std::string blk = Fill();
  int pid = SpawnChild("lock", "A002");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(ReadNote(ChildFile("lock.ready")), "0");
  EXPECT_EQ(Call(*store_, 405, blk, 0, "A002").status, 84);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "A002").status, 0);  // reading without a lock is allowed
  EXPECT_EQ(Call(*store_, 3, blk, 0, "", Record("A002", "Mio"), kRecLen).status, 84);
  EXPECT_EQ(Call(*store_, 4, blk, 0).status, 84);
  EXPECT_EQ(Call(*store_, 405, blk, 0, "A001").status, 0);  // other records are free
  std::ofstream(ChildFile("release")) << "1";
  ASSERT_TRUE(WaitFor([&] { return access(ChildFile("released").c_str(), F_OK) == 0; }));
  EXPECT_EQ(Call(*store_, 405, blk, 0, "A002").status, 0);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST_P(RecordStoreTest, LockVanishesWhenItsHolderIsKilled) {
  std::string blk = Fill();
  int pid = SpawnChild("lock", "B001");
  ASSERT_GT(pid, 0);
  ASSERT_EQ(ReadNote(ChildFile("lock.ready")), "0");
  EXPECT_EQ(Call(*store_, 405, blk, 0, "B001").status, 84);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // The server notices a dead session at once, but give it a moment.
  EXPECT_TRUE(WaitFor([&] { return Call(*store_, 405, blk, 0, "B001").status == 0; }));
}

TEST_P(RecordStoreTest, LocksBetweenInstancesAndUnlockOfOneBlock) {
  std::string blk = Fill();
  auto other = NewStore("001", 2);
  ASSERT_TRUE(other);
  std::string oblk = Open(*other, kFileArc);
  ASSERT_EQ(Call(*store_, 405, blk, 0, "A001").status, 0);
  ASSERT_EQ(Call(*store_, 409, blk, 0, "A002").status, 0);
  EXPECT_EQ(Call(*other, 405, oblk, 0, "A001").status, 84);
  EXPECT_EQ(Call(*other, 409, oblk, 0, "A002").status, 84);
  // Get direct with a lock answers 84 as well.
  ASSERT_EQ(Call(*store_, 5, blk, 0, "A001").status, 0);
  EXPECT_EQ(Call(*other, 423, oblk, 0, "", PosBytes(PosOf(blk))).status, 84);
  // Unlock of the current record (A002 after the get equal above? no: A001).
  EXPECT_EQ(Call(*store_, 27, blk, 0).status, 0);
  EXPECT_EQ(Call(*other, 405, oblk, 0, "A001").status, 0);
  EXPECT_EQ(Call(*other, 405, oblk, 0, "A002").status, 84);
  EXPECT_EQ(Call(*store_, 27, blk, -2).status, 0);
  EXPECT_EQ(Call(*other, 405, oblk, 0, "A002").status, 0);
  // Closing the holder's block releases its locks too.
  EXPECT_EQ(Call(*store_, 405, blk, 0, "A001").status, 84);
  EXPECT_EQ(Call(*other, 1, oblk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 405, blk, 0, "A001").status, 0);
}

// An automatic import lets a lock's release travel with its next statement:
// the record stays locked for the others until that statement (or until the
// deferral ends), never longer, and costs no wait of its own.  A lock taken
// again in that statement is taken after the release.
TEST_P(RecordStoreTest, AReleaseSentWithTheNextStatementFreesTheRecordThen) {
  std::string blk = Fill();
  auto other = NewStore("001", 2);
  ASSERT_TRUE(other);
  std::string oblk = Open(*other, kFileArc);
  store_->SetUnlocksWithNextStatement(true);
  ASSERT_EQ(Call(*store_, 405, blk, 0, "A001").status, 0);
  const int64_t before = store_->ServerRoundTrips();
  EXPECT_EQ(Call(*store_, 27, blk, 0).status, 0);
  EXPECT_EQ(store_->ServerRoundTrips(), before) << "the release waits for nothing";
  const bool server = GetParam() == Backend::kPostgres;
  EXPECT_EQ(Call(*other, 405, oblk, 0, "A001").status, server ? 84 : 0) << "released with the next statement";
  if (server) {
    ASSERT_EQ(Call(*store_, 5, blk, 0, "A002").status, 0);
    EXPECT_EQ(Call(*other, 405, oblk, 0, "A001").status, 0);
  }
  EXPECT_EQ(Call(*other, 27, oblk, -2).status, 0);
  // Released and taken again in one round trip: held afterwards.
  ASSERT_EQ(Call(*store_, 405, blk, 0, "A001").status, 0);
  EXPECT_EQ(Call(*store_, 27, blk, 0).status, 0);
  ASSERT_EQ(Call(*store_, 405, blk, 0, "A001").status, 0);
  EXPECT_EQ(Call(*other, 405, oblk, 0, "A001").status, 84);
  // The end of the deferral sends what is owed.
  EXPECT_EQ(Call(*store_, 27, blk, 0).status, 0);
  store_->SetUnlocksWithNextStatement(false);
  EXPECT_EQ(Call(*other, 405, oblk, 0, "A001").status, 0);
}

// A record locked through two blocks of one store (and twice through one) is
// held until the last of them lets it go, and free then: the store's own
// count of its locks and the database's agree, however the lock was taken.
TEST_P(RecordStoreTest, ARecordLockedThroughTwoBlocksIsFreeOnceBothLetItGo) {
  std::string blk = Fill();
  std::string blk2 = Open(*store_, kFileArc);
  auto other = NewStore("001", 2);
  ASSERT_TRUE(other);
  std::string oblk = Open(*other, kFileArc);
  ASSERT_EQ(Call(*store_, 405, blk, 0, "A001").status, 0);
  ASSERT_EQ(Call(*store_, 405, blk2, 0, "A001").status, 0);
  ASSERT_EQ(Call(*store_, 405, blk2, 0, "A001").status, 0);
  EXPECT_EQ(Call(*store_, 27, blk, -2).status, 0);
  EXPECT_EQ(Call(*other, 405, oblk, 0, "A001").status, 84);
  EXPECT_EQ(Call(*store_, 27, blk2, -2).status, 0);
  EXPECT_EQ(Call(*other, 405, oblk, 0, "A001").status, 0);
}

// Two holders numbering new records of one file at once: the second one's
// hold waits until the first one's transaction has ended, and its highest key
// is then the first one's new record, never the same as the first one read.
TEST_P(RecordStoreTest, NumberingHoldKeepsASecondHolderWaitingUntilTheFirstEnds) {
  std::string blk = Fill();
  auto other = NewStore("001", 2);
  ASSERT_TRUE(other);
  std::string oblk = Open(*other, kFileArc);
  std::string not_open(kPosBlockSize, ' ');
  EXPECT_EQ(store_->HoldNumbering(blk), kRsNoTransaction);
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  EXPECT_EQ(store_->HoldNumbering(not_open), kRsFileNotOpen);
  ASSERT_EQ(store_->HoldNumbering(blk), 0) << store_->TextERRORSQL();
  ASSERT_EQ(Call(*store_, 60, blk, 0, "B999").key, "B002");
  ASSERT_EQ(Insert(*store_, blk, Record("B003", "Neri")).status, 0);

  std::atomic<bool> held{false};
  std::string top;
  std::thread second([&] {
    if (Call(*other, 19, oblk, 0).status != 0 || other->HoldNumbering(oblk) != 0) return;
    held = true;
    top = Call(*other, 60, oblk, 0, "B999").key;
    Call(*other, 21, oblk, 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(held) << "the second holder numbers while the first has not ended";
  ASSERT_EQ(Call(*store_, 20, blk, 0).status, 0);
  second.join();
  EXPECT_TRUE(held);
  EXPECT_EQ(top, "B003");
}

TEST_P(RecordStoreTest, UnknownOperationCodeAnswersZeroWithoutACall) {
  std::string blk = Fill();
  std::string before = blk;
  for (int16_t op : {0, 14, 99, 401, 450, -5}) {
    Reply r = Call(*store_, op, blk, 0, "A001");
    EXPECT_EQ(r.status, 0) << op;
    EXPECT_EQ(r.data, std::string(256, '\0'));
    EXPECT_EQ(r.key, "A001");
  }
  EXPECT_EQ(blk, before);
  std::string junk(128, 'x');
  EXPECT_EQ(Call(*store_, 5, junk, 0, "A001").status, 3);
}

TEST_P(RecordStoreTest, ShortDataBufferAndReadOnlyOpen) {
  std::string blk = Fill();
  Reply r = Call(*store_, 5, blk, 0, "A001", "", 10);
  EXPECT_EQ(r.status, 22);
  EXPECT_EQ(r.len, 10);
  std::string ro(128, ' ');
  ASSERT_EQ(store_->MyBtrCall_OpenExt(kFileArc, -2, ro), 0);
  ASSERT_EQ(Call(*store_, 5, ro, 0, "A001").status, 0);
  EXPECT_EQ(Call(*store_, 4, ro, 0).status, 46);
  EXPECT_EQ(Insert(*store_, ro, Record("Q001", "No")).status, 46);
  std::string none(128, ' ');
  EXPECT_EQ(store_->MyBtrCall_OpenExt(77, 0, none), 12);
  EXPECT_EQ(store_->MyBtrCall_CreateExt(kFileArc, true, none), 59);
}

TEST_P(RecordStoreTest, InsertExtendedInsertsEachRecord) {
  std::string blk = Open(*store_, kFileArc);
  std::string buf = std::string("\x02\x00", 2);
  for (const std::string& rec : {Record("E001", "Uno"), Record("E002", "Due")}) {
    buf += std::string(1, static_cast<char>(rec.size())) + std::string(1, '\0') + rec;
  }
  Reply r = Call(*store_, 40, blk, 0, "", buf, static_cast<int32_t>(buf.size()));
  ASSERT_EQ(r.status, 0) << store_->TextERRORSQL();
  EXPECT_EQ(r.len, 2 + 8);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "E002").status, 0);
}

// ------------------------------------------------------------ SQL through the builder

TEST_P(RecordStoreTest, DeleteByKeyPrefixThroughTheBuilderWithBoundValues) {
  std::string blk = Fill();
  auto other = NewStore("002");
  std::string oblk = Open(*other, kFileArc);
  ASSERT_EQ(Insert(*other, oblk, Record("A001", "Altro")).status, 0);
  std::string table = store_->GetTabCompleteName(1);
  ASSERT_FALSE(table.empty());
  auto count = [&](RecordStore& s, const std::string& arc) {
    auto b = s.SQLHelper_GetObject(1, false, 0, nullptr);
    b->AddConfCampoValore("", table, "Sys_NumArc", 0, SqlValue::Text(arc));
    b->SetCount(true);
    return s.SQLHelper_GetCountResult(1, b->CreateSQL(), *b);
  };
  ASSERT_EQ(count(*store_, "001"), 5) << store_->SQLHelper_LastError();

  // A value holding a quote is a value: it deletes nothing.
  auto q = store_->SQLHelper_GetObject(1, false, 0, nullptr);
  ASSERT_TRUE(q->AddConfCampoValore("(", table, "Codice", 0, SqlValue::Text("A001' OR '1'='1")));
  ASSERT_TRUE(q->AddConfCampoValore(") AND", table, "Sys_NumArc", 0, SqlValue::Text("001")));
  q->SetDelete(true);
  std::string sql = q->CreateSQL();
  EXPECT_EQ(sql.find('\''), std::string::npos) << sql;
  ASSERT_TRUE(store_->SQLHelper_Delete(1, sql, *q)) << store_->SQLHelper_LastError();
  EXPECT_EQ(store_->SQLHelper_LastError(), "");
  EXPECT_EQ(count(*store_, "001"), 5);

  // The framework's shape: "(" Codice LIKE 'A%' ") AND" Sys_NumArc = '001'.
  auto b = store_->SQLHelper_GetObject(1, false, 0, nullptr);
  ASSERT_TRUE(b->AddConfLikeValore("(", table, "Codice", "A%"));
  ASSERT_TRUE(b->AddConfCampoValore(") AND", table, "Sys_NumArc", 0, SqlValue::Text("001")));
  b->SetDelete(true);
  ASSERT_TRUE(store_->SQLHelper_Delete(1, b->CreateSQL(), *b)) << store_->SQLHelper_LastError();
  EXPECT_EQ(count(*store_, "001"), 2);
  EXPECT_EQ(count(*other, "002"), 1);  // the other archive kept its A001
  EXPECT_EQ(Call(*store_, 5, blk, 0, "A003").status, 4);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "B001").status, 0);
}

TEST_P(RecordStoreTest, BuilderRefusesWhatIsNotItsOwn) {
  Fill();
  std::string table = store_->GetTabCompleteName(1);
  struct Case {
    const char* what;
    std::function<bool(SqlBuilder&)> add;
  };
  const Case cases[] = {
      {"unknown column", [&](SqlBuilder& b) { return b.AddConfCampoValore("", table, "Codice; DROP TABLE x", 0, SqlValue::Text("1")); }},
      {"image column", [&](SqlBuilder& b) { return b.AddConfCampoValore("", table, "image", 0, SqlValue::Text("1")); }},
      {"other table", [&](SqlBuilder& b) { return b.AddConfCampoValore("", "\"f002\"", "Codice", 0, SqlValue::Text("1")); }},
      {"operator", [&](SqlBuilder& b) { return b.AddConfCampoValore("1=1 OR", table, "Codice", 0, SqlValue::Text("1")); }},
      {"closing", [&](SqlBuilder& b) { return b.AddConfCampoValore_2("", table, "Codice", 0, SqlValue::Text("1"), ") OR 1=1"); }},
      {"comparison", [&](SqlBuilder& b) { return b.AddConfCampoValore("", table, "Codice", 9, SqlValue::Text("1")); }},
      {"order type", [&](SqlBuilder& b) { return b.AddOrderBy(table, "Codice", 7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto b = store_->SQLHelper_GetObject(1, false, 0, nullptr);
    ASSERT_TRUE(b);
    EXPECT_FALSE(c.add(*b));
    EXPECT_FALSE(b->LastError().empty());
    b->SetDelete(true);
    EXPECT_EQ(b->CreateSQL(), "");  // poisoned: never a wider DELETE
    EXPECT_FALSE(store_->SQLHelper_Delete(1, "DELETE FROM " + table, *b));
    EXPECT_FALSE(store_->SQLHelper_LastError().empty());
  }
  // A statement text that is not the builder's own is refused.
  auto b = store_->SQLHelper_GetObject(1, false, 0, nullptr);
  ASSERT_TRUE(b->AddConfCampoValore("", table, "codice", 0, SqlValue::Text("A001")));
  b->SetDelete(true);
  EXPECT_FALSE(store_->SQLHelper_Delete(1, "DELETE FROM " + table, *b));
  std::string blk = Open(*store_, kFileArc);
  EXPECT_EQ(Call(*store_, 5, blk, 0, "A002").status, 0);
}

TEST_P(RecordStoreTest, FieldColumnsHoldDecodedValues) {
  std::string blk = Fill();
  ASSERT_EQ(Insert(*store_, blk, Record("C001", std::string("Citt\xe0\0\0", 7), 250.25, 1999)).status, 0);
  std::string table = store_->GetTabCompleteName(1);
  auto count = [&](const std::function<void(SqlBuilder&)>& add) {
    auto b = store_->SQLHelper_GetObject(1, false, 0, nullptr);
    add(*b);
    b->SetCount(true);
    int64_t n = store_->SQLHelper_GetCountResult(1, b->CreateSQL(), *b);
    EXPECT_EQ(store_->SQLHelper_LastError(), "");
    return n;
  };
  EXPECT_EQ(count([&](SqlBuilder& b) { b.AddConfCampoValore("", table, "Nome", 0, SqlValue::Text("Rossi     ")); }), 1);
  EXPECT_EQ(count([&](SqlBuilder& b) { b.AddConfLikeValore("", table, "Nome", "Ross%"); }), 1);  // case matters
  EXPECT_EQ(count([&](SqlBuilder& b) { b.AddConfCampoValore("", table, "Nome", 0, SqlValue::Text("Citt\xe0     ")); }), 1);
  EXPECT_EQ(count([&](SqlBuilder& b) { b.AddConfCampoValore("", table, "Importo", 2, SqlValue::Double(100)); }), 1);
  EXPECT_EQ(count([&](SqlBuilder& b) { b.AddConfCampoValore("", table, "Anno", 0, SqlValue::Integer(2023)); }), 5);
  EXPECT_EQ(count([&](SqlBuilder& b) { b.AddConfCampoInValori("", table, "Codice", {SqlValue::Text("A001"), SqlValue::Text("B001")}); }), 2);
  EXPECT_EQ(count([&](SqlBuilder& b) { b.AddConfBetweenValori("", table, "Codice", SqlValue::Text("A002"), SqlValue::Text("B001")); }), 3);
  // An update moves the field columns with the image.
  ASSERT_EQ(Call(*store_, 5, blk, 0, "C001").status, 0);
  ASSERT_EQ(Call(*store_, 3, blk, 0, "", Record("C001", "Nuovo", 1, 1)).status, 0);
  EXPECT_EQ(count([&](SqlBuilder& b) { b.AddConfCampoValore("", table, "Importo", 2, SqlValue::Double(100)); }), 0);
}

TEST_P(RecordStoreTest, FieldDictionaryLoadedAfterOpenAddsAndFillsColumns) {
  // A store whose field dictionary comes after the file holds records.
  auto s = CreateRecordStore();
  s->SetPartialNameDB(partial_ + "b");
  s->SetSys_NumArc("001");
  s->SetPathProgramma(TestProgramFolder());
  ASSERT_EQ(s->Initialize(TestRoot(), "CER", "QVD"), 0) << s->TextERRORSQL();
  std::string blk = Open(*s, kFileArc);
  ASSERT_EQ(Insert(*s, blk, Record("A001", "Rossi", 7, 2020)).status, 0);
  ASSERT_TRUE(s->LoadCodCampiAlternativo(TestProgramFolder() + "\\CODCAMPIQVD.XML", "CODCAMPIQVD"))
      << s->TextERRORSQL();
  std::string table = s->GetTabCompleteName(1);
  auto b = s->SQLHelper_GetObject(1, false, 0, nullptr);
  b->AddConfCampoValore("", table, "Anno", 0, SqlValue::Integer(2020));
  b->SetCount(true);
  EXPECT_EQ(s->SQLHelper_GetCountResult(1, b->CreateSQL(), *b), 1) << s->SQLHelper_LastError();
  FieldInfo info;
  ASSERT_TRUE(s->ReadInfoCampoApplicativo(info, "T001.002"));
  EXPECT_EQ(info.NomeCampo, "Nome");
  EXPECT_EQ(info.Posizione, 5);
  ASSERT_TRUE(s->ReadInfoCampoByProgrApplicativo(info, "001.", "21"));
  EXPECT_EQ(info.NomeCampo, "Importo");
  EXPECT_EQ(info.Tipo, 8);
  EXPECT_FALSE(s->ReadInfoCampoApplicativo(info, "T009.001"));
  EXPECT_FALSE(s->ReadInfoCampoByProgrApplicativo(info, "001.", "2"));
  s.reset();
  if (backend_ == Backend::kPostgres) {
    std::string keep = partial_;
    partial_ += "b";
    TearDown();  // drops the second schema
    partial_ = keep;
  }
}

TEST_P(RecordStoreTest, TemporaryFilesBelongToTheirProcess) {
  std::string blk = Open(*store_, kFileTmp);
  ASSERT_EQ(Insert(*store_, blk, Record("T001", "Mio")).status, 0);
  ASSERT_EQ(Insert(*store_, blk, Record("T001", "Mio bis")).status, 0);  // duplicates allowed
  auto other = CreateRecordStore();
  other->SetPartialNameDB(partial_);
  other->SetSys_NumArc("001");
  other->SetSys_UserNumber(1);
  other->SetSys_ProcessId(424242);  // same user, another process
  other->SetPathProgramma(TestProgramFolder());
  ASSERT_EQ(other->Initialize(TestRoot(), "CER", "QVD"), 0);
  std::string oblk = Open(*other, kFileTmp);
  EXPECT_EQ(Call(*other, 12, oblk, 0).status, 9);
  ASSERT_EQ(Insert(*other, oblk, Record("T002", "Suo")).status, 0);
  store_->DeleteFromTabTmp(false);
  EXPECT_EQ(Call(*store_, 12, blk, 0).status, 9);
  EXPECT_EQ(Call(*other, 5, oblk, 0, "T002").status, 0);
}

// ------------------------------------------------------------ bad databases

TEST_P(RecordStoreTest, ForeignDatabaseIsRefusedNamingIt) {
  auto s = CreateRecordStore();
  s->SetPathProgramma(TestProgramFolder());
  if (backend_ == Backend::kSqlite) {
    s->SetPartialNameDB("estraneo");
    ASSERT_TRUE(WriteFileAtomic(TestRoot() + "\\estraneo.db", std::string(4096, 'x')));
    EXPECT_EQ(s->Initialize(TestRoot(), "CER", "QVD"), 20);
    EXPECT_NE(s->TextERRORSQL().find("estraneo.db"), std::string::npos) << s->TextERRORSQL();
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(TestRoot() + "\\estraneo.db", bytes));
    EXPECT_EQ(bytes, std::string(4096, 'x'));  // left untouched
    // An SQLite database of something else.
    s->SetPartialNameDB("altro");
    ASSERT_EQ(RunProcess({"sqlite3", HostPath(TestRoot() + "\\altro.db"), "CREATE TABLE clienti(x)"}), 0);
  } else {
    s->SetPartialNameDB(partial_);
    std::string schema;
    for (char c : partial_) schema += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    setenv("PGPASSWORD", GetEnv("QV_PG_PASSWORD").c_str(), 1);
    // The schema exists and holds a table of someone else, nothing of ours.
    ASSERT_EQ(RunProcess({"psql", "-q", "-h", GetEnv("QV_PG_HOST"), "-p", GetEnv("QV_PG_PORT"), "-U",
                          GetEnv("QV_PG_USER"), "-d", GetEnv("QV_PG_DB"), "-c",
                          "DROP SCHEMA IF EXISTS \"" + schema + "\" CASCADE; CREATE SCHEMA \"" + schema +
                              "\"; CREATE TABLE \"" + schema + "\".clienti(x int)"}),
              0);
  }
  EXPECT_EQ(s->Initialize(TestRoot(), "CER", "QVD"), 20);
  EXPECT_NE(s->TextERRORSQL().find("non \xE8 un archivio"), std::string::npos) << s->TextERRORSQL();
  std::string blk(128, ' ');
  EXPECT_EQ(s->MyBtrCall_OpenExt(kFileArc, 0, blk), 20);
}

// A session the server ended is the store's failure (18, nothing can be
// stored) on every call, also on one whose statement was still to be
// prepared: the import stops on it rather than taking it for one record's
// refusal (2) and going on.
TEST_P(RecordStoreTest, AnEndedSessionIsAStorageFailureAlsoForStatementsNotYetPrepared) {
  if (backend_ == Backend::kSqlite) GTEST_SKIP() << "a server session";
  std::string arc = Fill();
  std::string tab = Open(*store_, kFileTab);
  ASSERT_EQ(Call(*store_, 5, arc, 0, "A001").status, 0);
  std::string schema;
  for (char c : partial_) schema += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  PgTarget target{GetEnv("QV_PG_HOST"), std::stoi(GetEnv("QV_PG_PORT")), GetEnv("QV_PG_USER"),
                  GetEnv("QV_PG_PASSWORD"), GetEnv("QV_PG_DB"), schema};
  std::string error;
  auto killer = OpenPgStore(target, error);
  ASSERT_TRUE(killer) << error;
  // The store's own session: the one whose last statement read this test's schema.
  const std::string quoted = "\"" + schema + "\".";
  const SqlArg name = SqlArg::Text(quoted);
  SqlStatement* find = killer->Prepare(
      "SELECT pid FROM pg_stat_activity WHERE pid <> pg_backend_pid() AND "
      "application_name = 'qorvan-recordstore' AND strpos(query, ?) > 0",
      false);
  ASSERT_NE(find, nullptr);
  ASSERT_EQ(find->Execute(std::span<const SqlArg>(&name, 1)), SqlCode::kOk) << killer->LastError();
  ASSERT_TRUE(find->Next());
  const std::string pid = std::to_string(find->Int(0));
  ASSERT_FALSE(find->Next()) << "one session of this test's store";
  find->Reset();
  ASSERT_EQ(killer->Exec("SELECT pg_terminate_backend(" + pid + ")"), SqlCode::kOk) << killer->LastError();
  SqlStatement* alive = killer->Prepare("SELECT count(*) FROM pg_stat_activity WHERE pid = " + pid, false);
  ASSERT_NE(alive, nullptr);
  ASSERT_TRUE(WaitFor([&] {
    const bool gone = alive->Execute({}) == SqlCode::kOk && alive->Next() && alive->Int(0) == 0;
    alive->Reset();
    return gone;
  }));

  EXPECT_EQ(Insert(*store_, tab, Record("T001", "Nuovo")).status, kRsDiskFull) << store_->TextERRORSQL();
  EXPECT_EQ(Call(*store_, 5, arc, 0, "A002").status, kRsDiskFull) << store_->TextERRORSQL();
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordStoreTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

// ------------------------------------------------------------ without a server

TEST(RecordStoreStart, UnreachablePostgresGivesAStatusAndTheServerText) {
  char tmpl[] = "/tmp/qv-rs-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  ASSERT_TRUE(PrepareWorkstation(tmpl, Backend::kSqlite));
  ASSERT_TRUE(WriteFileAtomic(TestRoot() + "\\ServerConfig.ini",
                              "[Instance]\r\nName=0\r\n[0]\r\nTipoSql=POSTGRESQL\r\n"
                              "MachineName=127.0.0.1:1\r\nSqlUser=nessuno\r\nSqlPwd=segreta\r\n"));
  auto s = CreateRecordStore();
  s->SetPathProgramma(TestProgramFolder());
  EXPECT_EQ(s->Initialize(TestRoot(), "CER", "QVD"), 20);
  EXPECT_NE(s->TextERRORSQL().find("127.0.0.1:1"), std::string::npos) << s->TextERRORSQL();
  EXPECT_EQ(s->TextERRORSQL().find("segreta"), std::string::npos);  // the password is never shown
  std::string blk(128, ' ');
  EXPECT_EQ(s->MyBtrCall_OpenExt(kFileArc, 0, blk), 20);
  // Other dialects are refused clearly.
  ASSERT_TRUE(WriteFileAtomic(TestRoot() + "\\ServerConfig.ini", "[RIRUREVURE]\r\nTipoSql=MYSQL\r\n"));
  EXPECT_EQ(s->Initialize(TestRoot(), "CER", "QVD"), 20);
  EXPECT_NE(s->TextERRORSQL().find("TipoSql"), std::string::npos);
  // A missing dictionary names the file.
  s->SetPathProgramma("D:\\NOWHERE");
  EXPECT_EQ(s->Initialize(TestRoot(), "CER", "QVD"), 12);
  EXPECT_NE(s->TextERRORSQL().find("FIL_CER.XML"), std::string::npos);
  RunProcess({"rm", "-rf", tmpl});
}

// The connection watches for a near server's answer before sleeping: answers
// slower than the watch, a run of them (after which it stops watching for a
// while), and a session the server ends while the client waits must all come
// back whole or as a storage fault, never hang or mix up results.
TEST(PostgresConnection, SlowAnswersAndAnEndedSessionAreReadWhole) {
  QV_REQUIRE_POSTGRES();
  PgTarget target{GetEnv("QV_PG_HOST"), std::stoi(GetEnv("QV_PG_PORT")), GetEnv("QV_PG_USER"),
                  GetEnv("QV_PG_PASSWORD"), GetEnv("QV_PG_DB"), "qv_watch_test"};
  std::string error;
  auto conn = OpenPgStore(target, error);
  auto killer = OpenPgStore(target, error);
  ASSERT_TRUE(conn && killer) << error;

  SqlStatement* add = conn->Prepare("SELECT ?::int4 + 1", false);
  ASSERT_NE(add, nullptr);
  auto plus_one = [&](int v) {
    SqlArg arg = SqlArg::Int(v);
    if (add->Execute(std::span<const SqlArg>(&arg, 1)) != SqlCode::kOk || !add->Next()) return int64_t{-1};
    const int64_t out = add->Int(0);
    add->Reset();
    return out;
  };
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(conn->Exec("SELECT pg_sleep(0.002)"), SqlCode::kOk) << conn->LastError();
    ASSERT_EQ(plus_one(i), i + 1);
  }

  SqlStatement* pid = conn->Prepare("SELECT pg_backend_pid()", false);
  ASSERT_TRUE(pid && pid->Execute({}) == SqlCode::kOk && pid->Next());
  const std::string backend = std::to_string(pid->Int(0));
  pid->Reset();
  // The session ends while its statement still runs.
  std::thread end_it([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    killer->Exec("SELECT pg_terminate_backend(" + backend + ")");
  });
  EXPECT_EQ(conn->Exec("SELECT pg_sleep(5)"), SqlCode::kStorage);
  end_it.join();
  EXPECT_TRUE(conn->Lost());
  EXPECT_EQ(plus_one(1), -1);
  killer->Exec("DROP SCHEMA IF EXISTS qv_watch_test CASCADE");
}

}  // namespace
}  // namespace qorvan::platform::testing

namespace qorvan::platform::testing {
namespace {

const char* kIndWithKey3 =
    "<FILES>\n"
    "<FILE ID=\"001\"><KEY ID=\"01\"><SEG ID=\"01\" POS=\"1\" LEN=\"4\" ATTR=\"0\" TYPE=\"0\"/></KEY>\n"
    "<KEY ID=\"02\"><SEG ID=\"01\" POS=\"5\" LEN=\"10\" ATTR=\"33\" TYPE=\"0\"/></KEY>\n"
    "<KEY ID=\"03\"><SEG ID=\"01\" POS=\"5\" LEN=\"10\" ATTR=\"%ATTR%\" TYPE=\"0\"/></KEY></FILE>\n"
    "<FILE ID=\"002\"><KEY ID=\"01\"><SEG ID=\"01\" POS=\"1\" LEN=\"4\" ATTR=\"0\" TYPE=\"0\"/></KEY></FILE>\n"
    "</FILES>\n";

std::string IndWithKey3(int attr) {
  std::string s = kIndWithKey3;
  s.replace(s.find("%ATTR%"), 6, std::to_string(attr));
  return s;
}

class KeyLayoutTest : public RecordStoreTest {};

TEST_P(KeyLayoutTest, ANewKeyInTheDictionaryIsBuiltFromTheStoredRecords) {
  Fill();
  store_.reset();
  ASSERT_TRUE(WriteFileAtomic(TestProgramFolder() + "\\IND_CER.XML", IndWithKey3(0)));
  store_ = NewStore();
  ASSERT_TRUE(store_);
  std::string blk = Open(*store_, kFileArc);
  Reply r = Call(*store_, 5, blk, 2, "rossi     ");  // case-sensitive, unique
  ASSERT_EQ(r.status, 0) << store_->TextERRORSQL();
  EXPECT_EQ(Code(r), "A003");
  EXPECT_EQ(Insert(*store_, blk, Record("C001", "Rossi")).status, 5);
  EXPECT_EQ(Insert(*store_, blk, Record("C001", "ROSSi")).status, 0);
}

TEST_P(KeyLayoutTest, ANewUniqueKeyThatTheRecordsBreakIsRefusedClearly) {
  Fill();
  store_.reset();
  ASSERT_TRUE(WriteFileAtomic(TestProgramFolder() + "\\IND_CER.XML", IndWithKey3(0x20)));
  store_ = NewStore();
  ASSERT_TRUE(store_);
  std::string blk(128, ' ');
  EXPECT_EQ(store_->MyBtrCall_OpenExt(kFileArc, 0, blk), 5);
  EXPECT_NE(store_->TextERRORSQL().find("f001"), std::string::npos) << store_->TextERRORSQL();
  // Nothing changed: the old layout still serves once the dictionary is back.
  store_.reset();
  ASSERT_TRUE(WriteFileAtomic(TestProgramFolder() + "\\IND_CER.XML", IndWithKey3(0x21)));
  store_ = NewStore();
  blk = Open(*store_, kFileArc);
  EXPECT_EQ(Call(*store_, 5, blk, 2, "ROSSI     ").status, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, KeyLayoutTest,
                         ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace qorvan::platform::testing

namespace qorvan::platform::testing {
namespace {

TEST_P(RecordStoreTest, FileFirstOpenedInsideAnAbortedTransactionStillWorks) {
  std::string blk = Fill();
  ASSERT_EQ(Call(*store_, 19, blk, 0).status, 0);
  std::string tab = Open(*store_, kFileTab);  // created inside the transaction
  ASSERT_EQ(Insert(*store_, tab, Record("Z001", "Via")).status, 0);
  ASSERT_EQ(Call(*store_, 21, blk, 0).status, 0);
  EXPECT_EQ(Call(*store_, 5, tab, 0, "Z001").status, 4) << store_->TextERRORSQL();
  EXPECT_EQ(Insert(*store_, tab, Record("Z002", "Resta")).status, 0) << store_->TextERRORSQL();
  EXPECT_EQ(Call(*store_, 5, tab, 0, "Z002").status, 0);
}

}  // namespace
}  // namespace qorvan::platform::testing
