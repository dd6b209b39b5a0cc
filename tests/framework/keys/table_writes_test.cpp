// Table writes, buffer loading, the next counter and the removal of a section
// on a real store: the declaration saved over its placeholder (state 1), a
// payee rewritten (state 2), a rewrite that changes nothing, write failures
// reaching the caller, the areas loaded by the form's state, counters under
// one parent, and a section deleted with the areas and notes of its rows.
#include <gtest/gtest.h>

#include "app/key_hook.h"
#include "framework/archive/record_locks.h"
#include "framework/archive/keyed_operations.h"
#include "framework/archive/table_writes.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "framework/archive/buffer_loading.h"
#include "framework/archive/next_counter.h"
#include "keys_fixture.h"

namespace qorvan::testing {
namespace {

// A section (031) of declaration `code` with counter `counter`, stored.
void StoreSection(const std::string& code, int counter, const std::string& period = "202301") {
  SetKeyPadre(1, code);
  SetCurrentTable(31);
  SetKeyMov(31, counter);
  PrepareNewRecord(31);
  std::string p = period;
  GetArea(31)->LetCampoString(86, 6, true, p);
  std::string position, key_out;
  ASSERT_EQ(InsertRecord(position, 1, key_out), 0) << code << " " << counter;
}

// A row (037) under the section key `section` with counter `counter`, stored.
void StoreRow(const std::string& section, int counter) {
  SetCurrentTable(37);
  SetKeyPadre(37, section);
  SetKeyMov(37, counter);
  ClearValue(37);
  std::string r = "I" + std::string(11, ' ') + section + std::string(4 - std::to_string(counter).size(), '0') +
                  std::to_string(counter);
  r.resize(160, ' ');
  SetValue(37, r);
  std::string position, key_out;
  ASSERT_EQ(InsertRecord(position, 1, key_out), 0);
}

// A note (148) with KeyMemo `key_memo`, stored.
void StoreNote(const std::string& key_memo) {
  SetCurrentTable(148);
  std::string r = "I" + std::string(11, ' ') + key_memo;
  r.resize(302, ' ');
  SetValue(148, r);
  std::string position, key_out;
  ASSERT_EQ(InsertRecord(position, 1, key_out), 0);
}

int16_t NextCounterOf(int16_t t) {
  const int16_t status = SetNextProgressive(t);
  return status;
}

// ---- SaveTables ------------------------------------------------------------------

TEST_P(KeysTest, NewDeclarationIsWrittenOverItsPlaceholderWithItsStatusRecord) {
  SetKeyPadre(1, "0007");
  SetCurrentTable(1);
  ASSERT_EQ(LockRecord(0, 0, ""), 4);
  Declare({"001", "088"}, 1);
  ASSERT_EQ(LoadFormBuffers(), 0);
  int16_t person = 0;
  Area(1).LetCampoComboInteger(10, 152, person);
  Text(1, 886, 20, "Rossi");
  Text(1, 926, 20, "Mario");
  Text(1, 712, 16, "RSSMRA80A01H501U");
  Text(1, 146, 1, " ");
  Text(88, 38, 8, "13012023");

  EXPECT_EQ(SaveTables(), 0);
  EXPECT_EQ(GetCurrentTable(), 88);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  SetCurrentTable(1);
  ASSERT_EQ(ReleaseRecord(0, 0, ""), 0);

  // One declaration, rewritten in place, with its derived fields.
  EXPECT_EQ(Keys(1), std::vector<std::string>{"0007"});
  const std::string cover = Stored(1, "0007");
  EXPECT_EQ(cover.substr(16, 11), "ROSSI MARIO");
  EXPECT_EQ(cover.substr(56, 17), "RSSMRA80A01H501U ");
  EXPECT_EQ(Stored(1, "RSSMRA80A01H501U ", 3).substr(12, 4), "0007");  // found by its key 3
  const std::string status = Stored(88, "0007088");
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status.substr(19, 8), "13012023");
}

TEST_P(KeysTest, ChangedPayeeIsRewrittenAndAnUnchangedOneWritesNothing) {
  SetKeyPadre(4, "00042");
  SetCurrentTable(4);
  PrepareNewRecord(4);
  Text(4, 252, 41, "VERDI");
  std::string position, key_out;
  ASSERT_EQ(InsertRecord(position, 1, key_out), 0);
  ClearValue(4);
  ResetBtrRecIdx(4);

  Declare({"004"}, 2);
  ASSERT_EQ(LoadFormBuffers(), 0);
  EXPECT_EQ(GetBtrRecIdx(4), position);
  Text(4, 252, 41, "VERDI GIUSEPPE");
  EXPECT_EQ(SaveTables(), 0);
  EXPECT_FALSE(IsAreaUpd(4));
  EXPECT_EQ(Stored(4, "00042").substr(126, 14), "VERDI GIUSEPPE");

  // Another hand changes the stored record; our unchanged area writes nothing.
  const std::string ours = GetValue(4);
  Text(4, 252, 41, "CHANGED ELSEWHERE");
  SetCurrentTable(4);
  ASSERT_EQ(RewriteRecord(), 0);
  SetValue(4, ours);
  ResetAreaUpd(4);
  EXPECT_EQ(SaveTables(), 0);
  EXPECT_EQ(Stored(4, "00042").substr(126, 17), "CHANGED ELSEWHERE");
}

TEST_P(KeysTest, SaveTablesStopsAtAZeroInTheList) {
  SetKeyPadre(1, "0007");
  SetCurrentTable(1);
  ASSERT_EQ(LockRecord(0, 0, ""), 4);
  Declare({"001", "088", "000", "031"}, 1);
  ASSERT_EQ(LoadFormBuffers(), 0);
  SetKeyMov(31, 1);
  PrepareNewRecord(31);
  SetAreaUpd(31);
  EXPECT_EQ(SaveTables(), 0);
  EXPECT_EQ(GetCurrentTable(), 0);
  EXPECT_EQ(Count(88), 1);
  EXPECT_EQ(Count(31), 0);
}

TEST_P(KeysTest, WriteFailuresReachTheCaller) {
  SetKeyPadre(1, "0007");
  FailWrites(88);
  SetCurrentTable(1);
  ASSERT_EQ(LockRecord(0, 0, ""), 4);
  Declare({"001", "088"}, 1);
  ASSERT_EQ(LoadFormBuffers(), 0);
  Text(1, 886, 20, "ROSSI");
  EXPECT_NE(SaveTables(), 0);  // the status record could not be inserted
  EXPECT_FALSE(IsAreaUpd(88));
  EXPECT_FALSE(IsRecordRead(88));
  EXPECT_EQ(BoxNumbers(), std::vector<std::string>{"90016"});
  EXPECT_EQ(Count(88), 0);
  EXPECT_EQ(Stored(1, "0007").substr(16, 5), "ROSSI");  // the cover itself was written

  // A record that does not exist yet is created while loading: its failure too.
  TakeBoxes();
  SetKeyPadre(1, "0008");
  Declare({"088"}, 2);
  ClearValue(88);
  ResetBtrRecIdx(88);
  const int16_t loaded = LoadFormBuffers();
  EXPECT_NE(loaded, 0);
  EXPECT_NE(loaded, 4);  // the insert's failure, not "created"
  EXPECT_EQ(Count(88), 0);

  // A rewrite of an area never read writes nothing and says so.
  TakeBoxes();
  Declare({"004"}, 2);
  SetKeyPadre(4, "00001");
  PrepareNewRecord(4);
  ResetBtrRecIdx(4);
  SetCurrentTable(4);
  EXPECT_EQ(RewriteRecord(), 8);
  EXPECT_EQ(BoxNumbers(), std::vector<std::string>{"90005"});
}

// ---- LoadFormBuffers ----------------------------------------------------------

TEST_P(KeysTest, LoadingAMissingRecordInsertsItAndStopsTheList) {
  SetKeyPadre(1, "0007");
  Declare({"088", "001"}, 2);
  EXPECT_EQ(LoadFormBuffers(), 4);
  EXPECT_EQ(Keys(88), std::vector<std::string>{"0007088"});
  EXPECT_TRUE(IsRecordRead(88));
  EXPECT_FALSE(IsRecordRead(1));  // not loaded after the missing one
  EXPECT_EQ(Count(1), 0);

  // Now it exists: loaded, position kept; an area already read is left alone.
  ResetBtrRecIdx(88);
  ClearValue(88);
  Declare({"088"}, 2);
  EXPECT_EQ(LoadFormBuffers(), 0);
  EXPECT_TRUE(IsRecordRead(88));
  Text(88, 86, 1, "Z");
  EXPECT_EQ(LoadFormBuffers(), 0);
  EXPECT_EQ(Area(88).CampoString(86, 1), "Z");
}

TEST_P(KeysTest, LoadingAMovementTableTakesTheFirstRecordOfItsParent) {
  StoreSection("0007", 2);
  StoreSection("0009", 1);
  ClearValue(31);
  ResetBtrRecIdx(31);

  // Declaration 0007: its first section (counter 2) at or after counter 1.
  SetKeyPadre(1, "0007");
  SetKeyMov(31, 1);
  Declare({"031"}, 2);
  EXPECT_EQ(LoadFormBuffers(), 0);
  SetCurrentTable(31);
  EXPECT_EQ(GetAreaKey(1), "00070310000002");
  EXPECT_EQ(GetKeyMov(31), "0002");
  EXPECT_EQ(Count(31), 2);

  // Declaration 0008: the first key belongs to 0009, so a new section is made.
  ClearValue(31);
  ResetBtrRecIdx(31);
  SetKeyPadre(1, "0008");
  SetKeyMov(31, 1);
  EXPECT_EQ(LoadFormBuffers(), 0);
  EXPECT_EQ(Keys(31), (std::vector<std::string>{"00070310000002", "00080310000001", "00090310000001"}));
}

TEST_P(KeysTest, NewRecordsAndAnUnknownState) {
  SetKeyPadre(1, "0007");
  SetKeyMov(31, 5);
  Declare({"031", "088"}, 1);
  EXPECT_EQ(LoadFormBuffers(), 0);
  SetCurrentTable(31);
  EXPECT_EQ(GetAreaKey(1), "00070310000005");
  SetCurrentTable(88);
  EXPECT_EQ(GetAreaKey(1), "0007088");
  EXPECT_EQ(Count(31), 0);  // nothing written

  Declare({"031"}, 3);
  EXPECT_EQ(LoadFormBuffers(), -1);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{"90043|3||"});
}

