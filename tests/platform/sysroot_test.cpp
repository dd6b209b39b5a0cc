// Drives, host paths and the current directory of the emulated workstation.
#include "platform/sysroot.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/support/sysroot_fixture.h"

namespace qorvan {
namespace {

namespace fs = std::filesystem;
using platform::DriveFolder;
using platform::HostPath;

class SysrootPathTest : public testing::SysrootTest {
 protected:
  // Binary mode keeps CRLF and LF line ends as written, so both kinds are exercised.
  void WriteDrivesIni(const std::string& text) { std::ofstream(root_ + "/drives.ini", std::ios::binary) << text; }
};

TEST_F(SysrootPathTest, LettersWithoutEntryLieUnderTheRoot) {
  // A letter with no entry maps to drives/ plus its lower-case letter, whatever the case asked
  // for.
  EXPECT_EQ(DriveFolder('d'), root_ + "/drives/d");
  EXPECT_EQ(DriveFolder('D'), root_ + "/drives/d");
  EXPECT_EQ(platform::WindowsFolder(), root_ + "/windows");
}

TEST_F(SysrootPathTest, DrivesIniMapsLettersAndIsReadAgainWhenItChanges) {
  // The text holds a comment line, a trailing slash that is dropped, "e:" with its colon, a
  // relative folder taken under the root, and an entry under [Other] that does not count.
  WriteDrivesIni("; shared archives\r\n[drives]\r\nD=/srv/shared/d/\r\ne:=local/e\r\n[Other]\r\nF=/nowhere\r\n");
  EXPECT_EQ(DriveFolder('D'), "/srv/shared/d");
  EXPECT_EQ(DriveFolder('e'), root_ + "/local/e");
  EXPECT_EQ(DriveFolder('F'), root_ + "/drives/f");
  // Rewritten within the same second: the new table is used at once.
  WriteDrivesIni("[Drives]\nD=/srv/other\n");
  EXPECT_EQ(DriveFolder('D'), "/srv/other");
  // E is no longer listed in the rewritten table, so it falls back to its folder under the root.
  EXPECT_EQ(DriveFolder('E'), root_ + "/drives/e");
}

TEST_F(SysrootPathTest, ExistingComponentsMatchIgnoringCase) {
  std::string c = Drive('C');
  // The folders are created in mixed case so the lookup below has to find them without the case
  // matching.
  fs::create_directories(c + "/MERA-STD/Cfg");
  std::ofstream(c + "/MERA-STD/Cfg/ArcVer.Ini") << "x";
  EXPECT_EQ(HostPath("C:\\mera-std\\CFG\\ARCVER.INI"), c + "/MERA-STD/Cfg/ArcVer.Ini");
  // A component that does not exist yet keeps the spelling given.
  EXPECT_EQ(HostPath("c:\\Mera-Std\\New\\File.Txt"), c + "/MERA-STD/New/File.Txt");
  // Accented names: Windows-1252 in, UTF-8 on the host.
  EXPECT_EQ(HostPath("C:\\Citt\xE0"), c + "/Citt\xC3\xA0");
}

TEST_F(SysrootPathTest, DotDotNeverClimbsAboveTheDrive) {
  std::string c = Drive('C'), d = Drive('D');
  // Sets the current drive and folder that the rooted and relative forms below resolve against.
  platform::SetCurrentDirectoryForTesting("D:\\SUB");
  struct Case {
    const char* windows;
    std::string host;
  } cases[] = {
      {"C:\\..\\..\\etc\\passwd", c + "/etc/passwd"},
      {"C:\\A\\..\\..\\..\\B", c + "/B"},
      {"C:/../x", c + "/x"},
      {"C:..\\x", c + "/x"},
      {"C:\\A\\.\\B\\..\\C", c + "/A/C"},
      {"\\..\\..\\y", d + "/y"},
      {"..\\..\\..\\z", d + "/z"},
      {"file.txt", d + "/SUB/file.txt"},
      {"\\\\server\\share\\..\\..\\..\\w", root_ + "/unc/w"},
  };
  for (const auto& k : cases) EXPECT_EQ(HostPath(k.windows), k.host) << k.windows;
}

TEST_F(SysrootPathTest, HostPathsPassUnchanged) { EXPECT_EQ(HostPath("/var/tmp/x"), "/var/tmp/x"); }

TEST_F(SysrootPathTest, CurrentDirectoryMapsBackToTheLongestDrive) {
  std::string d = Drive('D');
  fs::create_directories(d + "/Work/Sub");
  // E maps to a folder inside drive D, so two drives cover the same host folders.
  WriteDrivesIni("[Drives]\nE=" + d + "/Work\n");
  char saved[4096];
  // The working directory is saved here and restored at the end, because chdir affects the whole
  // test process.
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  struct Case {
    std::string host;
    const char* windows;
  } cases[] = {
      {d + "/Work/Sub", "E:\\Sub"},  // E's folder is the longer match
      {d + "/Work", "E:\\"},
      {d, "D:\\"},
      {root_, "C:\\"},  // outside every drive
  };
  for (const auto& k : cases) {
    ASSERT_EQ(chdir(k.host.c_str()), 0);
    // The drive whose folder is the longest prefix wins. A folder under no drive at all, here the
    // root itself, is reported as C:\.
    EXPECT_EQ(platform::CurrentDirectory(), k.windows) << k.host;
  }
  ASSERT_EQ(chdir(d.c_str()), 0);
  EXPECT_EQ(platform::CurrentDriveLetter(), 'D');
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(SysrootPathTest, RelativeRootIsMadeAbsolute) {
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(root_.c_str()), 0);
  // A relative system root is resolved against the working directory at the time of the call, and
  // its trailing slash is dropped.
  setenv("QORVAN_SYSROOT", "ws1/", 1);
  EXPECT_EQ(platform::SystemRoot(), root_ + "/ws1");
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(SysrootPathTest, MakeHostDirsCreatesParents) {
  std::string p = root_ + "/a/b/c";
  EXPECT_TRUE(platform::MakeHostDirs(p));
  EXPECT_TRUE(fs::is_directory(p));
  // An empty path creates nothing and reports false.
  EXPECT_FALSE(platform::MakeHostDirs(""));
}

}  // namespace
}  // namespace qorvan
