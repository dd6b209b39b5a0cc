// The run areas and the area operations: creation of the 26 areas, FindArea
// and the cache, records built from the dictionary, key parts, options, the
// field reads through the vector tables, and the form state.
#include <gtest/gtest.h>

#include "../dictionary/dictionary_fixture.h"
#include "app/run_areas.h"
#include "framework/records/form_state.h"
#include "framework/records/record_area.h"
#include "framework/records/area_operations.h"
#include "framework/records/buffer_services.h"
#include "platform/coding.h"
#include "framework/util/framework_hooks.h"

namespace qorvan {
namespace {

using std::string_literals::operator""s;
using testing::DictionaryFiles;
using testing::FieldBytes;
using testing::IndexBytes;
using testing::TestRun;

// Each test writes a dictionary and vector tables into a TestRun, loads them, creates the areas
// and installs an initial-key hook. TearDown releases the areas, so every test starts from none.
class Areas : public ::testing::Test {
 protected:
  void SetUp() override {
    run_.WriteMessages();
    DictionaryFiles d;
    // File takes a code, a name, a record length and the keys. Each key is a list of segments
    // given as position and length, so file 004 has key 1 of 4 + 6 + 5 characters and key 2 of 3
    // at position 20.
    d.File("001", "DICH.DAT", 10, {{{2, 4}}})
        .File("004", "PERC.DAT", 30, {{{1, 4}, {5, 6}, {11, 5}}, {{20, 3}}})
        .File("031", "QUADRI.DAT", 20, {{{1, 4}}})
        .File("099", "VARIE.DAT", 20, {{{1, 1}}})
        .File("098", "INPUT.DAT", 50, {{{1, 1}}})
        .Table(1, 1, 0, 10)
        .Table(4, 4, 1, 30, "6")
        .Table(5, 99, 0, 20)
        .Table(31, 31, 1, 20, "4")
        .Combo("004", "004", 6, "0", "1|2|3")
        .Combo("004", "001", 1, "0", "AAAAA|BB   ");
    // Every other run-area table gets its own table, so all 26 areas can be created. Tables from
    // 801 on lie on file 098 with records of 50, and the rest lie on 099 with records of 20.
    for (int16_t t : RunAreaTables())
      if (t != 1 && t != 4 && t != 31) d.Table(t, t >= 801 ? 98 : 99, 0, t >= 801 ? 50 : 20);
    d.WriteTo(run_, "CER");
    // Table 4: text, Long, Double (2 decimals), combo Integer, an unknown type,
    // a field of length 0; the descriptor after them carries number 7.
    run_.Write("VET_CER.TAB", FieldBytes(1, 1, 5, 0, 0) + FieldBytes(2, 9, 4, 0, 10) + FieldBytes(3, 8, 8, 2, 18) +
                                  FieldBytes(4, 106, 2, 0, 34) + FieldBytes(5, 99, 2, 0, 40) +
                                  FieldBytes(6, 1, 0, 0, 44) + FieldBytes(7, 1, 1, 0, 46));
    run_.Write("ILI_CER.TAB", IndexBytes({{4, {0, 6}}}));
    // The vector tables and the dictionary must both load before CreateRunAreas, which reads them.
    ASSERT_TRUE(LoadVectorTables("CER", "D:"));
    ASSERT_TRUE(LoadDictionary("CER", "D:"));
    CreateRunAreas();
    // The hook records which table is current when it is asked, so a test can check that
    // PrepareNewRecord sets the table first. Key 1 gets initial_key_ and any other key gets K2.
    Hooks().initial_key = [this](int k) {
      asked_.push_back(GetCurrentTable());
      return k == 1 ? initial_key_ : std::string("K2");
    };
    // Loading must raise no message box. On failure the text of the first box is shown.
    ASSERT_TRUE(run_.boxes.empty()) << run_.boxes[0].text;
  }
  void TearDown() override { ReleaseRunAreas(); }

