// The progress window: hidden during the import, the cancel command and its keys.
#include "app/progress_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "framework/util/numbered_messages.h"
#include "platform/msgbox.h"

namespace qorvan {
namespace {

// Each test gets a temporary workstation folder, a message table holding only message 95101, and a
// box handler that counts the boxes and answers with answer_, so no real dialog appears.
class FrmElabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The boxes' log goes to the workstation folder: a temporary one.
    char folder[] = "/tmp/qv-frm-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    root_ = folder;
    // Setting the root through the environment sends the boxes' log into the temporary folder and
    // not into a shared one.
    setenv("QORVAN_SYSROOT", root_.c_str(), 1);
    auto table = std::make_unique<MessageTable>();
    auto msg = std::make_shared<ClsMsg>();
    table->emplace("95101", msg);
    SetMessageTable(std::move(table));
    // Every message box goes through this handler, so boxes_ counts the questions asked and
    // answer_ picks the reply.
    platform::SetMessageBoxHandlerForTesting([this](const std::string&, int) {
      ++boxes_;
      return answer_;
    });
  }
  void TearDown() override {
    // The handler and the table are global, so they are reset here or later tests would inherit
    // them.
    platform::SetMessageBoxHandlerForTesting(nullptr);
    SetMessageTable(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    unsetenv("QORVAN_SYSROOT");
  }
  std::string root_;
  int boxes_ = 0;
  // No is the default answer, so a cancel question leaves the window open unless a test says
  // otherwise.
  int answer_ = platform::kIdNo;
};

// When the window is loaded without the cancel command, it stays hidden, takes its animation file
// from the given folder, and ignores Esc (27) without asking anything. The cancelled flag is false
// while the window is loaded and true once it is unloaded.
TEST_F(FrmElabTest, LoadedHiddenAndEscIgnoredWithoutCancelCommand) {
  LoadFormElabora("Trasf. Dati da Contabilita' a Mensilizzazione", false, "C:\\R\\2023\\CU-2023");
  EXPECT_TRUE(GetFrmElabState().loaded);
  EXPECT_FALSE(GetFrmElabState().visible);
  EXPECT_EQ(GetFrmElabState().animation_path, "C:\\R\\2023\\CU-2023\\Loading.avi");
  EXPECT_FALSE(AnnullaFormElabora());
  FormKeyDown(27, 0);
  EXPECT_EQ(boxes_, 0);
  UnloadFormElabora();
  EXPECT_TRUE(AnnullaFormElabora());
}

// The label keeps only the first 40 characters; after an unload, a display call neither shows the
// window nor changes it.
TEST_F(FrmElabTest, DisplayShowsFirstFortyCharacters) {
  LoadFormElabora("x", false, "C:");
  DisplayFormElabora(std::string(50, 'A'));
  EXPECT_TRUE(GetFrmElabState().visible);
  EXPECT_EQ(GetFrmElabState().label, std::string(40, 'A'));
  UnloadFormElabora();
  DisplayFormElabora("ignored once cancelled");
  EXPECT_FALSE(GetFrmElabState().visible);
}

// With the cancel command on, both Enter (13) and key 65 with shift value 4 ask one question each.
// No keeps the window and the flag; Yes unloads the window and sets the flag.
TEST_F(FrmElabTest, CancelAnsweredNoKeepsWindowAndFlag) {
  LoadFormElabora("x", true, "C:");
  answer_ = platform::kIdNo;
  FormKeyDown(13, 0);
  EXPECT_EQ(boxes_, 1);
  EXPECT_TRUE(GetFrmElabState().loaded);
  EXPECT_FALSE(AnnullaFormElabora());
  answer_ = platform::kIdYes;
  FormKeyDown(65, 4);
  EXPECT_EQ(boxes_, 2);
  EXPECT_FALSE(GetFrmElabState().loaded);
  EXPECT_TRUE(AnnullaFormElabora());
}

// A close request of kind 0 is refused, while kind 1 is allowed.
TEST_F(FrmElabTest, CloseRequestFromTheWindowIsRefused) {
  EXPECT_FALSE(QueryUnload(0));
  EXPECT_TRUE(QueryUnload(1));
}

}  // namespace
}  // namespace qorvan
