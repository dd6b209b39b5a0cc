// File operations on Windows paths: directory search, whole-file and atomic
// writes, the sequential file class.
#include "platform/fs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "tests/support/sysroot_fixture.h"

namespace qorvan {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class FsTest : public testing::SysrootTest {};

// Matching ignores case, and "*" and "?" are the only wildcards. A pattern ending in ".*" also
// matches a name with no dot, as CU-ANA and CU-MEN1 show. Results sort by upper-cased byte value,
// which puts "[a].txt" after the letters. Folders match like files, and a missing folder gives an
// empty list.
TEST_F(FsTest, FindFilesMatchesLikeAWindowsDirectorySearch) {
  for (const char* n : {"CU-ANA", "cu-ana.txt", "CU-ANAX", "[a].txt", "a.txt", "CU-MEN1"}) Put(std::string("C:\\IN\\") + n, "");
  fs::create_directories(platform::HostPath("C:\\IN\\Sub.dir"));
  struct Case {
    const char* pattern;
    Strings names;
  } cases[] = {
      {"C:\\IN\\CU-ANA.*", {"CU-ANA", "cu-ana.txt"}},
      {"C:\\in\\*.TXT", {"a.txt", "cu-ana.txt", "[a].txt"}},  // upper-cased byte order
      {"C:\\IN\\?U-ANA", {"CU-ANA"}},
      {"C:\\IN\\[a].*", {"[a].txt"}},  // brackets are plain characters
      {"C:\\IN\\CU-MEN1.*", {"CU-MEN1"}},
      {"C:\\IN\\*.dir", {"Sub.dir"}},
      {"C:\\IN\\*N*", {"CU-ANA", "cu-ana.txt", "CU-ANAX", "CU-MEN1"}},
      {"C:\\MISSING\\*.*", {}},
  };
  for (const auto& k : cases) EXPECT_EQ(platform::FindFiles(k.pattern), k.names) << k.pattern;
}

// The payload holds NUL, CR LF, 0x1A and 0xFF, so reads and writes must be binary. Reading through
// "c:\\F.BIN" shows that lookup ignores case. After the append the size is 7 + 2 = 9; it is -1 for
// a folder and for a missing path.
TEST_F(FsTest, WholeFileWritesAndReads) {
  Drive('C');
  const std::string bin("a\0b\r\n\x1A\xFF", 7);
  ASSERT_TRUE(platform::WriteFileAtomic("C:\\f.bin", bin));
  EXPECT_EQ(Read("c:\\F.BIN"), bin);
  ASSERT_TRUE(platform::AppendToFile("C:\\f.bin", "zz"));
  EXPECT_EQ(Read("C:\\f.bin"), bin + "zz");
  EXPECT_EQ(platform::FileSize("C:\\f.bin"), 9);
  EXPECT_EQ(platform::FileSize("C:\\"), -1);  // a folder has no length
  EXPECT_EQ(platform::FileSize("C:\\none"), -1);
  // The atomic write leaves no temporary file behind.
  EXPECT_EQ(platform::FindFiles("C:\\*.*"), Strings{"f.bin"});
  EXPECT_FALSE(platform::WriteFileAtomic("C:\\no\\such\\folder\\x", "x"));
  std::string out = "keep";
  EXPECT_FALSE(platform::ReadWholeFile("C:\\none", out));
}

// CopyFileReplace returns 0 on success, overwriting any existing target, and an errno value such
// as ENOENT on failure. DeleteFile succeeds on a path already gone, and MakeDirs builds every
// missing level.
TEST_F(FsTest, CopyDeleteAndReadOnly) {
  Put("C:\\a.txt", "abc");
  EXPECT_EQ(platform::CopyFileReplace("C:\\a.txt", "C:\\b.txt"), 0);
  EXPECT_EQ(platform::CopyFileReplace("C:\\a.txt", "C:\\b.txt"), 0);  // replaces
  EXPECT_EQ(Read("C:\\b.txt"), "abc");
  EXPECT_EQ(platform::CopyFileReplace("C:\\none.txt", "C:\\c.txt"), ENOENT);
  EXPECT_TRUE(platform::SetReadOnly("C:\\b.txt", true));
  EXPECT_TRUE(platform::IsReadOnly("C:\\b.txt"));
  EXPECT_TRUE(platform::SetReadOnly("C:\\b.txt", false));
  EXPECT_FALSE(platform::IsReadOnly("C:\\b.txt"));
  EXPECT_TRUE(platform::DeleteFile("C:\\b.txt"));
  EXPECT_TRUE(platform::DeleteFile("C:\\b.txt"));  // already gone
  EXPECT_FALSE(platform::PathExists("C:\\b.txt"));
  EXPECT_TRUE(platform::MakeDirs("C:\\x\\y\\z"));
  EXPECT_TRUE(platform::IsDirectory("C:\\X\\Y\\Z"));
}

// Read(n) gives up to n bytes: from offset 8 of 10 it gives "89", then "". Open refuses a folder
// and a missing file, and Write keeps "\r\n" as it is.
TEST_F(FsTest, FileReadsSeeksAndRefusesFolders) {
  Put("C:\\r.dat", "0123456789");
  platform::File f;
  ASSERT_TRUE(f.Open("C:\\R.DAT", platform::File::Mode::kRead));
  EXPECT_EQ(f.Size(), 10);
  EXPECT_EQ(f.Read(4), "0123");
  EXPECT_TRUE(f.Seek(8));
  EXPECT_EQ(f.Read(4), "89");  // short read at the end
  EXPECT_EQ(f.Read(4), "");
  EXPECT_FALSE(f.Seek(-1));
  f.Close();
  EXPECT_FALSE(f.Open("C:\\", platform::File::Mode::kRead));
  EXPECT_FALSE(f.Open("C:\\missing", platform::File::Mode::kRead));
  ASSERT_TRUE(f.Open("C:\\w.txt", platform::File::Mode::kWrite));
  EXPECT_TRUE(f.Write("x\r\n"));
  f.Close();
  EXPECT_EQ(Read("C:\\w.txt"), "x\r\n");
}

// The mount table's types of other hosts' file systems; a local folder has none.
TEST_F(FsTest, NetworkFileSystemsAreToldByTheirMountType) {
  // Only the type name decides. Bare "fuse" and "fuseblk" count as local, "fuse.sshfs" counts as
  // network, and an empty type is local.
  const std::pair<const char*, bool> cases[] = {
      {"nfs", true},         {"nfs4", true},   {"cifs", true},    {"smb3", true},     {"9p", true},
      {"fuse.sshfs", true},  {"ceph", true},   {"ext4", false},   {"xfs", false},     {"tmpfs", false},
      {"overlay", false},    {"fuse", false},  {"fuseblk", false}, {"", false},
  };
  for (const auto& [type, network] : cases) EXPECT_EQ(platform::IsNetworkFileSystemType(type), network) << type;
  // Both paths lie under the test's own root, so neither reports a network type.
  EXPECT_EQ(platform::NetworkFileSystemOf("C:\\"), "");
  EXPECT_EQ(platform::NetworkFileSystemOf("C:\\not\\made\\yet\\x.db"), "") << "its nearest existing folder";
}

}  // namespace
}  // namespace qorvan