  TestRun run_;
  // Twenty characters, longer than any key 1 here, so each test sees it cut to the length of the
  // key.
  std::string initial_key_ = "ABCDEFGHIJKLMNOPQRST";
  std::vector<int16_t> asked_;
};

TEST_F(Areas, CreatedInListOrderWithTheirTables) {
  const auto& list = AreaList();
  // There is one area per entry of RunAreaTables, in that order, and each starts on buffer 1.
  ASSERT_EQ(list.size(), 26u);
  for (size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i]->NumTabella(), RunAreaTables()[i]);
    EXPECT_EQ(list[i]->NumBuffer(), 1);
  }
  EXPECT_EQ(list[1]->Len(), 30);
  EXPECT_EQ(list[1]->Numcampi(), 6);
  EXPECT_EQ(list[25]->Len(), 50);
  EXPECT_EQ(list[0]->Numcampi(), 0);
  // Creation leaves the cache on the first area.
  EXPECT_EQ(CachedArea(), list[0]);
  EXPECT_EQ(CachedTable(), 1);
  EXPECT_EQ(CachedBuffer(), 1);
  EXPECT_EQ(GetCurrentBuffer(), 1);
  EXPECT_EQ(GetValue(4), "");  // empty buffers
}

TEST_F(Areas, FindAreaByTableByPositionAndTheCollection) {
  // The arguments are buffer, table and position. A lookup by table also moves the cache to the
  // area it finds.
  ClsRs* payee = FindArea(1, 4, 0);
  ASSERT_NE(payee, nullptr);
  EXPECT_EQ(payee->NumTabella(), 4);
  EXPECT_EQ(CachedArea(), payee);
  EXPECT_EQ(CachedTable(), 4);

  // A lookup by position, counted from 1 with 26 as the last, switches the area it finds to the
  // buffer asked for.
  ClsRs* men2 = FindArea(2, 0, 26);
  ASSERT_NE(men2, nullptr);
  EXPECT_EQ(men2->NumTabella(), 804);
  EXPECT_EQ(men2->NumBuffer(), 2);
  EXPECT_EQ(CachedTable(), 4);  // position lookups leave the cache alone
  EXPECT_EQ(CachedArea(), payee);

  EXPECT_EQ(FindArea(1, 0, 0), nullptr);  // the collection: AreaList()
  EXPECT_EQ(AreaList().size(), 26u);
  // Position 27 lies past the 26 areas.
  EXPECT_EQ(FindArea(1, 0, 27), nullptr);
  EXPECT_EQ(FindArea(1, 5, 0), nullptr);  // no area for table 5
  EXPECT_EQ(CachedTable(), 4);
}

TEST_F(Areas, CachedAreaFollowsTheCurrentBuffer) {
  ClsRs* payee = FindArea(1, 4, 0);
  // Switching the current buffer moves every area at once.
  SetCurrentBuffer(2);
  for (ClsRs* a : AreaList()) EXPECT_EQ(a->NumBuffer(), 2);
  // Moves this area alone back to buffer 1, without going through the cache.
  payee->SetNumBuffer(1);
  // GetArea answers from the cache and puts the area back on the current buffer.
  EXPECT_EQ(GetArea(4), payee);  // the cache, recorded with buffer 1
  EXPECT_EQ(payee->NumBuffer(), 2);
  SetValue(4, std::string(30, 'B'));
  SetCurrentBuffer(1);
  // Buffer 1 was never written, so the record written in buffer 2 is not visible there.
  EXPECT_EQ(GetValue(4), "");
  SetCurrentBuffer(2);
  EXPECT_EQ(GetValue(4), std::string(30, 'B'));
}

TEST_F(Areas, TableWithoutAreaIsReportedAndIgnored) {
  EXPECT_EQ(GetValue(5), "");
  SetValue(5, std::string(20, 'x'));
  EXPECT_FALSE(IsRecordRead(5));
  // Each of the three calls reports the missing area separately, with the table number in the
  // message.
  EXPECT_EQ(run_.TakeTexts(), (std::vector<std::string>{"90042|AREA|5|||", "90042|AREA|5|||", "90042|AREA|5|||"}));
}

