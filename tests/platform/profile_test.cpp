// INI profile files: Windows profile semantics, the in-memory lookup, atomic
// and serialised writes, damaged files.
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/sysroot.h"
#include "tests/support/sysroot_fixture.h"

namespace qorvan {
namespace {

using platform::GetProfileString;
using platform::WriteProfileString;

// Put and Read take drive-letter paths, and root_ is the host folder that those drives map onto.
class ProfileTest : public testing::SysrootTest {};

// Section and key names match without regard to case and with blanks trimmed, and so does the file
// path (C:\CFG\options.INI finds C:\cfg\Options.ini); values are trimmed, and one pair of double
// quotes is removed, keeping the blanks inside it.
TEST_F(ProfileTest, ReadsIgnoreCaseTrimAndUnquote) {
  Put("C:\\cfg\\Options.ini",
      "; comment\r\n[OPTIONS]\r\n  AbilitaMessaggiDebug =  1  \r\nQuoted=\"  a b \"\r\n[Other]\r\nKey=x\r\n");
  struct Case {
    const char *section, *key, *value;
  } cases[] = {
      {"options", "abilitamessaggidebug", "1"},
      {" Options ", "ABILITAMESSAGGIDEBUG", "1"},
      {"OPTIONS", "Quoted", "  a b "},
      {"OTHER", "key", "x"},
      {"OPTIONS", "Key", "dflt"},  // key of another section
      {"Missing", "Key", "dflt"},
  };
  for (const auto& k : cases)
    EXPECT_EQ(GetProfileString(k.section, k.key, "dflt", 100, "C:\\CFG\\options.INI"), k.value) << k.key;
  EXPECT_EQ(GetProfileString("OPTIONS", "x", "dflt", 100, "C:\\cfg\\none.ini"), "dflt");
}

// Every read sees the file as it is now, however quickly it is rewritten
// (in place, same size, same second) or replaced or removed.
TEST_F(ProfileTest, EachReadSeesTheCurrentFile) {
  const std::string file = "C:\\cfg\\Options.ini";
  // Values cycle through 0 to 9, so every rewrite has the same size and most fall in the same
  // second; a read that trusted only size and modification time would return a stale value here.
  for (int i = 0; i < 20; ++i) {
    const std::string value = std::to_string(i % 10);
    Put(file, "[OPTIONS]\r\nAbilitaMessaggiDebug=" + value + "\r\n");
    ASSERT_EQ(GetProfileString("OPTIONS", "AbilitaMessaggiDebug", "", 100, file), value) << i;
  }
  ASSERT_TRUE(WriteProfileString("OPTIONS", "AbilitaMessaggiDebug", "7", file));
  EXPECT_EQ(GetProfileString("OPTIONS", "AbilitaMessaggiDebug", "", 100, file), "7");
  std::filesystem::remove(platform::HostPath(file));
  EXPECT_EQ(GetProfileString("OPTIONS", "AbilitaMessaggiDebug", "gone", 100, file), "gone");
}

// A file left alone is read from the cache, and a change after that shows.
TEST_F(ProfileTest, AnOldFileIsSeenChangedToo) {
  const std::string file = "C:\\cfg\\Old.ini";
  Put(file, "[A]\r\nK=1\r\n");
  const std::string host = platform::HostPath(file);
  // Moving the write time ten seconds back makes the file old enough to be served from the cache
  // on the second read; the rewrite that follows must still be noticed.
  const auto old = std::filesystem::last_write_time(host) - std::chrono::seconds(10);
  std::filesystem::last_write_time(host, old);
  EXPECT_EQ(GetProfileString("A", "K", "", 100, file), "1");
  EXPECT_EQ(GetProfileString("A", "K", "", 100, file), "1");
  Put(file, "[A]\r\nK=2\r\n");
  EXPECT_EQ(GetProfileString("A", "K", "", 100, file), "2");
}

TEST_F(ProfileTest, BufferSizeLimitsTheValue) {
  Put("C:\\a.ini", "[S]\nK=abcdef\n");
  struct Case {
    int size;
    const char* value;
  } cases[] = {{100, "abcdef"}, {7, "abcdef"}, {6, "abcde"}, {2, "a"}, {1, ""}, {0, ""}, {-5, ""}};
  for (const auto& k : cases) EXPECT_EQ(GetProfileString("S", "K", "", k.size, "C:\\a.ini"), k.value) << k.size;
}

TEST_F(ProfileTest, BareNamesLiveInTheWindowsFolder) {
  // A bare name resolves under <root>/windows, while ".." resolves to no path at all, so writing
  // to it fails.
  EXPECT_EQ(platform::IniHostPath("vaycapture.ini"), root_ + "/windows/vaycapture.ini");
  EXPECT_EQ(platform::IniHostPath(".."), "");
  EXPECT_FALSE(WriteProfileString("S", "K", "v", ".."));
  // The Windows folder is created on the first write.
  ASSERT_TRUE(WriteProfileString("Ambiente", "programma", "QORVAN", "vaycapture.ini"));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/windows/vaycapture.ini"));
  EXPECT_EQ(GetProfileString("AMBIENTE", "PROGRAMMA", "", 100, "VAYCAPTURE.INI"), "QORVAN");
}

TEST_F(ProfileTest, WriteKeepsEverythingElse) {
  const std::string before = "; top\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n";
  Put("C:\\k.ini", before);
  // A replaced key keeps its place but takes the spelling just written ("X"); a new key goes after
  // the section's last key, before the blank line; a new section is appended at the end of the
  // file.
  ASSERT_TRUE(WriteProfileString("a", "X", "10", "C:\\k.ini"));   // replace
  ASSERT_TRUE(WriteProfileString("A", "z", "3", "C:\\k.ini"));    // add to a section
  ASSERT_TRUE(WriteProfileString("New", "n", "4", "C:\\k.ini"));  // add a section
  EXPECT_EQ(Read("C:\\k.ini"), "; top\r\n[A]\r\nX=10\r\nz=3\r\n\r\n[B]\r\ny=2\r\n[New]\r\nn=4\r\n");
  EXPECT_FALSE(WriteProfileString("S", "K", "v", "C:\\no\\folder\\k.ini"));
}

TEST_F(ProfileTest, LineBreaksInAValueAddNoKeys) {
  Put("C:\\k.ini", "[A]\r\n");
  // CR and LF in a written value become blanks, so the value cannot open a section [B] of its own.
  ASSERT_TRUE(WriteProfileString("A", "k", "v\r\n[B]\r\nevil=1", "C:\\k.ini"));
  EXPECT_EQ(GetProfileString("B", "evil", "none", 100, "C:\\k.ini"), "none");
  EXPECT_EQ(GetProfileString("A", "k", "", 100, "C:\\k.ini"), "v  [B]  evil=1");
}

TEST_F(ProfileTest, ConcurrentWritersKeepEveryKey) {
  Put("C:\\shared.ini", "[S]\r\n");
  constexpr int kWriters = 3, kKeys = 30;
  std::vector<pid_t> children;
  // Three forked processes each add 30 distinct keys to one file; if one writer's
  // read-modify-write overlapped another's, keys would be lost, so the count must come out at
  // exactly 90. The children use _exit so that no atexit handlers or stdio flushing run in them.
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      bool ok = true;
      for (int i = 0; i < kKeys; ++i)
        ok = WriteProfileString("S", "w" + std::to_string(w) + "k" + std::to_string(i), "v", "C:\\shared.ini") && ok;
      _exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int st = 0;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  platform::IniDocument doc;
  doc.Parse(Read("C:\\shared.ini"));
  EXPECT_EQ(doc.Keys("S").size(), static_cast<size_t>(kWriters * kKeys));
}

TEST_F(ProfileTest, DamagedFilesGiveTheDefault) {
  // The explicit length 17 keeps the embedded NUL bytes in the text; the other cases have a key
  // before any section and keys with empty names.
  const std::string damaged[] = {std::string("\0\0\xFF[\n=\n[]]\n[S\nK=1", 17), "K=1\n", "[S]\n=\n==\n"};
  for (const auto& text : damaged) {
    Put("C:\\bad.ini", text);
    EXPECT_EQ(GetProfileString("S", "K", "dflt", 100, "C:\\bad.ini"), "dflt");
  }
  // A directory that carries the file's name also yields the default.
  std::filesystem::create_directories(platform::HostPath("C:\\folder.ini"));
  EXPECT_EQ(GetProfileString("S", "K", "dflt", 100, "C:\\folder.ini"), "dflt");
}

// IniTextLookup works on text in memory: a header may have blanks around it, the first "=" splits
// a line so the value is "db=1", the first of two equal keys wins, a last line needs no CR LF, and
// a miss leaves the output untouched.
TEST(IniTextLookupTest, Table) {
  const std::string text = " [Instance] \r\nName = RIRUREVURE \r\n[rirurevure]\r\nTipoSql=POSTGRESQL\r\nMachineName = db=1 \r\n"
                           "machinename=second\r\n[Last]\r\nK=tail";
  struct Case {
    const char *section, *key;
    bool found;
    const char* value;
  } cases[] = {
      {"INSTANCE", "name", true, "RIRUREVURE"},
      {"RIRUREVURE", "tiposql", true, "POSTGRESQL"},
      {"Rirurevure", "MACHINENAME", true, "db=1"},  // the first "=" splits; the first line wins
      {"Last", "k", true, "tail"},                  // a last line without CR LF
      {"Instance", "TipoSql", false, "unchanged"},
      {"None", "Name", false, "unchanged"},
  };
  for (const auto& k : cases) {
    std::string v = "unchanged";
    EXPECT_EQ(platform::IniTextLookup(text, k.section, k.key, v), k.found) << k.key;
    EXPECT_EQ(v, k.value) << k.key;
  }
  std::string v = "unchanged";
  EXPECT_FALSE(platform::IniTextLookup("", "S", "K", v));
}

}  // namespace
}  // namespace qorvan
