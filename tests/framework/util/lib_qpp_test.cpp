// Work-file names, file and folder tests, the blank test, leading numbers and
// the run folders.
#include "framework/util/work_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "framework/util/run_context.h"
#include "framework/util/leading_number.h"
#include "framework/util/run_folders.h"
#include "tests/support/sysroot_fixture.h"

namespace qorvan {
namespace {

class LibQppTest : public testing::SysrootTest {
 protected:
  // SetUserNumber and SetRunFolders change state that lives outside the fixture, so it is cleared
  // here before the base teardown; otherwise a later test would start with the folders set.
  void TearDown() override {
    ResetUserRecord();
    ClearRunFolders();
    SysrootTest::TearDown();
  }
};

TEST_F(LibQppTest, RunFoldersFollowTheInstallRoot) {
  // Before SetRunFolders nothing is set, and the archive template is empty rather than a partial
  // path.
  EXPECT_FALSE(RunFoldersSet());
  EXPECT_EQ(ArchiveTemplate(), "");
  SetRunFolders("MERA-STD");
  EXPECT_TRUE(RunFoldersSet());
  // From the install root "MERA-STD" the program folder becomes \MERA-STD\2023\CU-2023. Every
  // other folder hangs under its ARCHIVI subfolder, and none of them carries a drive letter.
  EXPECT_EQ(ProgramFolder(), "\\MERA-STD\\2023\\CU-2023");
  EXPECT_EQ(ArchivesFolder(), "\\MERA-STD\\2023\\CU-2023\\ARCHIVI");
  EXPECT_EQ(LogFolder(), "\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\LOG");
  EXPECT_EQ(WorkFolder(), "\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\ELAB");
  EXPECT_EQ(RunTempFolder(), "\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\TMP");
  EXPECT_EQ(ConfigFolder(), "\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\CFG");
  EXPECT_EQ(ArchiveTemplate(), "\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\xxx");
}

TEST_F(LibQppTest, MakeWorkFileNameTable) {
  SetRunFolders("MERA-STD");
  SetArchiveDrive("D:");
  const std::string a = "D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI";
  // The name is drive + ARCHIVI + the folder of the kind + base, then the user number unless
  // no_user, then the extension. Numbers are padded to three digits: 7 gives 007, 12 gives 012,
  // 1234 stays as it is and -7 gives -007. An extension without a dot gets one, so "LOG" becomes
  // ".LOG" and "" leaves "T.".
  struct Case {
    int user, kind;
    const char *base, *ext;
    bool no_user;
    std::string path;
  } cases[] = {
      {7, kFolderLog, "COPYTAB", "LOG", true, a + "\\LOG\\COPYTAB.LOG"},
      {7, kFolderLog, "COPYTAB", "LOG", false, a + "\\LOG\\COPYTAB007.LOG"},
      {12, kFolderLog, "QORMD", ".TXT", false, a + "\\LOG\\QORMD012.TXT"},
      {1234, kFolderElab, "W", ".X", false, a + "\\ELAB\\W1234.X"},
      {0, kFolderTmp, "T", "", true, a + "\\TMP\\T."},
      {-7, kFolderCfg, "C", ".INI", false, a + "\\CFG\\C-007.INI"},
      {1, 9, "Z", ".Z", true, "D:\\Z.Z"},  // unknown kind: the bare archive drive
  };
  for (const auto& k : cases) {
    // The cast matches the int16_t width that the user number is kept in.
    SetUserNumber(static_cast<int16_t>(k.user));
    EXPECT_EQ(MakeWorkFileName(k.kind, k.base, k.ext, k.no_user), k.path) << k.base << k.kind;
  }
}

TEST_F(LibQppTest, FolderExistsDropsTheTrailingBackslash) {
  // Writing the file also creates D:\MERA-STD, so the folder exists.
  Put("D:\\MERA-STD\\file.txt", "abc");
  struct Case {
    std::string in;
    bool exists;
    std::string after;
  } cases[] = {
      {"D:\\MERA-STD\\", true, "D:\\MERA-STD"},
      {"d:\\mera-std", true, "d:\\mera-std"},
      {"D:\\MERA-STD\\file.txt", true, "D:\\MERA-STD\\file.txt"},  // a file matches too
      {"D:\\MERA-*", true, "D:\\MERA-*"},
      {"D:\\NONE\\", false, "D:\\NONE"},
      {"", false, ""},
      {"\\", false, ""},
  };
  // FolderExists takes the path by reference and strips one trailing backslash even when the
  // result is false: "D:\NONE\" becomes "D:\NONE" and "\" becomes "". The match ignores case and
  // accepts wildcards, and a plain file also counts.
  for (const auto& k : cases) {
    std::string p = k.in;
    EXPECT_EQ(FolderExists(p), k.exists) << k.in;
    EXPECT_EQ(p, k.after) << k.in;
  }
}

TEST_F(LibQppTest, FileLengthAndPathTests) {
  Put("C:\\d\\empty.txt", "");
  Put("C:\\d\\five.dat", "12345");
  // The result is 0 for an empty file and -1 for a missing path or a folder. Case is ignored, and
  // "*.dat" finds five.dat.
  EXPECT_EQ(FileLengthIfExists("C:\\d\\empty.txt"), 0);
  EXPECT_EQ(FileLengthIfExists("C:\\D\\FIVE.DAT"), 5);
  EXPECT_EQ(FileLengthIfExists("C:\\d\\*.dat"), 5);
  EXPECT_EQ(FileLengthIfExists("C:\\d\\missing"), -1);
  EXPECT_EQ(FileLengthIfExists("C:\\d"), -1);  // a folder is no file
  // PathExists takes ? and * wildcards and also reports folders.
  EXPECT_TRUE(PathExists("C:\\d\\f?ve.*"));
  EXPECT_TRUE(PathExists("C:\\d"));
  EXPECT_FALSE(PathExists("C:\\d\\*.none"));
  int err = -1;
  // err is set to 0 after a successful copy and to a nonzero value when the source is missing.
  CopyFileChecked("C:\\d\\five.dat", "C:\\d\\copy.dat", "ignored", err);
  EXPECT_EQ(err, 0);
  EXPECT_EQ(FileLengthIfExists("C:\\d\\copy.dat"), 5);
  CopyFileChecked("C:\\d\\missing", "C:\\d\\copy.dat", "", err);
  EXPECT_NE(err, 0);
  platform::SetCurrentDirectoryForTesting("E:\\WORK");
  // The drive code is the letter of the current directory.
  EXPECT_EQ(GetCurrentDriveCode(), 'E');
}

TEST(IsBlankTextTest, Table) {
  // Text is blank only when it is empty or all blanks; "0" counts as text.
  EXPECT_TRUE(IsBlankText(""));
  EXPECT_TRUE(IsBlankText("    "));
  EXPECT_FALSE(IsBlankText("  x "));
  EXPECT_FALSE(IsBlankText("0"));
}

TEST(LeadingNumberTest, Table) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"12", 12},    {"  007", 7},  {"12abc", 12}, {"abc", 0},   {"", 0},       {"-3.5", -3.5},
               {"+4", 4},     {".5", 0.5},   {"1.", 1},     {"-", 0},     {"1 000", 1},  {"999999", 999999}};
  // Leading blanks are skipped, then the longest number at the start is read: "12abc" gives 12, "1
  // 000" gives 1 because the blank ends it, and "-" alone gives 0.
  for (const auto& k : cases) EXPECT_EQ(LeadingNumber(k.text), k.value) << k.text;
  // The int16 form rounds half to even, so 2.5 gives 2 and 3.5 gives 4, and values beyond the
  // range are clamped: 99999 gives 32767.
  EXPECT_EQ(LeadingInt16("2.5"), 2);  // half to even
  EXPECT_EQ(LeadingInt16("3.5"), 4);
  EXPECT_EQ(LeadingInt16("99999"), 32767);  // clamped
  EXPECT_EQ(LeadingInt32("-2"), -2);
}

}  // namespace
}  // namespace qorvan