TEST_F(Areas, PrepareNewRecordWritesTheInitialKeyAtKeyOne) {
  // Raised first to show that PrepareNewRecord leaves the flag alone.
  SetAreaUpd(1);
  PrepareNewRecord(1);  // length 10, key 1 at 2 for 4
  EXPECT_EQ(GetCurrentTable(), 1);
  EXPECT_EQ(asked_, std::vector<int16_t>{1});
  // The image starts with I. Key 1, at character 2 for 4, takes the first four characters of the
  // initial key, and the last five characters stay NUL.
  EXPECT_EQ(GetValue(1), "IABCD" + std::string(5, '\0'));
  EXPECT_TRUE(IsAreaUpd(1));  // untouched
  initial_key_ = "AB";
  PrepareNewRecord(1);
  // A shorter initial key writes only its own characters, and the rest of the segment stays NUL.
  EXPECT_EQ(GetValue(1), "IAB" + std::string(7, '\0'));
  initial_key_ = "0001";
  PrepareNewRecord(31);  // key 1 at position 1 overwrites the "I"
  EXPECT_EQ(GetValue(31), "0001" + std::string(16, '\0'));
  EXPECT_TRUE(run_.boxes.empty());
}

TEST_F(Areas, SetKeyValueWritesOneStretch) {
  SetValue(4, std::string(30, '.'));
  // Key 2 of file 004 is one segment at 20 for 3, so only XYZ fits, at characters 20 to 22.
  SetKeyValue(4, 2, "XYZW");
  EXPECT_EQ(GetValue(4), std::string(19, '.') + "XYZ" + std::string(8, '.'));
  SetKeyValue(4, 1, "ignored");  // key 1 takes the initial key, 15 characters
  // Key 1 takes 4 + 6 + 5 = 15 characters of the initial key, and character 16 is left as it was.
  EXPECT_EQ(GetValue(4).substr(0, 16), "ABCDEFGHIJKLMNO.");
  EXPECT_EQ(GetCurrentTable(), 4);
}

TEST_F(Areas, SetValueChecksTheLength) {
  // An empty value is accepted without a message.
  SetValue(4, "");
  EXPECT_TRUE(run_.boxes.empty());
  // Thirty-one characters for a 30-character record raise one message naming table 4. The first 30
  // characters are kept and a blank is added.
  SetValue(4, std::string(31, 'A'));
  EXPECT_EQ(run_.TakeTexts(), (std::vector<std::string>{"90004|4||||"}));
  EXPECT_EQ(GetValue(4), std::string(30, 'A') + " ");
  EXPECT_EQ(GetLenBuffer(4), 31);
  // SetValueFixed pads with NULs or cuts to the given length, without a message.
  SetValueFixed(4, "SHORT", 30);
  EXPECT_EQ(GetValue(4), "SHORT" + std::string(25, '\0'));
  SetValueFixed(4, std::string(40, 'L'), 30);
  EXPECT_EQ(GetValue(4), std::string(30, 'L'));
  // ClearValue empties the record and sets its length to 0.
  ClearValue(4);
  EXPECT_EQ(GetValue(4), "");
  EXPECT_EQ(GetLenBuffer(4), 0);
  EXPECT_TRUE(run_.boxes.empty());
}

TEST_F(Areas, StretchesOfTheRecord) {
  SetValue(4, "0123456789ABCDEFGHIJKLMNOPQRST");
  // Positions count from 1, so character 11 is A.
  EXPECT_EQ(GetValueMid(4, 11, 3), "ABC");
  // A stretch past the end is cut, so only S and T remain from 29.
  EXPECT_EQ(GetValueMid(4, 29, 5), "ST");
  SetValueMid(4, 3, 2, "xyz");  // at most the length
  EXPECT_EQ(GetValue(4).substr(0, 6), "01xy45");
  SetValueMid(4, 29, 5, "abcdef");  // never beyond the record
  EXPECT_EQ(GetValue(4), "01xy456789ABCDEFGHIJKLMNOPQRab");
}

