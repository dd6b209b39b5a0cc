// Operation lock files (".ope") taken and released many times by one
// process: each lock is its own file, held and complete from the instant its
// name exists, gone at its release, free at once for another process, and a
// process leaves nothing behind when it ends, or only stale files that the
// next holder in the folder clears when it is killed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/lockfile.h"
#include "um_fixture.h"

namespace qorvan::platform::testing_um {
namespace {

constexpr const char* kOurs = "[Lock]\r\nUserID=1\r\nUserName=ADMIN\r\nProcessId=42\r\n";

class LockFileReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qv-lock-reuse-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) const { return folder_ + "/" + name; }
  std::string Text(const std::string& name) const {
    std::string text;
    return ReadWholeFile(Path(name), text) ? text : "<missing>";
  }
  // Names in the folder, hidden ones included.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) names.push_back(e.path().filename());
    return names;
  }
  // What another process gets when it asks for the lock at `name`: 'y' held
  // by it now, 'b' held by someone else.
  char OtherProcessTakes(const std::string& name) {
    Child other("hold-ope", Path(name));
    const char answer = other.Wait();
    other.Kill();
    return answer;
  }

  std::string folder_;
};

TEST_F(LockFileReuseTest, EachLockIsHeldWhileItExistsAndFreeOnceReleased) {
  for (int round = 0; round < 3; ++round) {
    HeldLockFile held;
    ASSERT_EQ(HoldLockFile(Path("K.ope"), kOurs, held), LockFileResult::kHeld) << round;
    EXPECT_TRUE(IsLockFileHeld(Path("K.ope")));
    EXPECT_EQ(Text("K.ope"), kOurs);
    EXPECT_EQ(OtherProcessTakes("K.ope"), 'b') << round;
    EXPECT_TRUE(held.Release());
    EXPECT_FALSE(std::filesystem::exists(Path("K.ope"))) << round;
    EXPECT_EQ(OtherProcessTakes("K.ope"), 'y') << "free at once after the release, round " << round;
  }
}

TEST_F(LockFileReuseTest, TwoLocksHeldAtOnceAreTwoFiles) {
  HeldLockFile a, b;
  ASSERT_EQ(HoldLockFile(Path("A.ope"), kOurs, a), LockFileResult::kHeld);
  ASSERT_EQ(HoldLockFile(Path("B.ope"), kOurs, b), LockFileResult::kHeld);
  EXPECT_FALSE(std::filesystem::equivalent(Path("A.ope"), Path("B.ope")));
  EXPECT_TRUE(a.Release());
  EXPECT_FALSE(std::filesystem::exists(Path("A.ope")));
  EXPECT_EQ(Text("B.ope"), kOurs);
  EXPECT_EQ(OtherProcessTakes("B.ope"), 'b') << "releasing one lock leaves the other held";
  EXPECT_EQ(OtherProcessTakes("A.ope"), 'y');
  EXPECT_TRUE(b.Release());
}

TEST_F(LockFileReuseTest, TheContentsAreThoseOfTheLatestHold) {
  HeldLockFile held;
  ASSERT_EQ(HoldLockFile(Path("K.ope"), "one", held), LockFileResult::kHeld);
  ASSERT_TRUE(held.Release());
  ASSERT_EQ(HoldLockFile(Path("K.ope"), "two", held), LockFileResult::kHeld);
  EXPECT_EQ(Text("K.ope"), "two");
  // Holding another lock in the same object releases the earlier one first.
  ASSERT_EQ(HoldLockFile(Path("J.ope"), kOurs, held), LockFileResult::kHeld);
  EXPECT_FALSE(std::filesystem::exists(Path("K.ope")));
  EXPECT_EQ(Text("J.ope"), kOurs);
}

TEST_F(LockFileReuseTest, ANameHeldByAnotherProcessIsRefusedAndLeftAlone) {
  Child other("hold-ope", Path("K.ope"));
  ASSERT_EQ(other.Wait(), 'y');
  const std::string theirs = Text("K.ope");
  HeldLockFile held;
  EXPECT_EQ(HoldLockFile(Path("K.ope"), kOurs, held), LockFileResult::kBusy);
  EXPECT_EQ(Text("K.ope"), theirs);
  other.Kill();
}

TEST_F(LockFileReuseTest, AProcessThatEndsLeavesNoFileBehind) {
  Child other("cycle-ope", Path("K.ope"));
  ASSERT_EQ(other.Wait(), 'y');
  EXPECT_EQ(other.Reap(), 0);
  EXPECT_TRUE(Names().empty()) << ::testing::PrintToString(Names());
}

TEST_F(LockFileReuseTest, AKilledHoldersFilesAreStaleAndTheNextHolderClearsThem) {
  setenv("QV_UM_WARMUP", "1", 1);
  Child other("hold-ope", Path("K.ope"));
  unsetenv("QV_UM_WARMUP");
  ASSERT_EQ(other.Wait(), 'y');
  const std::string pid = std::to_string(other.pid());
  other.Kill();
  EXPECT_TRUE(std::filesystem::exists(Path("K.ope"))) << "a killed holder leaves its file";
  EXPECT_FALSE(IsLockFileHeld(Path("K.ope")));

  HeldLockFile held;
  ASSERT_EQ(HoldLockFile(Path("K.ope"), kOurs, held), LockFileResult::kHeld) << "stale counts as absent";
  EXPECT_EQ(Text("K.ope"), kOurs);
  ASSERT_TRUE(held.Release());
  for (const std::string& name : Names())
    EXPECT_EQ(name.find(pid), std::string::npos) << "left by the killed holder: " << name;
}

}  // namespace
}  // namespace qorvan::platform::testing_um