// ---- SetNextProgressive ------------------------------------------------------------

TEST_P(KeysTest, NextCounterUnderTheParent) {
  // An empty file starts at 1.
  SetKeyPadre(1, "0007");
  SetKeyPadre(31, "0007");
  EXPECT_EQ(NextCounterOf(31), 0);
  EXPECT_EQ(GetKeyMov(31), "0001");

  for (int c : {1, 2, 5}) StoreSection("0007", c);
  StoreSection("0008", 1);
  SetKeyPadre(1, "0007");
  EXPECT_EQ(NextCounterOf(31), 0);
  EXPECT_EQ(GetKeyMov(31), "0006");
  SetKeyPadre(1, "0009");  // a new parent
  EXPECT_EQ(NextCounterOf(31), 0);
  EXPECT_EQ(GetKeyMov(31), "0001");
  SetKeyPadre(1, "0006");  // a parent below every existing one
  EXPECT_EQ(NextCounterOf(31), 0);
  EXPECT_EQ(GetKeyMov(31), "0001");

  // Rows under section 0007/0002: counters 1 and 3 give 4.
  StoreRow("00070310000002", 1);
  StoreRow("00070310000002", 3);
  StoreRow("00070310000005", 9);
  SetKeyPadre(1, "0007");
  SetCurrentTable(31);
  SetKeyMov(31, 2);
  GetInitialKey(1);
  EXPECT_EQ(NextCounterOf(37), 0);
  EXPECT_EQ(GetKeyMov(37), "0004");
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_P(KeysTest, NextCounterRefusesToOutgrowItsWidth) {
  StoreSection("0007", 9999);
  SetKeyPadre(1, "0007");
  SetKeyMov(31, 17);
  EXPECT_EQ(NextCounterOf(31), kCounterFullStatus);
  EXPECT_EQ(GetKeyMov(31), "0017");  // unchanged
  EXPECT_EQ(BoxNumbers(), std::vector<std::string>{"90016"});
}

// ---- DeleteRecordTree ------------------------------------------------------------

TEST_P(KeysTest, DeletingASectionClearsItsAreasAndTheNotesOfItsRows) {
  StoreSection("0007", 1);
  StoreSection("0007", 2);
  StoreRow("00070310000001", 1);
  StoreRow("00070310000001", 2);
  StoreRow("00070310000002", 1);  // a row of the other section
  StoreNote("00070310000001031001");  // the section's note
  StoreNote("00070310000001037001");  // a note of its rows
  StoreNote("00070310000002031001");  // the other section's note
  // The areas hold the section and a row, as a transfer leaves them.
  Stored(31, "00070310000001");
  SetCurrentTable(31);
  SetBtrRecIdx(31, "AAAA");
  Stored(37, "000703100000010002");
  SetBtrRecIdx(37, "BBBB");

  EXPECT_EQ(DeleteRecordTree(31, "00070310000001", 0), 0);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_EQ(Keys(31), std::vector<std::string>{"00070310000002"});
  EXPECT_EQ(Keys(148), std::vector<std::string>{"00070310000002031001" + std::string(20, ' ')});
  for (int16_t t : {31, 37, 148}) {
    EXPECT_EQ(GetValue(t), "") << "table " << t;
    EXPECT_FALSE(IsRecordRead(t)) << "table " << t;
  }
  // The section's rows go with it, though they live in a file of their own;
  // the other section keeps its row.
  EXPECT_EQ(Count(37), 1);

  // A key that selects nothing deletes nothing but still clears the areas.
  Stored(31, "00070310000002");
  SetBtrRecIdx(31, "CCCC");
  SetCurrentTable(4);
  EXPECT_EQ(DeleteRecordTree(31, "00090310000001", 0), 0);
  EXPECT_EQ(GetCurrentTable(), 4);  // restored
  EXPECT_EQ(Count(31), 1);
  EXPECT_FALSE(IsRecordRead(31));
}

TEST_P(KeysTest, AFailedDeleteIsReportedAndLeavesTheAreas) {
  StoreSection("0007", 1);
  Stored(31, "00070310000001");
  SetCurrentTable(31);
  SetBtrRecIdx(31, "AAAA");
  FailWrites(31, "DELETE");
  EXPECT_NE(DeleteRecordTree(31, "00070310000001", 0), 0);
  EXPECT_EQ(BoxNumbers(), std::vector<std::string>{"90016"});
  EXPECT_TRUE(IsRecordRead(31));
  EXPECT_EQ(Count(31), 1);
  // An empty key would select the whole table: refused.
  EXPECT_NE(DeleteRecordTree(31, "", 0), 0);
  HealWrites(31, "DELETE");
  EXPECT_NE(DeleteRecordTree(31, "", 0), 0);
  EXPECT_EQ(Count(31), 1);
}

}  // namespace
}  // namespace qorvan::testing
