// The registry of the emulated workstation: typed round trips, hand-written
// stores, a damaged store.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/sysroot_fixture.h"

namespace qorvan {
namespace {

using platform::RegRoot;
using platform::RegValue;
// A deep key under the local machine root, used by several tests.
constexpr const char* kKey = "SOFTWARE\\AutoSetupInfo_Unif\\InstalledProcInfo\\RootPath";

class RegistryTest : public testing::SysrootTest {
 protected:
  // Binary mode writes the text byte for byte, so hand-written and damaged stores land exactly as
  // given.
  void WriteStore(const std::string& text) { std::ofstream(root_ + "/registry.ini", std::ios::binary) << text; }
};

// Reads run both before any write and after writing only "D": another value name, or the same key
// under the current user root, still reads nothing.
TEST_F(RegistryTest, MissingStoreKeyOrValueReadsNothing) {
  EXPECT_FALSE(platform::RegistryRead(RegRoot::kLocalMachine, kKey, "D").has_value());
  EXPECT_FALSE(platform::RegistryKeyExists(RegRoot::kLocalMachine, kKey));
  ASSERT_TRUE(platform::RegistryWriteString(RegRoot::kLocalMachine, kKey, "D", "MERA-STD"));
  EXPECT_FALSE(platform::RegistryRead(RegRoot::kLocalMachine, kKey, "E").has_value());
  EXPECT_FALSE(platform::RegistryRead(RegRoot::kCurrentUser, kKey, "D").has_value());
}

TEST_F(RegistryTest, StringsAndDwordsRoundTrip) {
  struct Case {
    const char* name;
    std::string text;
  } strings[] = {{"Plain", "MERA-STD"}, {"Empty", ""},           {"LooksTyped", "dword:5"},
                 {"Blanks", "  a  "},  {"Quoted", "\"q\""},     {"Accent", "Citt\xE0"},
                 {"", "default value"}};
  for (const auto& k : strings)
    ASSERT_TRUE(platform::RegistryWriteString(RegRoot::kLocalMachine, kKey, k.name, k.text));
  // 4294967295 is the largest 32-bit value, so the top of the DWORD range must survive the round
  // trip.
  ASSERT_TRUE(platform::RegistryWriteDword(RegRoot::kCurrentUser, "Software\\Q", "Count", 4294967295u));
  ASSERT_TRUE(platform::RegistryWriteDword(RegRoot::kCurrentUser, "Software\\Q", "Zero", 0));
  for (const auto& k : strings) {
    auto v = platform::RegistryRead(RegRoot::kLocalMachine, kKey, k.name);
    ASSERT_TRUE(v.has_value()) << k.name;
    EXPECT_EQ(v->kind, RegValue::Kind::kString) << k.name;
    EXPECT_EQ(v->text, k.text) << k.name;
  }
  auto n = platform::RegistryRead(RegRoot::kCurrentUser, "software\\q\\", "COUNT");  // case and slashes ignored
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(n->kind, RegValue::Kind::kDword);
  EXPECT_EQ(n->number, 4294967295u);
  EXPECT_EQ(platform::RegistryRead(RegRoot::kCurrentUser, "Software\\Q", "Zero")->number, 0u);
  EXPECT_TRUE(platform::RegistryKeyExists(RegRoot::kLocalMachine, std::string(kKey)));
}

TEST_F(RegistryTest, HandWrittenStoresAreRead) {
  // The section spells the key differently from the lookups. "dword:010" reads as decimal 10 and
  // "DWORD:0x1A" as hex 26, so the type tag is matched regardless of case.
  WriteStore("[HKEY_LOCAL_MACHINE\\Software\\T]\nDec=dword:010\nHex=DWORD:0x1A\nText=abc\n");
  EXPECT_EQ(platform::RegistryRead(RegRoot::kLocalMachine, "SOFTWARE\\T", "Dec")->number, 10u);
  EXPECT_EQ(platform::RegistryRead(RegRoot::kLocalMachine, "SOFTWARE\\T", "Hex")->number, 26u);
  EXPECT_EQ(platform::RegistryRead(RegRoot::kLocalMachine, "SOFTWARE\\T", "Text")->text, "abc");
  // A write keeps what was there.
  ASSERT_TRUE(platform::RegistryWriteString(RegRoot::kLocalMachine, "SOFTWARE\\T", "New", "n"));
  EXPECT_EQ(platform::RegistryRead(RegRoot::kLocalMachine, "SOFTWARE\\T", "Hex")->number, 26u);
}

TEST_F(RegistryTest, DamagedStoreReadsNothing) {
  // Seven bytes with a NUL, a 0xFF byte, unbalanced brackets and a line with an empty name.
  // Reading them yields nothing rather than an error, and a write then leaves a store that reads
  // back.
  WriteStore(std::string("\0\xFF[[\n=\n", 7));
  EXPECT_FALSE(platform::RegistryRead(RegRoot::kLocalMachine, kKey, "D").has_value());
  ASSERT_TRUE(platform::RegistryWriteString(RegRoot::kLocalMachine, kKey, "D", "X"));
  EXPECT_EQ(platform::RegistryRead(RegRoot::kLocalMachine, kKey, "D")->text, "X");
}

}  // namespace
}  // namespace qorvan
