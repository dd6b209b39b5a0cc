// Keyed record operations through the record areas: every read kind, key
// buffers cut and NUL-padded, the key out upper-cased, insert / update /
// delete with positions and their NUL rules, conflicts, the lock check, the
// quiet flag and the text of message 90016, transactions.
#include <map>

#include "archive_fixture.h"
#include "framework/archive/keyed_operations.h"
#include "framework/records/area_operations.h"
#include "platform/coding.h"
#include "platform/recordstore/record_store.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing {
namespace {

// Adds three table-1 records, A001 to A003, and keeps the position InsertRecord returned for each.
class KeyedTest : public ArchiveTest {
 protected:
  void Fill() {
    // Each name takes the code's last digit, so "A002" gives "rossi2".
    for (const char* c : {"A001", "A002", "A003"}) {
      std::string pos;
      ASSERT_EQ(Insert(1, Record1(c, std::string("rossi") + c[3], 1.5, 2023), &pos), 0);
      positions_[c] = pos;
    }
    // Leaves table 1 current for the reads each test makes afterwards.
    SetCurrentTable(1);
  }
  // The first 4 characters of table 1's area, that is, the code of the last record loaded.
  static std::string Code() { return GetValue(1).substr(0, 4); }
  std::map<std::string, std::string> positions_;
};

using ReadFn = int16_t (*)(std::string&, const std::string&, std::string&);

TEST_P(KeyedTest, EveryReadKindLoadsTheAreaAndGivesKeyAndPosition) {
  Fill();
  struct Case {
    const char* name;
    ReadFn read;
    const char* key;
    int16_t status;
    const char* code;     // in the area after the read ("" = not checked)
    const char* key_out;  // "" = empty
  } cases[] = {
      {"equal", [](std::string& p, const std::string& k, std::string& o) { return ReadEqual(p, 1, k, o); }, "A002",
       0, "A002", "A002"},
      {"greater", [](std::string& p, const std::string& k, std::string& o) { return ReadGreater(p, 1, k, o); },
       "A001", 0, "A002", "A002"},
      {"greater or equal",
       [](std::string& p, const std::string& k, std::string& o) { return ReadGreaterOrEqual(p, 1, k, o); }, "A002",
       0, "A002", "A002"},
      {"less than", [](std::string& p, const std::string& k, std::string& o) { return ReadLessThan(p, 1, k, o); },
       "A002", 0, "A001", "A001"},
      {"less or equal",
       [](std::string& p, const std::string& k, std::string& o) { return ReadLessOrEqual(p, 1, k, o); }, "A002", 0,
       "A002", "A002"},
      {"first", [](std::string& p, const std::string&, std::string& o) { return ReadFirst(p, 1, o); }, "", 0, "A001",
       "A001"},
      {"last", [](std::string& p, const std::string&, std::string& o) { return ReadLast(p, 1, o); }, "", 0, "A003",
       "A003"},
  };
  // pos and key_out start as "none", so a read that leaves either one untouched fails the checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pos = "none", key_out = "none";
    EXPECT_EQ(c.read(pos, c.key, key_out), c.status);
    EXPECT_EQ(Code(), c.code);
    EXPECT_EQ(key_out, c.key_out);
    // Each read must return the same position InsertRecord gave for that record.
    EXPECT_EQ(pos, positions_[c.code]);
  }
  std::string pos, key_out;
  ASSERT_EQ(ReadEqual(pos, 1, "A001", key_out), 0);
  // ReadNext takes the previous key out as its key in, moving from A001 to A002 and then A003.
  // ReadPrevious then steps back to A002.
  EXPECT_EQ(ReadNext(pos, 1, key_out, key_out), 0);
  EXPECT_EQ(Code(), "A002");
  EXPECT_EQ(ReadNext(pos, 1, key_out, key_out), 0);
  EXPECT_EQ(ReadPrevious(pos, 1, key_out, key_out), 0);
  EXPECT_EQ(Code(), "A002");
  EXPECT_EQ(pos, positions_["A002"]);

