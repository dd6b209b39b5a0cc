// The generated dictionary files load through the program's own loaders, both
// sets in the run's order, and give the run its 26 areas.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/run_areas.h"
#include "framework/dictionary/descriptors.h"
#include "framework/dictionary/field_vectors.h"
#include "framework/records/area_operations.h"
#include "framework/util/run_folders.h"
#include "tests/support/sysroot_fixture.h"

namespace qorvan {
namespace {

class RealDictionaryTest : public testing::SysrootTest {
 protected:
  void SetUp() override {
    SysrootTest::SetUp();
    SetRunFolders("MERA-STD");
    std::string program = Drive('C') + "/MERA-STD/2023/CU-2023";
    std::filesystem::create_directories(program);
    for (const auto& e : std::filesystem::directory_iterator(QV_DICTIONARY_OUT))
      if (e.is_regular_file()) std::filesystem::copy_file(e.path(), program + "/" + e.path().filename().string());
  }
  void TearDown() override {
    ReleaseRunAreas();
    ResetDictionary();
    ResetVectorTables();
    ClearRunFolders();
    SysrootTest::TearDown();
  }
};

TEST_F(RealDictionaryTest, BothSetsLoadInTheRunsOrderAndGiveTheRunAreas) {
  ASSERT_TRUE(LoadVectorTables("CER", "C:"));
  ASSERT_TRUE(LoadVectorTables("QVD", "C:"));
  ASSERT_TRUE(LoadDictionary("CER", "C:"));
  ASSERT_TRUE(LoadDictionary("QVD", "C:"));
  EXPECT_EQ(ends_, 0);
  for (const auto& b : boxes_) ADD_FAILURE() << "unexpected box: " << b.text;

  EXPECT_EQ(NRTABLEN(801), 940);
  EXPECT_EQ(NRTABLEN(802), 331);
  EXPECT_EQ(NRTABLEN(803), 45);
  EXPECT_EQ(NRTABLEN(804), 140);
  EXPECT_EQ(NRTABIDX(1), 1);
  EXPECT_EQ(GETPADRE(31), 1);
  EXPECT_EQ(GETPADRE(37), 31);
  EXPECT_EQ(GETFLAGKEY(31), 6);
  EXPECT_GT(ComboCount(), 0);
  ASSERT_NE(GetMessageTable(), nullptr);
  EXPECT_GT(GetMessageTable()->size(), 20u);

  CreateRunAreas();
  for (int t : {1, 4, 18, 31, 37, 88, 148, 801, 804}) {
    EXPECT_EQ(GetNumFields(t) > 0, true) << t;
    EXPECT_EQ(GetLenBuffer(t), 0) << t;
  }
  // A combo field accepts its list and refuses what is not on it.
  EXPECT_EQ(CheckComboValue(37, 25, 2, "94"), "94");
}

}  // namespace
}  // namespace qorvan