TEST_F(Areas, FlagsPositionAndKeyParts) {
  EXPECT_FALSE(IsRecordRead(4));
  // A stored record position marks the record as read, and ResetBtrRecIdx removes the mark.
  SetBtrRecIdx(4, "\x01\0\0\0"s);
  EXPECT_TRUE(IsRecordRead(4));
  EXPECT_EQ(GetBtrRecIdx(4), "\x01\0\0\0"s);
  ResetBtrRecIdx(4);
  EXPECT_FALSE(IsRecordRead(4));
  SetAreaUpd(4);
  SetAreaIns(4);
  EXPECT_TRUE(IsAreaUpd(4));
  // Each flag is cleared separately: resetting AreaUpd leaves AreaIns raised.
  ResetAreaUpd(4);
  EXPECT_FALSE(IsAreaUpd(4));
  EXPECT_TRUE(IsAreaIns(4));
  ResetAreaIns(4);
  EXPECT_FALSE(IsAreaIns(4));
  SetKeyPadre(4, "0001");
  SetKeyCustom(4, "004000");
  SetKeyMov(4, 123);  // last segment of key 1: 5 characters
  EXPECT_EQ(GetKeyPadre(4) + "|" + GetKeyCustom(4) + "|" + GetKeyMov(4), "0001|004000|00123");
  SetKeyMov(1, 7);  // key 1 of file 1: one segment of 4
  EXPECT_EQ(GetKeyMov(1), "0007");
  // A number longer than the segment is kept whole, not cut.
  SetKeyMov(4, 1234567);
  EXPECT_EQ(GetKeyMov(4), "1234567");
  ClearKeys(4);
  EXPECT_EQ(GetKeyPadre(4) + GetKeyCustom(4) + GetKeyMov(4), "");
}

TEST_F(Areas, AreaOptionsOnlySwitchOn) {
  // Passing false never switches an option off, so after the three calls both options are on in
  // every area.
  SetAreaOptions(false, false);
  for (ClsRs* a : AreaList()) EXPECT_FALSE(a->UcaseString() || a->NoWriteZero());
  SetAreaOptions(true, false);
  for (ClsRs* a : AreaList()) EXPECT_TRUE(a->UcaseString() && !a->NoWriteZero());
  SetAreaOptions(false, true);
  for (ClsRs* a : AreaList()) EXPECT_TRUE(a->UcaseString() && a->NoWriteZero());
}

TEST_F(Areas, ComboFieldsOfAnArea) {
  ClsRs* payee = GetArea(4);
  int16_t v = 7;
  // The field at position 34 has the combo list 1|2|3, and 7 is not in it.
  payee->LetCampoComboInteger(4, 34, v);
  EXPECT_EQ(v, 1);  // refused: the first allowed value, handed back
  EXPECT_EQ(payee->CampoComboInteger(4, 34), 1);
  v = 3;
  payee->LetCampoComboInteger(4, 34, v);
  EXPECT_EQ(v, 3);
  std::string s = "BB";
  // The value is padded to 5 before the check, so BB matches the entry "BB   " and comes back
  // padded.
  payee->LetCampoComboString(1, 0, 5, false, s);
  EXPECT_EQ(s, "BB   ");  // padded to the field, allowed
  s = "CC";
  // CC is not in the list, so AAAAA, the first entry, is written and handed back.
  payee->LetCampoComboString(1, 0, 5, false, s);
  EXPECT_EQ(s, "AAAAA");
  EXPECT_EQ(payee->CampoString(0, 5), "AAAAA");
  EXPECT_TRUE(run_.boxes.empty());
}

