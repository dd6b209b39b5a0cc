// Numbered messages: the message file, the table and ShowMessage's rules.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <set>

#include "framework/dictionary/descriptors.h"
#include "framework/util/numbered_messages.h"
#include "tests/support/sysroot_fixture.h"

namespace qorvan {
namespace {

class MessagesTest : public testing::SysrootTest {
 protected:
  // Loads a message file made of `body` under a root element.
  void LoadBody(const std::string& body) {
    // The messages sit in a Gruppo inside Root, so the loader has to find Messaggio elements below
    // the top level.
    Put("C:\\PRG\\MESSAGGI.XML", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root><Gruppo>" + body + "</Gruppo></Root>");
    LoadMessages("C:\\PRG\\MESSAGGI.XML");
    // A failed load would add the notice box, so the list is cleared and each test counts only the
    // boxes its own calls raise.
    boxes_.clear();
  }
};

constexpr const char* kBasic =
    "<Messaggio Id=\"100\" Btns=\"0\">A %1 B %2 C %1</Messaggio>"
    "<Messaggio Id=\"101\" Btns=\"-2\">scelta</Messaggio>"
    "<Messaggio Id=\"102\" Btns=\"16\">fatale %1</Messaggio>"
    "<Messaggio Id=\"103\" Btns=\"48\">avviso</Messaggio>"
    "<Messaggio Id=\"104\" Btns=\"17\">errore con annulla</Messaggio>"
    "<Messaggio Id=\"90067\" Btns=\"64\">stile proprio %1</Messaggio>";

// With no table loaded, ShowMessage returns 0 and shows a fixed notice in an OK box (style 0).
TEST_F(MessagesTest, NoTableShowsTheNotice) {
  EXPECT_EQ(ShowMessage(100, "x"), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "File Messaggi non aperto");
  EXPECT_EQ(boxes_[0].style, 0);
}

TEST_F(MessagesTest, MissingFileLeavesAnEmptyTableAndTheNotice) {
  // A missing file still leaves a table, empty rather than null, together with the notice.
  LoadMessages("C:\\PRG\\MESSAGGI.XML");
  ASSERT_NE(GetMessageTable(), nullptr);
  EXPECT_TRUE(GetMessageTable()->empty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "File Messaggi non aperto");
}

TEST_F(MessagesTest, MalformedFileShowsTheNoticeAndReplacesTheOldTable) {
  LoadBody(kBasic);
  Put("C:\\PRG\\BAD.XML", "<Root><Messaggio Id=\"1\" Btns=\"0\">x</Root");
  // The root element of this file is never closed, so the six messages of kBasic are replaced by
  // an empty table.
  LoadMessages("C:\\PRG\\BAD.XML");
  EXPECT_TRUE(GetMessageTable()->empty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "File Messaggi non aperto");
}

TEST_F(MessagesTest, PlaceholdersAreReplacedOneAfterTheOther) {
  LoadBody(kBasic);
  // Text 1 holds "%2": replaced by text 2 in the next step.
  EXPECT_EQ(ShowMessage(100, "<%2>", "two"), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  // Traced: %1 → "<%2>" gives "A <%2> B %2 C <%2>", then %2 → "two" gives "A <two> B two C <two>".
  EXPECT_EQ(boxes_[0].text, "A <two> B two C <two>");
  EXPECT_EQ(boxes_[0].style, 0);
}

TEST_F(MessagesTest, MissingNumberShowsItsNotice) {
  LoadBody(kBasic);
  // A number missing from the table returns 0 and names the number in an OK box.
  EXPECT_EQ(ShowMessage(555), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Id 555 del messaggio non trovato");
  EXPECT_EQ(boxes_[0].style, 0);
}

TEST_F(MessagesTest, ButtonsForAMessageWithItsOwnStyleShow90067) {
  LoadBody(kBasic);
  // Asking for buttons (4) on message 100, whose Btns is 0 rather than -2, shows 90067 instead.
  // That message keeps its own style 64, its %1 stays unreplaced, and the call returns 0.
  EXPECT_EQ(ShowMessage(100, "x", "", "", "", "", 4), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "stile proprio %1");  // its own text, nothing replaced
  EXPECT_EQ(boxes_[0].style, 64);
  // Without 90067 the requested number is reported missing.
  LoadBody("<Messaggio Id=\"100\" Btns=\"0\">x</Messaggio>");
  // With only message 100 loaded, the swap to 90067 finds nothing, so the notice names the
  // requested number 100.
  EXPECT_EQ(ShowMessage(100, "", "", "", "", "", 4), 0);
  EXPECT_EQ(boxes_.back().text, "Id 100 del messaggio non trovato");
}

TEST_F(MessagesTest, ButtonsForAMessageLeavingTheStyleToTheCaller) {
  LoadBody(kBasic);
  // From here on the recorded boxes answer 7, and ShowMessage passes that answer back.
  CaptureBoxes(7);
  // Btns -2 leaves the style to the caller, so 4 + 32 is shown as style 36.
  EXPECT_EQ(ShowMessage(101, "", "", "", "", "", 4 + 32), 7);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "scelta");
  EXPECT_EQ(boxes_[0].style, 36);
  EXPECT_EQ(ShowMessage(101), 7);  // no buttons: OK box
  EXPECT_EQ(boxes_[1].style, 0);
}

TEST_F(MessagesTest, OnlyStyleSixteenEndsTheRun) {
  LoadBody(kBasic);
  // Messages 103 (Btns 48) and 104 (Btns 17) return 1 without ending the run. Only Btns equal to
  // 16 calls end_application, and 17 shows that an extra flag is enough to avoid it.
  EXPECT_EQ(ShowMessage(103), 1);
  EXPECT_EQ(ShowMessage(104), 1);
  EXPECT_EQ(ends_, 0);
  EXPECT_EQ(ShowMessage(102, "x"), 1);
  EXPECT_EQ(ends_, 1);
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[2].text, "fatale x");  // shown before the end
}

TEST_F(MessagesTest, AnswersComeFromTheEnvironmentWithoutATerminal) {
  LoadBody(kBasic);
  // With the handler removed and no terminal, answers are taken in order from QORVAN_ANSWERS, and
  // once they run out a Yes/No box gets 7. Each box is logged to run/messages.log as "text ->
  // answer".
  platform::SetMessageBoxHandlerForTesting({});
  setenv("QORVAN_ANSWERS", "6", 1);
  EXPECT_EQ(ShowMessage(101, "", "", "", "", "", 4), 6);
  EXPECT_EQ(ShowMessage(101, "", "", "", "", "", 4), 7);  // used up: the safe answer
  std::string log = Read(root_ + "/run/messages.log");
  EXPECT_NE(log.find("scelta -> 6"), std::string::npos) << log;
  EXPECT_NE(log.find("scelta -> 7"), std::string::npos) << log;
}

TEST_F(MessagesTest, ElementsAreReadWhereverTheyStand) {
  // Id " 7x" is read as 7 and Btns "abc" as 0. The second Id 7 is dropped, the element without an
  // Id is keyed "0", and &#13;&#10; becomes "\r\n".
  LoadBody("<Messaggio Id=\" 7x\" Btns=\"abc\">  due  righe&#13;&#10;Citt\xC3\xA0</Messaggio>"
           "<Messaggio Id=\"7\" Btns=\"48\">secondo</Messaggio>"
           "<Messaggio Btns=\"0\">senza numero</Messaggio>");
  const MessageTable* t = GetMessageTable();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->size(), 2u);
  const ClsMsg& m = *t->at("7");  // the first of a number is kept
  EXPECT_EQ(m.Id(), 7);
  EXPECT_EQ(m.Buttons(), 0);
  EXPECT_EQ(m.Msg(), "  due  righe\r\nCitt\xE0");  // white space kept, Windows-1252
  EXPECT_EQ(t->at("0")->Msg(), "senza numero");
}

// The project's own message file: every number the system raises, a style
// that lets the run go on, questions with Yes/No and the question icon.
TEST_F(MessagesTest, TheProjectMessageFile) {
  const std::string path = std::string(QV_SOURCE_DIR) + "/dictionary/MESSAGGI.XML";
  // Loading the project's own file must raise no notice box.
  LoadMessages(path);
  EXPECT_TRUE(boxes_.empty());
  const MessageTable* t = GetMessageTable();
  ASSERT_NE(t, nullptr);
  const std::set<int> raised = {90001, 90004, 90005, 90010, 90016, 90028, 90034, 90042, 90043, 90044,
                                90045, 90055, 90063, 90067, 90072, 90073, 95101, 95129, 95147, 95148,
                                95149, 95193, 95197, 95199, 95201, 95202, 95205, 95256};
  const std::set<int> questions = {90034, 95101};
  // Fixed texts held by user management, never read from this file.
  const std::set<int> held_in_code = {90012, 95052, 95158, 95179, 95180, 95183, 95184,
                                      95185, 95186, 95187, 95223, 95226, 95255};
  // Every raised number must be present with a non-empty text, and none may have Btns 16, since
  // showing that style ends the run.
  for (int n : raised) {
    auto it = t->find(std::to_string(n));
    ASSERT_NE(it, t->end()) << n;
    const ClsMsg& m = *it->second;
    EXPECT_FALSE(m.Msg().empty()) << n;
    EXPECT_NE(m.Buttons(), 16) << n;
    if (questions.count(n)) {
      EXPECT_EQ(m.Buttons(), 36) << n;
    }
  }
  for (int n : held_in_code) EXPECT_EQ(t->count(std::to_string(n)), 0u) << n;
  // The table size matches the raised set, so the file holds those numbers and nothing more.
  EXPECT_EQ(t->size(), raised.size());
  // Placeholders filled by the callers.
  struct Case {
    int number;
    std::vector<std::string> placeholders;
  } cases[] = {{95147, {"%1"}}, {95149, {"%1", "%2"}}, {90045, {"%1", "%2", "%3"}}, {90016, {"%1", "%2", "%3"}},
               {90042, {"%1", "%2"}}, {90073, {"%1", "%2", "%3", "%4"}}, {90063, {"%1"}}, {95205, {"%1", "%2"}}};
  // Each placeholder that callers fill must appear in its text, or the argument would be silently
  // dropped.
  for (const auto& k : cases)
    for (const auto& p : k.placeholders)
      EXPECT_NE(t->at(std::to_string(k.number))->Msg().find(p), std::string::npos) << k.number << " " << p;
  ShowMessage(95147, "CU-ANA");
  ASSERT_EQ(boxes_.size(), 1u);
  // The argument replaces %1 in the shown text.
  EXPECT_NE(boxes_[0].text.find("CU-ANA"), std::string::npos);
}

}  // namespace
}  // namespace qorvan
