// Key formation on the project's dictionary: the initial keys the key hook
// builds for the tables the import writes (001, 004, 031, 037, 088 and the
// tables keyed by number), the parts of key 1, keys cut from records, the
// derived fields before a write, and the read of an area by its key.
#include <gtest/gtest.h>

#include "app/key_hook.h"
#include "app/derived_fields.h"
#include "framework/archive/keyed_operations.h"
#include "framework/archive/buffer_loading.h"
#include "framework/records/area_operations.h"
#include "framework/records/key_formation.h"
#include "keys_fixture.h"
#include "platform/coding.h"

namespace qorvan::testing {
namespace {

// Puts the key parts the transfer sets: declaration 0007, section 0003 of
// it, payee 00042.
void SetDeclarationKeys() {
  SetKeyPadre(1, "0007");
  SetKeyMov(31, 3);
  SetKeyPadre(4, "00042");
}

std::string InitialKeyOf(int16_t t, int k = 1) {
  SetCurrentTable(t);
  return GetInitialKey(k);
}

struct InitialKeyCase {
  int16_t table;
  int key_number;
  std::string key;
};

TEST_P(KeysTest, InitialKeysOfTheTablesTheImportWrites) {
  SetDeclarationKeys();
  SetCurrentTable(37);
  SetKeyMov(37, 12);
  const InitialKeyCase cases[] = {
      {1, 1, "0007"},                        // the declaration code alone
      {1, 3, "0007"},                        // whatever the key number
      {4, 1, "00042"},                       // no parent: the area's own KeyPadre
      {88, 1, "0007088"},                    // parent + custom part (file 3: no suffix)
      {31, 1, "00070310000003"},             // parent + "031" + "000" (file 40) + counter
      {37, 1, "000703100000030012"},         // the section's full key + counter
      {31, 2, ""},                           // other keys of ordinary tables
      {18, 1, "018"},                        // file 21: the table number
      {18, 4, "018"},
      {71, 1, "071"},                        // file 69
  };
  for (const auto& c : cases) EXPECT_EQ(InitialKeyOf(c.table, c.key_number), c.key) << "table " << c.table;
  // The stem stores the parts it used.
  EXPECT_EQ(GetKeyPadre(88), "0007");
  EXPECT_EQ(GetKeyCustom(88), "088");
  EXPECT_EQ(GetKeyPadre(31), "0007");
  EXPECT_EQ(GetKeyCustom(31), "031000");
  EXPECT_EQ(GetKeyPadre(37), "00070310000003");
}

TEST_P(KeysTest, TheInitialKeyFollowsTheDeclarationWhateverTheAreaHolds) {
  SetKeyPadre(1, "0007");
  PrepareNewRecord(1);
  SetKeyPadre(1, "0123");
  EXPECT_EQ(InitialKeyOf(1), "0123");
  // A table without parent keeps its KeyPadre; the stem does not touch it.
  SetKeyPadre(4, "00099");
  SetCurrentTable(4);
  EXPECT_EQ(BuildKeyOneStem(1, 0), "00099");
  EXPECT_EQ(GetKeyPadre(4), "00099");
  EXPECT_EQ(GetKeyCustom(4), "");
}

TEST_P(KeysTest, ParentKeyOfEachTable) {
  SetDeclarationKeys();
  SetCurrentTable(31);
  GetInitialKey(1);  // the section's parts, as the transfer prepares them
  const std::pair<int16_t, std::string> cases[] = {
      {1, ""}, {4, ""}, {88, "0007"}, {31, "0007"}, {37, "00070310000003"}};
  for (const auto& [t, parent] : cases) {
    SetCurrentTable(t);
    EXPECT_EQ(BuildParentKey(), parent) << "table " << t;
  }
}

struct SplitCase {
  int16_t table;
  std::string segments;  // GetKeyPadreSegCount
  int width, nseg;       // GetKeyMovLength
  std::string key, prefix, counter;
};

TEST_P(KeysTest, KeyOneSplitsIntoParentCustomAndCounter) {
  const SplitCase cases[] = {
      // flags 6: parent, custom, counter
      {31, "01", 4, 3, "00070310000003", "0007031000", "0003"},
      {31, "01", 4, 3, "00070", "00070", "0070"},  // a short text gives what it has
      // flags 4: parent (the section's 14 characters), counter
      {37, "01", 4, 2, "000703100000030012", "00070310000003", "0012"},
      // flags 2: parent, custom
      {88, "01", 3, 2, "0007088", "0007088", "088"},
      // flags 0: the whole key is the parent part
      {4, "01", 5, 1, "00042", "00042", "00042"},
      {1, "01", 4, 1, "0007", "0007", "0007"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("table " + std::to_string(c.table) + " key " + c.key);
    SetCurrentTable(c.table);
    EXPECT_EQ(GetKeyPadreSegCount(), c.segments);
    int width = -1, nseg = -1;
    GetKeyMovLength(c.table, width, nseg);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(nseg, c.nseg);
    EXPECT_EQ(GetKeyPrefix(c.key, 1), c.prefix);
    EXPECT_EQ(GetKeyMovPart(c.key), c.counter);
  }
}

TEST_P(KeysTest, CounterIsWrittenToTheWidthOfTheLastSegment) {
  const std::tuple<int16_t, int32_t, std::string> cases[] = {
      {31, 7, "0007"}, {37, 123, "0123"}, {37, 12345, "12345"}, {4, 42, "00042"}};
  for (const auto& [t, n, text] : cases) {
    SetKeyMov(t, n);
    EXPECT_EQ(GetKeyMov(t), text) << "table " << t;
  }
}

TEST_P(KeysTest, KeysAreCutFromTheRecord) {
  SetDeclarationKeys();
  PrepareNewRecord(31);  // "I", NULs, key 1 at position 13
  Text(31, 86, 6, "202301");
  Text(31, 60, 1, "X");
  SetCurrentTable(31);
  EXPECT_EQ(GetAreaKey(1), "00070310000003");
  EXPECT_EQ(GetAreaKey(2), "0007031000202301X");
  EXPECT_EQ(GetParentKeyOfArea(), "0007");
  EXPECT_EQ(GetValue(31).substr(0, 1), "I");
  // An emptied area has no key.
  ClearValue(31);
  EXPECT_EQ(GetAreaKey(1), "");
}

// ---- Derived fields -------------------------------------------------------------

TEST_P(KeysTest, DerivedFieldsOfTheDeclarationCover) {
  ClsRs& a = Area(1);
  PrepareNewRecord(1);
  SetCurrentTable(1);
  // Another subject: the first 40 characters of its name, its 11-character code.
  int16_t other = 1;
  a.LetCampoComboInteger(10, 152, other);
  Text(1, 1254, 60, "Studio Associato Bianchi e Verdi per la consulenza del lavoro");
  Text(1, 1208, 11, "01234567890");
  Text(1, 1230, 1, "a");
  SetDerivedFields();
  EXPECT_EQ(a.CampoString(32, 40), "STUDIO ASSOCIATO BIANCHI E VERDI PER LA ");
  EXPECT_EQ(a.CampoString(112, 17), "01234567890     A");

  // A natural person: surname, a blank, given name; tax code and suffix.
  int16_t person = 0;
  a.LetCampoComboInteger(10, 152, person);
  Text(1, 886, 20, "Rossi");
  Text(1, 926, 20, "Mario");
  Text(1, 712, 16, "RSSMRA80A01H501U");
  Text(1, 146, 1, "1");
  SetDerivedFields();
  EXPECT_EQ(a.CampoString(32, 40), "ROSSI MARIO" + std::string(29, ' '));
  EXPECT_EQ(a.CampoString(112, 17), "RSSMRA80A01H501U1");

  // Already right: the change mark stays as it was.
  ResetAreaUpd(1);
  SetDerivedFields();
  EXPECT_FALSE(IsAreaUpd(1));
}

TEST_P(KeysTest, DerivedFieldsOfThePayee) {
  ClsRs& a = Area(4);
  SetKeyPadre(4, "00042");
  PrepareNewRecord(4);
  SetCurrentTable(4);
  int16_t person = 0;
  a.LetCampoComboInteger(13, 248, person);
  Text(4, 252, 41, "De Luca");
  Text(4, 334, 18, "Anna Maria");
  Text(4, 370, 16, "DLCNMR75B41F205X");
  Text(4, 402, 1, " ");
  Text(4, 762, 1, "2");  // alternate identifier blank: 22 blanks and its suffix
  SetDerivedFields();
  EXPECT_EQ(a.CampoString(34, 40), "DE LUCA ANNA MARIA" + std::string(22, ' '));
  EXPECT_EQ(a.CampoString(114, 17), "DLCNMR75B41F205X ");
  EXPECT_EQ(a.CampoString(148, 23), std::string(22, ' ') + "2");

  int16_t other = 1;
  a.LetCampoComboInteger(13, 248, other);
  Text(4, 252, 41, "Societa' cooperativa edile del Nord-Est srl");
  SetDerivedFields();
  EXPECT_EQ(a.CampoString(34, 40), "SOCIETA' COOPERATIVA EDILE DEL NORD-EST ");
}

TEST_P(KeysTest, DerivedFieldsLeaveOtherTablesAlone) {
  SetDeclarationKeys();
  for (int16_t t : {31, 37, 88}) {
    PrepareNewRecord(t);
    ResetAreaUpd(t);
    const std::string before = GetValue(t);
    SetCurrentTable(t);
    SetDerivedFields();
    EXPECT_EQ(GetValue(t), before) << "table " << t;
    EXPECT_FALSE(IsAreaUpd(t));
  }
}

// ---- Reading an area by its key ---------------------------------------------------

TEST_P(KeysTest, ReadAreaByKeyPreparesAMissingRecordAndReadsAnExistingOne) {
  SetKeyPadre(1, "0007");
  SetCurrentTable(88);
  int not_found = -1;
  EXPECT_EQ(ReadAreaByKey(1, not_found), 4);
  EXPECT_EQ(not_found, 1);
  EXPECT_FALSE(IsRecordRead(88));
  EXPECT_EQ(GetValue(88).substr(0, 20), std::string("I") + std::string(11, '\0') + "0007088" + '\0');

  // Store it, forget it, read it back.
  std::string position, key_out;
  ASSERT_EQ(InsertRecord(position, 1, key_out), 0);
  ClearValue(88);
  ResetBtrRecIdx(88);
  SetCurrentTable(88);
  EXPECT_EQ(ReadAreaByKey(1, not_found), 0);
  EXPECT_EQ(not_found, 0);
  EXPECT_EQ(GetBtrRecIdx(88), position);
  EXPECT_EQ(GetAreaKey(1), "0007088");

  // An area that holds a read record is left alone.
  Text(88, 86, 1, "Z");
  EXPECT_EQ(ReadAreaByKey(1, not_found), 0);
  EXPECT_EQ(not_found, 0);
  EXPECT_EQ(Area(88).CampoString(86, 1), "Z");
}

TEST_P(KeysTest, ReadAreaByKeyOfAnotherDeclarationFindsNothing) {
  SetKeyPadre(1, "0007");
  SetCurrentTable(88);
  int not_found = 0;
  ReadAreaByKey(1, not_found);
  std::string position, key_out;
  ASSERT_EQ(InsertRecord(position, 1, key_out), 0);
  // Declaration 0008 has no status record although 0007 has one.
  SetKeyPadre(1, "0008");
  ResetBtrRecIdx(88);
  SetCurrentTable(88);
  EXPECT_NE(ReadAreaByKey(1, not_found), 0);
  EXPECT_EQ(not_found, 1);
  EXPECT_EQ(GetValue(88).substr(12, 7), "0008088");
}

}  // namespace
}  // namespace qorvan::testing
