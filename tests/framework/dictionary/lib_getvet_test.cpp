// The vector tables: a first pair loaded as it is, a second pair appended
// with its firsts shifted, refusals that end the run.
#include <gtest/gtest.h>

#include "dictionary_fixture.h"

namespace qorvan {
namespace {

using testing::FieldBytes;
using testing::IndexBytes;
using testing::TestRun;

// 100 descriptors (800 bytes): table 1 uses 0..2, table 4 uses 3..99.
std::string FirstVector() {
  // Descriptor i sits at byte 8*i; descriptors 0..2 are numbered 1..3 for table 1 and the rest
  // 1..97 for table 4, each at position 2*i, so descriptor 4 (field 2 of table 4) has position 8.
  std::string v;
  for (int i = 0; i < 100; ++i) v += FieldBytes(i < 3 ? i + 1 : i - 2, 1, 10, 0, 2 * i);
  return v;
}

class VectorTables : public ::testing::Test {
 protected:
  void WriteFirst() {
    run_.Write("VET_CER.TAB", FirstVector());
    run_.Write("ILI_CER.TAB", IndexBytes({{1, {0, 3}}, {4, {3, 97}}}));
  }
  // The first three descriptors are filler numbered 9 that the index skips, since the table's pair
  // (3, 2) starts at descriptor 3; once appended after the first set's 100, these become
  // descriptors 103 and 104.
  void WriteSecond(int table = 801) {
    run_.Write("VET_QVD.TAB", FieldBytes(9, 1, 1, 0, 0) + FieldBytes(9, 1, 1, 0, 0) + FieldBytes(9, 1, 1, 0, 0) +
                                  FieldBytes(1, 106, 2, 0, 40) + FieldBytes(2, 8, 8, 2, 44));
    run_.Write("ILI_QVD.TAB", IndexBytes({{table, {3, 2}}}));
  }
  TestRun run_;
};

TEST_F(VectorTables, FirstLoadAndDescriptors) {
  WriteFirst();
  ASSERT_TRUE(LoadVectorTables("CER", "D:"));
  EXPECT_TRUE(VectorTablesLoaded());
  EXPECT_EQ(GetNumFields(1), 3);
  EXPECT_EQ(GetNumFields(4), 97);
  // A table missing from the ILI_ bytes reads as (0, 0), and numbers outside 1..999 give no
  // fields.
  EXPECT_EQ(GetNumFields(2), 0);  // (0, 0)
  EXPECT_EQ(GetNumFields(0), 0);
  EXPECT_EQ(GetNumFields(1000), 0);
  SetCurrentTable(4);
  GetFieldDescriptor(2);  // descriptor 4 of the vector
  EXPECT_EQ(CurrentFieldDescriptor().number, 2);
  EXPECT_EQ(CurrentFieldDescriptor().position, 8);
  EXPECT_EQ(CurrentFieldDescriptor().length, 10);
}

// The first set must be loaded before the second, because the second set's firsts are shifted by
// the number of descriptors already loaded.
TEST_F(VectorTables, SecondLoadAppendsAndShiftsTheFirsts) {
  WriteFirst();
  WriteSecond();
  ASSERT_TRUE(LoadVectorTables("CER", "D:"));
  ASSERT_TRUE(LoadVectorTables("QVD", "D:"));
  EXPECT_EQ(GetNumFields(801), 2);
  EXPECT_EQ(GetNumFields(4), 97);  // the first set's tables stay
  SetCurrentTable(801);
  GetFieldDescriptor(1);  // first 3 + 100: byte 824
  const FieldDescriptor& fd = CurrentFieldDescriptor();
  EXPECT_EQ(fd.number, 1);
  EXPECT_EQ(fd.type, 106);
  EXPECT_EQ(fd.length, 2);
  EXPECT_EQ(fd.position, 40);
  GetFieldDescriptor(2);
  EXPECT_EQ(CurrentFieldDescriptor().type, 8);
  EXPECT_EQ(CurrentFieldDescriptor().decimals, 2);
  EXPECT_EQ(CurrentFieldDescriptor().position, 44);
  // Table 4's first is not shifted: its field 1 is still descriptor 3, at position 2*3 = 6.
  SetCurrentTable(4);
  GetFieldDescriptor(1);
  EXPECT_EQ(CurrentFieldDescriptor().position, 6);
  EXPECT_TRUE(run_.boxes.empty());
}

// Table 4 already comes from the first set, so the second set's claim on it is refused with the
// index file and table named, and the end hook runs once.
TEST_F(VectorTables, TableInBothSetsEndsTheRun) {
  WriteFirst();
  WriteSecond(4);
  ASSERT_TRUE(LoadVectorTables("CER", "D:"));
  EXPECT_FALSE(LoadVectorTables("QVD", "D:"));
  EXPECT_EQ(run_.end_calls, 1);
  ASSERT_EQ(run_.boxes.size(), 1u);
  EXPECT_EQ(run_.boxes[0].text, "Errore caricamento del file " + TestRun::Folder() + "ILI_QVD.TAB Tabella n. 4");
  EXPECT_EQ(run_.boxes[0].style, platform::kMbIconError);
}

// An empty VET_ counts as not found; once VET_ is present, the absent ILI_ is reported next, and
// each refusal calls the end hook.
TEST_F(VectorTables, MissingOrEmptyFileEndsTheRun) {
  run_.Write("VET_CER.TAB", "");
  EXPECT_FALSE(LoadVectorTables("CER", "D:"));
  run_.Write("VET_CER.TAB", FirstVector());
  EXPECT_FALSE(LoadVectorTables("CER", "D:"));
  EXPECT_EQ(run_.end_calls, 2);
  EXPECT_EQ(run_.TakeTexts(), (std::vector<std::string>{"File " + TestRun::Folder() + "VET_CER.TAB non trovato",
                                                        "File " + TestRun::Folder() + "ILI_CER.TAB non trovato"}));
}

TEST_F(VectorTables, WithoutDriveTheCurrentDirectory) {
  // With an empty drive the files are looked up in the current directory, which is set to the
  // dictionary folder and cleared before the check.
  platform::SetCurrentDirectoryForTesting(TestRun::Folder());
  WriteFirst();
  EXPECT_TRUE(LoadVectorTables("CER", ""));
  platform::SetCurrentDirectoryForTesting("");
  EXPECT_EQ(GetNumFields(1), 3);
}

}  // namespace
}  // namespace qorvan
