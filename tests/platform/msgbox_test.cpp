// Message boxes without a terminal: scripted answers, safe answers, the trace
// in run/messages.log.
#include "platform/msgbox.h"

#include <gtest/gtest.h>

#include "tests/support/sysroot_fixture.h"

namespace qorvan {
namespace {

using namespace platform;

class MsgBoxTest : public testing::SysrootTest {
 protected:
  void SetUp() override {
    SysrootTest::SetUp();
    SetMessageBoxHandlerForTesting({});  // the real display, on standard error
  }
};

TEST_F(MsgBoxTest, SafeAnswerByButtons) {
  struct Case {
    int style, answer;
  } cases[] = {{kMbOk, kIdOk},          {kMbOk | kMbIconError, kIdOk}, {kMbOkCancel, kIdCancel},
               {kMbYesNoCancel, kIdCancel}, {kMbYesNo | kMbIconQuestion, kIdNo}, {kMbRetryCancel, kIdCancel},
               {kMbAbortRetryIgnore, kIdAbort}};
  for (const auto& k : cases) EXPECT_EQ(ShowMessageBox("q", k.style), k.answer) << k.style;
}

TEST_F(MsgBoxTest, ScriptedAnswersInOrderThenSafe) {
  setenv("QORVAN_ANSWERS", "6,7,1,x", 1);
  EXPECT_EQ(ShowMessageBox("a", kMbYesNo), kIdYes);
  EXPECT_EQ(ShowMessageBox("b", kMbYesNo), kIdNo);
  EXPECT_EQ(ShowMessageBox("c", kMbYesNo), kIdNo);  // 1 is no Yes/No answer: the safe one
  EXPECT_EQ(ShowMessageBox("d", kMbOkCancel), kIdCancel);  // "x": safe
  EXPECT_EQ(ShowMessageBox("e", kMbYesNo), kIdNo);         // list used up
  // A new list starts from its first answer.
  setenv("QORVAN_ANSWERS", "6", 1);
  EXPECT_EQ(ShowMessageBox("f", kMbYesNo), kIdYes);
}

TEST_F(MsgBoxTest, EveryBoxIsTracedInUtf8) {
  SetProgramTitle("QORVAN");
  ShowMessageBox("Citt\xE0\r\nseconda riga", kMbOk | kMbIconWarning);
  SetMessageBoxHandlerForTesting([](const std::string&, int) { return kIdYes; });
  ShowMessageBox("domanda", kMbYesNo | kMbIconQuestion);
  std::string log = Read(root_ + "/run/messages.log");
  EXPECT_NE(log.find("[WARNING] QORVAN: Citt\xC3\xA0  seconda riga -> 1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[QUESTION] QORVAN: domanda -> 6\n"), std::string::npos) << log;
}

TEST_F(MsgBoxTest, HandlerSeesTextAndStyle) {
  std::string seen;
  int seen_style = -1;
  SetMessageBoxHandlerForTesting([&](const std::string& t, int s) {
    seen = t;
    seen_style = s;
    return kIdRetry;
  });
  EXPECT_EQ(ShowMessageBox("x\xE8", kMbRetryCancel | kMbIconInfo), kIdRetry);
  EXPECT_EQ(seen, "x\xE8");  // Windows-1252 as given
  EXPECT_EQ(seen_style, kMbRetryCancel | kMbIconInfo);
}

}  // namespace
}  // namespace qorvan
