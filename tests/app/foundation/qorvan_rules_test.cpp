// The value rules of the transfer modules, the program drive and the process
// entry.
#include "app/import_driver.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "platform/system.h"

namespace qorvan {
namespace {

TEST(QorvanRulesTest, NormalizeFlagX) {
  struct Case {
    const char *in, *out;
  } cases[] = {{"X", "X"}, {"x", "X"}, {"", ""}, {" ", ""}, {"Y", ""}, {"XX", ""}, {" X", ""}, {"1", ""}};
  for (const auto& k : cases) EXPECT_EQ(NormalizeFlagX(k.in), k.out) << "[" << k.in << "]";
}

TEST(QorvanRulesTest, PadNumericCode) {
  struct Case {
    const char* in;
    int length;
    const char* out;
  } cases[] = {{"7", 3, "007"},   {"12345", 3, "345"}, {"  7 ", 3, "007"}, {"", 3, ""},     {"   ", 3, ""},
               {"12", 2, "12"},   {"1", 2, "01"},      {" 94", 2, "94"},   {"AB", 4, "00AB"}, {"7", 0, ""},
               {"0", 3, "000"}};
  for (const auto& k : cases) EXPECT_EQ(PadNumericCode(k.in, k.length), k.out) << "[" << k.in << "] " << k.length;
}

TEST(QorvanRulesTest, ProgramDrive) {
  EXPECT_EQ(GetProgramDrive(), "");
  SetProgramDriveText("C:");
  EXPECT_EQ(GetProgramDrive(), "C:");
  SetProgramDriveText("");
}

// Exit statuses of the process entry on a workstation without installation:
// 0 for the usage text, 1 when the run imports nothing (no installation for
// the archive drive), 2 when the start conditions end it (no default printer).
TEST(QorvanEntryTest, HelpAndRefusal) {
  const std::string exe = std::string(QV_BINARY_DIR) + "/app/qorvan";
  char tmpl[] = "/tmp/qv-entry-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string root = tmpl;
  setenv("QORVAN_SYSROOT", root.c_str(), 1);
  EXPECT_EQ(platform::RunProcess({exe, "--help"}), 0);
  EXPECT_EQ(platform::RunProcess({exe, "-h"}), 0);
  EXPECT_EQ(platform::RunProcess({exe, "C", "D", "C:\\EXP", "5", "1", "0"}), 2) << "no default printer";
  std::ofstream(root + "/qorvan.ini") << "[Printer]\r\nDefault=PDF\r\n";
  EXPECT_EQ(platform::RunProcess({exe}), 1);
  EXPECT_EQ(platform::RunProcess({exe, "C", "D", "C:\\EXP", "5", "1", "0"}), 1);
  unsetenv("QORVAN_SYSROOT");
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace qorvan