TEST_F(Areas, FieldsThroughTheVectorTables) {
  ClsRs* payee = GetArea(4);
  std::string text = "hello";
  payee->LetCampoString(0, 5, false, text);
  payee->LetCampoLong(10, 0);
  payee->LetCampoDouble(18, 2, true, 12.349);
  payee->LetCampoInteger(34, -3);
  // The descriptor lookups below take only a field number, so they work on the current table set
  // here.
  SetCurrentTable(4);
  EXPECT_EQ(GetFieldData(4, 1, 5), "hello");
  EXPECT_EQ(GetFieldData(4, 4, 2), platform::MKI(-3));  // folded 106 -> 6: raw bytes

  struct Case {
    int field;
    double number;
    std::string text;
  };
  const Case cases[] = {
      {1, 99, "hello"},  // a text leaves the number as it was
      {2, 0, ""},        // Long 0: number 0, empty text
      {3, 12.3, "12.3"}, // 2 decimals: 1 kept, with the tenth allowance
      {4, -3, "-3"},
      {6, 0, ""},        // length 0
  };
  for (const Case& c : cases) {
    // Selects the field of the current table. GetFieldValue then fills both outputs from that
    // field, each starting from 99 and x.
    GetFieldDescriptor(c.field);
    double number = 99;
    std::string out = "x";
    GetFieldValue(number, out);
    EXPECT_DOUBLE_EQ(number, c.number) << c.field;
    EXPECT_EQ(out, c.text) << c.field;
  }
  EXPECT_TRUE(run_.boxes.empty());
  // A nonzero Long gives its digits as text.
  payee->LetCampoLong(10, 42);
  GetFieldDescriptor(2);
  double number = 0;
  std::string out;
  GetFieldValue(number, out);
  EXPECT_EQ(out, "42");
  payee->LetCampoDouble(18, 2, true, 0.5);
  GetFieldDescriptor(3);
  GetFieldValue(number, out);
  // 0.5 keeps its one decimal and prints with a leading zero.
  EXPECT_EQ(out, "0.5");

  GetFieldDescriptor(5);  // unknown type
  GetFieldValue(number, out);
  GetFieldDescriptor(7);  // field number 7 beyond the 6 fields of table 4
  GetFieldValue(number, out);
  // Both failing descriptors leave the outputs at 0 and empty, and each raises one message.
  EXPECT_EQ(number, 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(run_.TakeTexts(), (std::vector<std::string>{"90055|||||", "90004|4||||"}));

  // SetFieldData writes raw bytes into the field named by table and field number.
  SetFieldData(4, 2, platform::MKL(77));
  EXPECT_EQ(payee->CampoLong(10), 77);
  SetFieldData(4, 1, "bye");
  // A shorter text is padded with blanks to the field length of 5.
  EXPECT_EQ(payee->CampoString(0, 5), "bye  ");
}

TEST_F(Areas, ReleaseDropsEverything) {
  // Releasing drops the areas and clears the cache. Creating them again rebuilds all 26.
  ReleaseRunAreas();
  EXPECT_TRUE(AreaList().empty());
  EXPECT_EQ(CachedArea(), nullptr);
  EXPECT_EQ(CachedTable(), 0);
  EXPECT_EQ(CachedBuffer(), 0);
  CreateRunAreas();
  EXPECT_EQ(AreaList().size(), 26u);
}

TEST(FormState, EveryObjectSharesTheDeclarations) {
  // Every ClsFrm shares these properties, so they are reset first to keep the test free of earlier
  // values.
  ResetFormProperties();
  ClsFrm a;
  a.ClearColTabDb();
  a.ColTabDb().push_back("031");
  a.ColTabDb().push_back("037");
  a.SetBufState(1);
  a.SetWriteLockPrg(true);
  ClsFrm b;
  // b sees the values a set because they are stored outside the objects.
  EXPECT_EQ(b.BufState(), 1);
  EXPECT_TRUE(b.WriteLockPrg());
  // Table codes kept as text come back as numbers: 031 becomes 31.
  EXPECT_EQ(b.ColTabDbNumbers(), (std::vector<int16_t>{31, 37}));
  b.ClearColTabDb();
  EXPECT_TRUE(a.ColTabDb().empty());
  ResetFormProperties();
  // ResetFormProperties also clears the shared values seen by objects that already exist.
  EXPECT_EQ(a.BufState(), 0);
}

}  // namespace
}  // namespace qorvan
