// The dictionary load: descriptors of two procedure codes (appending and
// replacing), the failures that end the run, index errors that go on, the
// table tree and its sibling chains, and the allowed-value check.
#include <gtest/gtest.h>

#include "dictionary_fixture.h"
#include "framework/records/buffer_services.h"
#include "platform/coding.h"

namespace qorvan {
namespace {

using testing::DictionaryFiles;
using testing::TestRun;

// The first set ("CER"): files 1, 4 and 12; tables 1..9 with 5 and 9 under
// table 2, which has no TAB element of its own.
DictionaryFiles FirstSet() {
  DictionaryFiles d;
  d.File("001", "CUDICH.DAT", 10, {{{2, 4}}, {}, {{5, 17}}}, "ARC", "CHKV=\"s\"")
      .File("004", "CUPERC.DAT", 30, {{{1, 4}, {5, 6}, {11, 5}}, {}}, "ARC", "CHKV=\"SI\"")
      .File("012", "CUVARIE.DAT", 20, {{{1, 3}}}, "TAB")
      .Table(1, 1, 0, 10)
      .Table(4, 4, 1, 30, "6", "y", "Y", " AB ")
      .Table(5, 12, 2, 20, "8")
      .Table(9, 12, 2, 20, "16")
      .Table(3, 0, 0, 0)
      .Table(6, 12, 0, 20, " ")
      .Combo("004", "002", 1, "0", "A|B")
      .Combo("004", "003", 6, "0", "1|2|3")
      .Combo("004", "004", 1, "1", "X")
      .Combo("001", "002", 8, "0", "1.123456789|2");
  return d;
}

// The second set ("QVD"): replaces file 4, adds file 20, joins table 7 to the
// chain under 2, defines table 3 (undefined so far) and an input layout.
DictionaryFiles SecondSet() {
  DictionaryFiles d;
  d.File("004", "QVPERC.DAT", 40, {{{99, 2}}})
      .File("020", "QVINPUT.DAT", 50, {{{1, 8}}})
      .Table(7, 12, 2, 20)
      .Table(3, 20, 0, 50)
      .Table(801, 20, 0, 50, "0", "N", "N")
      .Combo("801", "001", 1, "0", "Z");
  return d;
}

class Dictionary : public ::testing::Test {
 protected:
  bool LoadBoth() {
    run_.WriteMessages();
    FirstSet().WriteTo(run_, "CER");
    SecondSet().WriteTo(run_, "QVD");
    return LoadDictionary("CER", "D:") && LoadDictionary("QVD", "D:");
  }
  TestRun run_;
};

TEST_F(Dictionary, FileDescriptorsOfTheFirstSet) {
  run_.WriteMessages();
  FirstSet().WriteTo(run_, "CER");
  ASSERT_TRUE(LoadDictionary("CER", "D:"));
  EXPECT_TRUE(IsDictionaryLoaded());
  EXPECT_EQ(DesFileCount(), 12);
  EXPECT_EQ(CountPosBlk(), 12);  // the position blocks follow the highest file id
  GetDesFile(1);
  const DesFile& f = CurrentDesFile();
  EXPECT_EQ(f.id, "001");
  EXPECT_EQ(f.name, "CUDICH.DAT  ");
  EXPECT_EQ(f.comp, 'N');  // upper-cased
  EXPECT_EQ(f.reclen, 10);
  EXPECT_EQ(f.keys, 3);
  EXPECT_EQ(f.nseg, 2);  // SEG elements below the IND_ file
  EXPECT_EQ(f.path, "ARC");
  EXPECT_EQ(f.minv, ' ');
  EXPECT_EQ(f.actv, 'A');
  EXPECT_EQ(f.chkv, -1);  // "s"
  EXPECT_EQ(f.year_db, "2023");
  EXPECT_EQ(f.prefix_tab, "CU ");
  GetDesFile(4);
  EXPECT_EQ(CurrentDesFile().chkv, 0);  // "SI" is not "S"
  GetDesFile(8);  // between ids: blank
  EXPECT_EQ(CurrentDesFile().id, "   ");
  EXPECT_EQ(CurrentDesFile().reclen, 0);
  EXPECT_TRUE(run_.boxes.empty());
}

TEST_F(Dictionary, KeysAndSegmentsInLoadOrder) {
  run_.WriteMessages();
  FirstSet().WriteTo(run_, "CER");
  ASSERT_TRUE(LoadDictionary("CER", "D:"));
  ASSERT_EQ(DesKeyCount(), 6);
  const char* codes[] = {"0010100", "0010200", "0010300", "0040100", "0040200", "0120100"};
  const int nseg[] = {1, 0, 1, 3, 0, 1};
  const int keylen[] = {4, 0, 17, 15, 0, 3};
  for (int i = 1; i <= 6; ++i) {
    GetDesKey(i);
    EXPECT_EQ(CurrentDesKey().code, codes[i - 1]);
    EXPECT_EQ(CurrentDesKey().nseg, nseg[i - 1]) << i;
    EXPECT_EQ(CurrentDesKey().keylen, keylen[i - 1]) << i;
  }
  ASSERT_EQ(DesSegCount(), 6);
  GetDesSeg(4);
  EXPECT_EQ(CurrentDesSeg().code, "0040102");
  EXPECT_EQ(CurrentDesSeg().pos, 5);
  EXPECT_EQ(CurrentDesSeg().len, 6);
  // The index answers as a scan would.
  EXPECT_EQ(FindDesKey("0040100"), 4);
  EXPECT_EQ(FindDesKey("0990100"), 0);
  EXPECT_EQ(FindDesSeg("0040103"), 5);
  EXPECT_EQ(FindDesSeg("00401"), 3);
  EXPECT_EQ(FindDesSeg("012"), 6);
  EXPECT_EQ(FindDesSeg("0"), 1);  // other prefix lengths scan
}

TEST_F(Dictionary, SecondSetAppendsKeysAndReplacesFiles) {
  ASSERT_TRUE(LoadBoth());
  EXPECT_EQ(DesFileCount(), 20);
  EXPECT_EQ(CountPosBlk(), 20);
  GetDesFile(4);
  EXPECT_EQ(CurrentDesFile().name, "QVPERC.DAT  ");
  EXPECT_EQ(CurrentDesFile().reclen, 40);
  GetDesFile(1);
  EXPECT_EQ(CurrentDesFile().name, "CUDICH.DAT  ");  // untouched by the second set
  EXPECT_EQ(DesKeyCount(), 8);
  EXPECT_EQ(DesSegCount(), 8);
  GetDesKey(7);
  EXPECT_EQ(CurrentDesKey().code, "0040100");  // appended after the first set's
  // A lookup by code still finds the first set's key 1 of file 4.
  EXPECT_EQ(FindDesKey("0040100"), 4);
  EXPECT_EQ(DesSegAt(FindDesSeg("0040101")).pos, 1);
  EXPECT_EQ(FindDesSeg("0200101"), 8);
  EXPECT_TRUE(run_.boxes.empty());
}

TEST_F(Dictionary, IndexBeyondATableShows90042AndGoesOn) {
  ASSERT_TRUE(LoadBoth());
  GetDesFile(1);
  GetDesFile(21);
  EXPECT_EQ(CurrentDesFile().id, "001");  // kept
  GetDesKey(9);
  GetDesSeg(-1);
  EXPECT_EQ(NRTABLEN(802), 0);
  EXPECT_EQ(NRTABIDX(0), 0);
  EXPECT_EQ(SKIPCMBVALUE(-2), "");
  EXPECT_EQ(run_.end_calls, 0);
  EXPECT_EQ(run_.TakeTexts(), (std::vector<std::string>{
                                  "90042|g_aDesFile|21|||", "90042|g_aDesKey|9|||", "90042|g_aDesSeg|-1|||",
                                  "90042|g_aTree NRTABLEN|802|||", "90042|g_aTree NRTABIDX|0|||",
                                  "90042|g_aTree SKIPCMBVALUE|-2|||"}));
  EXPECT_EQ(GETPADRE(0), 0);  // table 0 reads the empty entry 0
  EXPECT_TRUE(run_.boxes.empty());
}

TEST_F(Dictionary, TableTreeQueries) {
  ASSERT_TRUE(LoadBoth());
  EXPECT_EQ(TreeCount(), 801);
  EXPECT_EQ(NRTABIDX(4), 4);
  EXPECT_EQ(NRTABLEN(4), 30);
  EXPECT_EQ(GETPADRE(4), 1);
  EXPECT_EQ(GETFLAGKEY(4), 6);
  EXPECT_TRUE(TABMOV(4));
  EXPECT_FALSE(HasDefFlag8(4));
  EXPECT_TRUE(IsTabTxt(4));  // "y"
  EXPECT_EQ(SKIPCMBVALUE(4), "Y");
  EXPECT_EQ(GetIdRacc(4), "AB");  // trimmed
  EXPECT_EQ(GetIdRacc(5), "");
  EXPECT_TRUE(TABMOV(5));
  EXPECT_TRUE(HasDefFlag8(5));
  EXPECT_FALSE(TABMOV(9));
  EXPECT_TRUE(HasDefFlag16(9));
  EXPECT_EQ(GETFLAGKEY(6), 0);  // blank DEF
  EXPECT_FALSE(TABMOV(6));
  EXPECT_EQ(NRTABIDX(3), 20);  // defined by the second set after FILE 0 in the first
  EXPECT_EQ(NRTABIDX(801), 20);
  EXPECT_TRUE(run_.boxes.empty());
}

TEST_F(Dictionary, SiblingChainsRunByNumberAcrossBothSets) {
  ASSERT_TRUE(LoadBoth());
  // Tables 5 and 9 under 2 in the first set, 7 in the second.
  EXPECT_EQ(GetFirstChild(2), 5);  // document order of the first set
  EXPECT_EQ(NRTABIDX(2), 0);       // the parent without TAB element stays undefined
  EXPECT_EQ(GetNextSibling(5), 7);
  EXPECT_EQ(GetNextSibling(7), 9);
  EXPECT_EQ(GetNextSibling(9), 0);
  EXPECT_EQ(GetPrevSibling(9), 7);
  EXPECT_EQ(GetPrevSibling(7), 5);
  EXPECT_EQ(GetPrevSibling(5), 0);
  EXPECT_EQ(GetFirstChild(1), 4);
  EXPECT_EQ(GetNextSibling(4), 0);
}

TEST_F(Dictionary, FirstChildInDocumentOrderChainByNumber) {
  run_.WriteMessages();
  DictionaryFiles d;
  d.File("001", "A.DAT", 10, {{{1, 2}}}).Table(1, 1, 0, 10).Table(5, 1, 1, 10).Table(9, 1, 1, 10).Table(7, 1, 1, 10);
  d.WriteTo(run_, "CER");
  ASSERT_TRUE(LoadDictionary("CER", "D:"));
  EXPECT_EQ(GetFirstChild(1), 5);
  EXPECT_EQ(GetNextSibling(5), 7);
  EXPECT_EQ(GetNextSibling(7), 9);
  EXPECT_EQ(GetPrevSibling(9), 7);
}

TEST_F(Dictionary, TableDefinedTwiceEndsTheRun) {
  run_.WriteMessages();
  FirstSet().WriteTo(run_, "CER");
  DictionaryFiles dup;
  dup.File("030", "X.DAT", 10, {{{1, 1}}}).Table(4, 30, 0, 10);
  dup.WriteTo(run_, "DUP");
  ASSERT_TRUE(LoadDictionary("CER", "D:"));
  EXPECT_FALSE(LoadDictionary("DUP", "D:"));
  EXPECT_EQ(run_.end_calls, 1);
  ASSERT_EQ(run_.boxes.size(), 1u);
  EXPECT_EQ(run_.boxes[0].text,
            "Errore nel caricamento elemento Num 4 del file D:\\QORVAN\\2023\\CU-2023\\TAB_DUP.XML");
  EXPECT_EQ(run_.boxes[0].style, platform::kMbIconError);
}

TEST_F(Dictionary, MissingOrMalformedFileEndsTheRun) {
  struct Case {
    const char* broken;  // file of the set replaced ("" = removed)
    const char* content;
    std::string expected;
  };
  const std::string folder = TestRun::Folder();
  const Case cases[] = {
      {"FIL_CER.XML", nullptr, "File " + folder + "FIL_CER.XML non trovato."},
      {"IND_CER.XML", nullptr, "File " + folder + "IND_CER.XML non trovato."},
      {"TAB_CER.XML", "<TABELLE><TAB ID=\"1\"", "File " + folder + "TAB_CER.XML non valido."},
      {"IND_CER.XML", "<INDICI><FILE ID=\"001\"></INDICI>", "File " + folder + "IND_CER.XML non valido."},
  };
  for (const Case& c : cases) {
    run_.ResetState();
    run_.end_calls = 0;
    run_.boxes.clear();
    FirstSet().WriteTo(run_, "CER");
    if (c.content) run_.Write(c.broken, c.content);
    else platform::DeleteFile(folder + c.broken);
    EXPECT_FALSE(LoadDictionary("CER", "D:")) << c.broken;
    EXPECT_EQ(run_.end_calls, 1) << c.broken;
    ASSERT_EQ(run_.boxes.size(), 1u) << c.broken;
    EXPECT_EQ(run_.boxes[0].text, c.expected);
    EXPECT_EQ(run_.boxes[0].style, platform::kMbIconError);
  }
}

TEST_F(Dictionary, RequiredAttributeMissingEndsTheRun) {
  run_.WriteMessages();
  FirstSet().WriteTo(run_, "CER");
  run_.Write("TAB_CER.XML", "<TABELLE><TAB ID=\"1\" FILE=\"1\"/></TABELLE>");
  EXPECT_FALSE(LoadDictionary("CER", "D:"));
  EXPECT_EQ(run_.end_calls, 1);
  ASSERT_EQ(run_.boxes.size(), 1u);
  EXPECT_NE(run_.boxes[0].text.find("TAB_CER.XML non valido"), std::string::npos);
}

TEST_F(Dictionary, EmptyDriveUsesTheCurrentDrive) {
  platform::SetCurrentDirectoryForTesting("D:\\");
  run_.WriteMessages();
  FirstSet().WriteTo(run_, "CER");
  EXPECT_TRUE(LoadDictionary("CER", ""));
  platform::SetCurrentDirectoryForTesting("");
  EXPECT_EQ(DesFileCount(), 12);
}

TEST_F(Dictionary, WhitespaceOfMessagesIsKept) {
  run_.Write("MESSAGGI.XML", "<M><Messaggio Id=\"90042\" Btns=\"0\">  %1  riga\n  %2 </Messaggio></M>");
  FirstSet().WriteTo(run_, "CER");
  ASSERT_TRUE(LoadDictionary("CER", "D:"));
  GetDesFile(99);
  ASSERT_EQ(run_.boxes.size(), 1u);
  EXPECT_EQ(run_.boxes[0].text, "  g_aDesFile  riga\n  99 ");
}

// ---- Allowed values ------------------------------------------------------------

class Combos : public Dictionary {
 protected:
  void SetUp() override { ASSERT_TRUE(LoadBoth()); }
  void DebugOn() {
    platform::MakeDirs(run_.root() + "/windows");
    FILE* f = fopen((run_.root() + "/windows/vaycapture.ini").c_str(), "wb");
    fputs("[Ambiente]\r\nprogramma=debug\r\n", f);
    fclose(f);
  }
};

TEST_F(Combos, LoadedFromBothSetsAndSorted) { EXPECT_EQ(ComboCount(), 5); }

TEST_F(Combos, TextValuesMustHaveTheFieldLength) {
  struct Case {
    std::string value;
    std::string expected;
  };
  const Case cases[] = {
      {"A", "A"},    // exactly a listed value
      {"B", "B"},
      {"A ", "A"},   // padded to the field's 2 characters: not in the list
      {"C ", "A"},
      {"", "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckComboValue(4, 2, 2, c.value), c.expected) << "[" << c.value << "]";
  EXPECT_TRUE(run_.boxes.empty());  // debug messages off
}

TEST_F(Combos, RefusedValueWithDebugMessagesShows90073) {
  DebugOn();
  EXPECT_TRUE(DebugMessagesEnabled());
  EXPECT_EQ(CheckComboValue(4, 2, 2, "A "), "A");
  EXPECT_EQ(CheckComboValue(4, 3, 2, platform::MKI(7)), platform::MKI(1));
  EXPECT_EQ(run_.TakeTexts(), (std::vector<std::string>{"90073|Tabella 004|004.CAMPO002|Campo 002|A |",
                                                        "90073|Tabella 004|004.CAMPO003|Campo 003|7|"}));
}

TEST_F(Combos, IntegersArePacked) {
  EXPECT_EQ(CheckComboValue(4, 3, 2, platform::MKI(2)), platform::MKI(2));
  EXPECT_EQ(CheckComboValue(4, 3, 2, platform::MKI(0)), platform::MKI(1));
  // Doubles are held after the value mask.
  EXPECT_EQ(CheckComboValue(1, 2, 8, platform::MKD(1.12345679)), platform::MKD(1.12345679));
  EXPECT_EQ(CheckComboValue(1, 2, 8, platform::MKD(2)), platform::MKD(2));
}

TEST_F(Combos, DisabledCheckAcceptsAnything) {
  DebugOn();
  EXPECT_EQ(CheckComboValue(4, 4, 1, "Q"), "Q");
  EXPECT_TRUE(run_.boxes.empty());
}

TEST_F(Combos, FieldWithoutListKeepsItsValue) {
  EXPECT_EQ(CheckComboValue(1, 9, 3, "abc"), "abc");
  EXPECT_TRUE(run_.boxes.empty());
  DebugOn();
  EXPECT_EQ(CheckComboValue(1, 9, 3, "abc"), "abc");
  EXPECT_EQ(CheckComboValue(4, 9, 3, "abc"), "abc");  // SKIPCMBVALUE "Y": no report
  EXPECT_EQ(run_.TakeTexts(), (std::vector<std::string>{"90072|1|9|||"}));
  // A table without a file has no check at all.
  EXPECT_EQ(CheckComboValue(2, 2, 2, "A "), "A ");
}

}  // namespace
}  // namespace qorvan
