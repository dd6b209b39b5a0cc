// Record locks on a real store: the declaration lock of the import (a
// placeholder for a new declaration, the existing record otherwise, 84 while
// a second process holds it), the release, the lock key, and the insert under
// the next free counter with its bounds.
#include <gtest/gtest.h>

#include "framework/archive/record_locks.h"
#include "framework/archive/keyed_operations.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "keys_fixture.h"

namespace qorvan::testing {
namespace {

int16_t LockDeclaration(const std::string& code, bool quiet = false) {
  SetKeyPadre(1, code);
  SetCurrentTable(1);
  SetQuietFlag(quiet);
  return LockRecord(0, 0, "");
}

int16_t ReleaseDeclaration() {
  SetCurrentTable(1);
  return ReleaseRecord(0, 0, "");
}

TEST_P(KeysTest, LockingAMissingDeclarationInsertsALockedPlaceholder) {
  EXPECT_EQ(LockDeclaration("0007"), 4);
  EXPECT_FALSE(GetQuietFlag());
  EXPECT_TRUE(IsRecordRead(1));
  const std::string area = GetValue(1);
  EXPECT_EQ(ReleaseDeclaration(), 0);

  const std::string stored = Stored(1, "0007");
  ASSERT_EQ(stored.size(), 1700u);
  EXPECT_EQ(stored[0], 'I');
  EXPECT_EQ(stored.substr(12, 4), "0007");
  EXPECT_EQ(stored, area);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();

  // The declaration exists now: the lock finds it.
  EXPECT_EQ(LockDeclaration("0007", true), 0);
  EXPECT_FALSE(GetQuietFlag());
  EXPECT_EQ(GetAreaKey(1), "0007");
  EXPECT_EQ(ReleaseDeclaration(), 0);
}

TEST_P(KeysTest, ASecondProcessIsRefusedWhileTheLockIsHeld) {
  ASSERT_EQ(ChildLocks("0007"), 4);  // the other workstation creates and holds it

  Text(1, 32, 40, "SOMETHING ELSE");
  EXPECT_EQ(LockDeclaration("0007", true), 84);
  // The area holds a fresh placeholder, not the other process's record.
  EXPECT_FALSE(IsRecordRead(1));
  EXPECT_EQ(GetValue(1), std::string("I") + std::string(11, '\0') + "0007" + std::string(1700 - 16, '\0'));
  EXPECT_FALSE(GetQuietFlag());

  ASSERT_TRUE(ChildReleases());
  EXPECT_EQ(LockDeclaration("0007", true), 0);
  EXPECT_TRUE(IsRecordRead(1));
  EXPECT_EQ(ReleaseDeclaration(), 0);
  EXPECT_EQ(Count(1), 1);
}

TEST_P(KeysTest, LockKeyIsKeyOneElseTheParentPartElseNothing) {
  SetKeyPadre(1, "0007");
  PrepareNewRecord(1);
  SetCurrentTable(1);
  EXPECT_EQ(GetLockKey(true), "0007");
  ClearValue(1);
  EXPECT_EQ(GetLockKey(true), "0007");  // from KeyPadre
  SetKeyPadre(1, "    ");
  EXPECT_EQ(GetLockKey(false), "");
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(GetLockKey(true), "");
  EXPECT_EQ(BoxNumbers(), std::vector<std::string>{"95256"});
  // Without a lock key the release answers 0 and takes no lock file.
  EXPECT_EQ(UnlockRecord(0, 0, ""), 0);
  // The check of a non-locking read is always 0.
  EXPECT_EQ(CheckLockKey(0, 0, 0, ""), 0);
}

// ---- InsertProgressive: payees are numbered by a 5-digit key 1 ----------------

int16_t InsertPayee(const std::string& name) {
  SetCurrentTable(4);
  ClearValue(4);
  SetKeyPadre(4, "");
  PrepareNewRecord(4);
  std::string v = name;
  GetArea(4)->LetCampoString(252, 41, false, v);
  return InsertProgressive(std::string(5, '9'), "", 1, 5, 1);
}

TEST_P(KeysTest, InsertProgressiveNumbersFromOneAndAfterTheHighest) {
  EXPECT_EQ(InsertPayee("FIRST"), 0);
  EXPECT_EQ(GetAreaKey(1), "00001");
  EXPECT_EQ(GetKeyPadre(4), "00001");
  EXPECT_TRUE(IsRecordRead(4));
  EXPECT_FALSE(GetQuietFlag());

  // After 00007 comes 00008, and the fields written before stay.
  SetCurrentTable(4);
  SetKeyPadre(4, "00007");
  PrepareNewRecord(4);
  std::string position, key_out;
  ASSERT_EQ(InsertRecord(position, 1, key_out), 0);
  EXPECT_EQ(InsertPayee("EIGHTH"), 0);
  EXPECT_EQ(GetAreaKey(1), "00008");
  EXPECT_EQ(Stored(4, "00008").substr(126, 6), "EIGHTH");
  EXPECT_EQ(Keys(4), (std::vector<std::string>{"00001", "00007", "00008"}));
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
}

TEST_P(KeysTest, InsertProgressiveEndsWhenTheLastCounterIsTaken) {
  // The search stops below 99999, finds 99998 and asks for 99999, which is
  // taken: a search that can never succeed ends after its bound.
  for (const char* code : {"99998", "99999"}) {
    SetCurrentTable(4);
    SetKeyPadre(4, code);
    PrepareNewRecord(4);
    std::string position, key_out;
    ASSERT_EQ(InsertRecord(position, 1, key_out), 0);
  }
  EXPECT_EQ(InsertPayee("TOO MANY"), 5);
  EXPECT_EQ(BoxNumbers(), std::vector<std::string>{"90016"});
  EXPECT_EQ(Keys(4), (std::vector<std::string>{"99998", "99999"}));  // nothing wrapped to 00000
  EXPECT_FALSE(GetQuietFlag());
}

TEST_P(KeysTest, InsertProgressiveGivesUpWhenTheStoreKeepsFailing) {
  FailWrites(4);
  const int16_t status = InsertPayee("NEVER");
  EXPECT_NE(status, 0);
  EXPECT_EQ(BoxNumbers(), std::vector<std::string>{"90016"});  // once, at the end
  EXPECT_FALSE(GetQuietFlag());
  HealWrites(4);
  EXPECT_EQ(Count(4), 0);
  EXPECT_EQ(InsertPayee("NOW"), 0);
  EXPECT_EQ(Keys(4), std::vector<std::string>{"00001"});
}

}  // namespace
}  // namespace qorvan::testing