  // ReadDirect needs no key: the position alone loads A003 and yields its key.
  EXPECT_EQ(ReadDirect(positions_["A003"], 1, key_out), 0);
  EXPECT_EQ(Code(), "A003");
  EXPECT_EQ(key_out, "A003");
  EXPECT_EQ(GetValue(1), Record1("A003", "rossi3", 1.5, 2023));
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(KeyedTest, EndsAndMissesReturnTheirStatusSilently) {
  Fill();
  std::string pos = "keep", key_out;
  // A miss returns status 4. The position is kept, the key out is emptied and the area gets an
  // all-NUL buffer.
  EXPECT_EQ(ReadEqual(pos, 1, "A009", key_out), 4);
  EXPECT_EQ(key_out, "");
  EXPECT_EQ(pos, "keep");
  EXPECT_EQ(GetValue(1), std::string(kLen1, '\0'));  // the returned (empty) buffer is loaded
  // A generic read at the end gives the key buffer back, NUL-padded.
  EXPECT_EQ(ReadGreater(pos, 1, "Z", key_out), 9);
  EXPECT_EQ(key_out, std::string("Z\0\0\0", 4));
  EXPECT_EQ(pos, "keep");
  // Reading below the first key also ends with 9.
  EXPECT_EQ(ReadLessThan(pos, 1, "A001", key_out), 9);
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(KeyedTest, KeysAreCutOrPaddedWithNulsNeverBlanks) {
  Fill();
  // Record1 pads "A0" with blanks, so the stored key is "A0  ".
  ASSERT_EQ(Insert(1, Record1("A0", "blank")), 0);  // stored as "A0" + two blanks
  SetCurrentTable(1);
  std::string pos, key_out;
  // Keys longer than the 4-character segment are cut, so the trailing "EXTRA" is ignored.
  EXPECT_EQ(ReadEqual(pos, 1, "A002EXTRA", key_out), 0);
  EXPECT_EQ(Code(), "A002");
  EXPECT_EQ(key_out, "A002");
  EXPECT_EQ(ReadEqual(pos, 1, "A0", key_out), 4);  // "A0\0\0" is not "A0  "
  EXPECT_EQ(ReadEqual(pos, 1, "A0  ", key_out), 0);
  // A blank (0x20) sorts below '0' (0x30). So "A0  " is the smallest key not below "A0\0\0", ahead
  // of "A001".
  EXPECT_EQ(ReadGreaterOrEqual(pos, 1, "A0", key_out), 0);
  EXPECT_EQ(key_out, "A0  ");
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(KeyedTest, KeyOutIsUpperCasedOnCaseInsensitiveSegments) {
  Fill();
  std::string pos, key_out;
  // Key 2 is the 10-character name segment, so the key in is blank-padded to 10 characters.
  EXPECT_EQ(ReadEqual(pos, 2, "rossi2    ", key_out), 0);
  EXPECT_EQ(Code(), "A002");
  EXPECT_EQ(key_out, "ROSSI2    ");
  EXPECT_EQ(GetValue(1).substr(4, 6), "rossi2");  // the record keeps its own case
  // Mixed-case input still finds the record, and the key out again comes back upper case.
  EXPECT_EQ(ReadKeyEqual(2, "Rossi3    ", key_out), 0);
  EXPECT_EQ(key_out, "ROSSI3    ");
}

TEST_P(KeyedTest, KeyOnlyReadsLeaveTheAreaAlone) {
  Fill();
  // Sentinel record in the area; every key-only read below must leave it unchanged.
  SetValue(1, Record1("ZZZZ", "sentinel"));
  std::string key_out;
  EXPECT_EQ(ReadKeyEqual(1, "A002", key_out), 0);
  EXPECT_EQ(key_out, "A002");
  EXPECT_EQ(ReadKeyNext(1, key_out, key_out), 0);
  EXPECT_EQ(key_out, "A003");
  EXPECT_EQ(ReadKeyPrevious(1, key_out, key_out), 0);
  EXPECT_EQ(key_out, "A002");
  EXPECT_EQ(ReadKeyGreater(1, "A002", key_out), 0);
  EXPECT_EQ(key_out, "A003");
  // Only A001 to A003 exist here, so the smallest key at or above "A0\0\0" is A001.
  EXPECT_EQ(ReadKeyGreaterOrEqual(1, "A0", key_out), 0);
  EXPECT_EQ(key_out, "A001");
  EXPECT_EQ(ReadKeyLessThan(1, "A002", key_out), 0);
  EXPECT_EQ(key_out, "A001");
  // A009 is missing, so less-or-equal falls back to A003.
  EXPECT_EQ(ReadKeyLessOrEqual(1, "A009", key_out), 0);
  EXPECT_EQ(key_out, "A003");
  EXPECT_EQ(ReadKeyFirst(1, key_out), 0);
  EXPECT_EQ(key_out, "A001");
  EXPECT_EQ(ReadKeyLast(1, key_out), 0);
  EXPECT_EQ(key_out, "A003");
  EXPECT_EQ(ReadKeyEqual(1, "B000", key_out), 4);
  EXPECT_EQ(key_out, "");
  EXPECT_EQ(GetValue(1), Record1("ZZZZ", "sentinel"));
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(KeyedTest, InsertUpdateDeleteByPosition) {
  Fill();
  std::string pos, key_out;
  SetCurrentTable(1);
  SetValue(1, Record1("B001", "bianchi", 10.25, 2022));
  ASSERT_EQ(InsertRecord(pos, 1, key_out), 0);
  EXPECT_EQ(key_out, "B001");
  // A position is 4 bytes and is not all NUL.
  EXPECT_EQ(pos.size(), 4u);
  EXPECT_NE(pos, std::string(4, '\0'));

  ASSERT_EQ(ReadEqual(pos, 1, "B001", key_out), 0);
  // Position 5 is 1-based, the start of the name field, and 10 characters are replaced.
  SetValueMid(1, 5, 10, "verdi     ");
  // Updating through key 2 returns that key's out, upper-cased.
  EXPECT_EQ(UpdateRecord(pos, 2, key_out), 0);
  EXPECT_EQ(key_out, "VERDI     ");
  std::string last;
  // ReadFirst moves the store's current record to A001, so the ReadDirect below really rereads by
  // position.
  ASSERT_EQ(ReadFirst(last, 1, key_out), 0);  // the store's current record moves away
  ASSERT_EQ(ReadDirect(pos, 1, key_out), 0);
  EXPECT_EQ(GetValue(1), Record1("B001", "verdi", 10.25, 2022));

  EXPECT_EQ(DeleteRecord(pos, 1), 0);
  // A miss after the delete stays silent. Only the direct read of the vanished position raises the
  // single box checked below.
  EXPECT_EQ(ReadEqual(pos, 1, "B001", key_out), 4);
  EXPECT_EQ(ReadDirect(pos, 1, key_out), platform::kRsInvalidPosition);
  std::vector<std::string> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "90016|1|23|43");
  // Only B001 was added and removed; the records from Fill are intact.
  EXPECT_EQ(Codes(1), (std::vector<std::string>{"A001", "A002", "A003"}));
}

TEST_P(KeyedTest, NulsBecomeBlanksInTextKeysAndFieldsButNotInNumbers) {
  // Record1 with an empty name leaves blanks; the NULs are put in by hand below.
  std::string record = Record1("C1", "", 0, 0);
  record.replace(2, 2, std::string(2, '\0'));    // key segment (TYPE 0)
  record.replace(30, 10, std::string(10, '\0'));  // text field "note"
  ASSERT_EQ(record.substr(20, 8), std::string(8, '\0'));  // the double 0.0
  SetCurrentTable(1);
  SetValue(1, record);
  std::string pos, key_out;
  ASSERT_EQ(InsertRecord(pos, 1, key_out), 0);
  EXPECT_EQ(key_out, "C1  ");
  std::string area = GetValue(1);
  EXPECT_EQ(area.substr(0, 4), "C1  ");                   // the area's key segment changed
  // Insert rewrites only the area's key segment; fields outside the key stay as given.
  EXPECT_EQ(area.substr(30, 10), std::string(10, '\0'));  // its fields did not

  ASSERT_EQ(ReadDirect(pos, 1, key_out), 0);
  std::string stored = GetValue(1);
  EXPECT_EQ(stored.substr(0, 4), "C1  ");
  // The stored text field has blanks in place of its NULs. The double at offset 20 keeps its eight
  // NULs.
  EXPECT_EQ(stored.substr(30, 10), std::string(10, ' '));
  EXPECT_EQ(stored.substr(20, 8), std::string(8, '\0'));
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(KeyedTest, UpdateAndDeleteOfARecordGoneElsewhereRetryAndReportTheConflict) {
  Fill();
  std::string pos, key_out;
  ASSERT_EQ(ReadEqual(pos, 1, "A002", key_out), 0);
  // Another user deletes it, through a block of its own.
  platform::RecordStore* store = GetRecordStore();
  std::string blk(128, ' ');
  ASSERT_EQ(store->MyBtrCall_OpenExt(1, 0, blk), 0);
  std::string data(kLen1, '\0'), key = "A002";
  int32_t len = kLen1;
  // Operation 5 with key A002 and then operation 4 remove the record through that block. Code 4 is
  // the one DeleteRecord's boxes carry.
  ASSERT_EQ(store->Dispatch(5, blk, data, len, key, 4, 0), 0);
  ASSERT_EQ(store->Dispatch(4, blk, data, len, key, 4, 0), 0);

  SetValueMid(1, 5, 10, "changed   ");
  // The record held at pos is gone, so update ends with 80 after its retries and empties the key
  // out.
  EXPECT_EQ(UpdateRecord(pos, 1, key_out), 80);
  EXPECT_EQ(key_out, "");
  EXPECT_EQ(DeleteRecord(pos, 1), 80);
  std::vector<std::string> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  // rfind(prefix, 0) == 0 checks that the box starts with id, operation and status. The database
  // text after the line break differs between backends.
  EXPECT_EQ(boxes[0].rfind("90016|1|3|80\r\n", 0), 0u) << boxes[0];
  EXPECT_EQ(boxes[1].rfind("90016|1|4|80\r\n", 0), 0u) << boxes[1];
  EXPECT_EQ(Codes(1), (std::vector<std::string>{"A001", "A003"}));
}

TEST_P(KeyedTest, LockCheckRefusalGives84WithTheRecordLoaded) {
  Fill();
  std::vector<int> asked;
  // The hook receives the bias, two flags and the archive string. Only the archive's length is
  // kept.
  Hooks().lock_check = [&](int bias, int program, int year_flag, const std::string& archive) -> int16_t {
    asked = {bias, program, year_flag, static_cast<int>(archive.size())};
    return 84;
  };
  std::string pos = "keep", key_out = "x";
  // Bias 400, passed as the last argument, triggers the check. Refusal 84 still loads A002 into
  // the area but keeps the position and empties the key out.
  EXPECT_EQ(ReadEqual(pos, 1, "A002", key_out, 400), 84);
  EXPECT_EQ(key_out, "");
  EXPECT_EQ(pos, "keep");
  EXPECT_EQ(Code(), "A002");
  EXPECT_EQ(asked, (std::vector<int>{400, 0, 0, 0}));
  asked.clear();
  EXPECT_EQ(ReadEqual(pos, 1, "A001", key_out), 0);  // bias 0: no check
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(KeyedTest, ACodeWithoutAStoreMethodAnswersZeroWithoutACall) {
  Fill();
  std::string pos = "keep", key_out;
  // Get Greater knows no locked variant: 408 reaches no method.
  EXPECT_EQ(ReadGreater(pos, 1, "A001", key_out, 400), 0);
  // The area holds all NULs and no box appears: no read took place.
  EXPECT_EQ(GetValue(1), std::string(kLen1, '\0'));
  EXPECT_TRUE(TakeBoxes().empty());
}

TEST_P(KeyedTest, QuietFlagSilences90016WhichOtherwiseCarriesTheDatabaseText) {
  Fill();
  SetQuietFlag(true);
  // With quiet on, the duplicate-key status comes back with no box.
  EXPECT_EQ(Insert(1, Record1("A001", "dup")), platform::kRsDuplicateKey);
  EXPECT_TRUE(TakeBoxes().empty());
  SetQuietFlag(false);
  EXPECT_EQ(Insert(1, Record1("A001", "dup")), platform::kRsDuplicateKey);
  std::vector<std::string> boxes = TakeBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  ASSERT_EQ(boxes[0].rfind("90016|1|2|5\r\n", 0), 0u) << boxes[0];
  // The text after the first line break is the database's own message. Lower-casing it lets one
  // substring match both backends.
  std::string text = boxes[0].substr(boxes[0].find("\r\n") + 2);
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_NE(text.find("unique"), std::string::npos) << text;
}

TEST_P(KeyedTest, AnAbortedTransactionLeavesNothing) {
  Fill();
  // Abort must undo both an insert and a delete made inside the transaction.
  EXPECT_EQ(BeginTransaction(), 0);
  ASSERT_EQ(Insert(1, Record1("T001", "one")), 0);
  std::string pos, key_out;
  ASSERT_EQ(ReadEqual(pos, 1, "A001", key_out), 0);
  ASSERT_EQ(DeleteRecord(pos, 1), 0);
  EXPECT_EQ(AbortTransaction(), 0);
  EXPECT_EQ(Codes(1), (std::vector<std::string>{"A001", "A002", "A003"}));

  EXPECT_EQ(BeginTransaction(), 0);
  ASSERT_EQ(Insert(1, Record1("T002", "two")), 0);
  // Ending commits T002, which sorts after the A codes.
  EXPECT_EQ(EndTransaction(), 0);
  EXPECT_EQ(Codes(1), (std::vector<std::string>{"A001", "A002", "A003", "T002"}));
  EXPECT_TRUE(TakeBoxes().empty());

  // A second end with no open transaction fails, and unlike a miss it raises a box.
  EXPECT_EQ(EndTransaction(), platform::kRsNoTransaction);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"90016|1|20|39"});
}

INSTANTIATE_TEST_SUITE_P(Backends, KeyedTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace qorvan::testing
