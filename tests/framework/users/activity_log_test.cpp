// The activity log: switched on by the marker file at program start, one CSV
// file per run named after the user and the start time, lines written when
// the outermost section ends, nesting and suppression.
#include <gtest/gtest.h>

#include "users_fixture.h"
#include "framework/util/framework_hooks.h"

namespace qorvan::testing_users {
namespace {

class ActivityLogTest : public UsersTest {
 protected:
  void SetUp() override {
    UsersTest::SetUp();
    // The clock is pinned to 2024-03-07 15:04:09, which is what makes the file name end in
    // "07_03_2024 15_04_09" and the time column start with "2024-03-07 15:04:09." in the tests
    // below.
    platform::SetClockForTesting([] {
      platform::DateTime t;
      t.year = 2024;
      t.month = 3;
      t.day = 7;
      t.hour = 15;
      t.minute = 4;
      t.second = 9;
      return t;
    });
  }
  // Writes the marker file that switches the log on. Each test calls it before starting the run,
  // because the log is decided at program start.
  void Marker() { Put("D:\\MERA-STD\\AttivaLog.txt", "x"); }
  // Splits the whole log on CR LF. For example, "a\r\nb\r\n" gives {"a","b"}, with pos ending at
  // 6, the text's size. A last fragment without CR LF is not returned, and it makes the check
  // below fail.
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    std::string text = Read(ActivityLogPath());
    size_t pos = 0, eol;
    while ((eol = text.find("\r\n", pos)) != std::string::npos) {
      out.push_back(text.substr(pos, eol - pos));
      pos = eol + 2;
    }
    EXPECT_EQ(pos, text.size()) << "every line ends with CR LF";
    return out;
  }
  // The line without its time columns (7 and 9), which depend on the clock.
  static std::string Fixed(const std::string& line) {
    // Empty fields are kept, so "a;;b" yields three columns. A well-formed line has eight
    // separators.
    std::vector<std::string> cols;
    size_t pos = 0, sep;
    while ((sep = line.find(';', pos)) != std::string::npos) {
      cols.push_back(line.substr(pos, sep - pos));
      pos = sep + 1;
    }
    // The text after the last ';' is always pushed, so n separators give n+1 columns.
    cols.push_back(line.substr(pos));
    // When the count is wrong, the count is returned as text so the comparison fails with it
    // shown, instead of indexing past the end.
    if (cols.size() != 9) return "columns: " + std::to_string(cols.size());
    // Keeps zero-based columns 0–5 and 7. Column 0 is the program key, and a section's name lands
    // in the column equal to its nesting depth (1–5). Column 7 is the user name: "Temp#01" for a
    // temporary user, empty when started by number.
    return cols[0] + ";" + cols[1] + ";" + cols[2] + ";" + cols[3] + ";" + cols[4] + ";" + cols[5] +
           ";" + cols[7];
  }
};

// Without the marker, sections still enter and exit, but not even the LOG folder is created.
TEST_F(ActivityLogTest, OffWithoutTheMarker) {
  StartMarioByNumber();
  EXPECT_FALSE(ActivityLogEnabled());
  LogEnter(false, false);
  LogExit("Sezione", false, false);
  EXPECT_FALSE(Exists("D:\\MERA-STD\\LOG"));
}

TEST_F(ActivityLogTest, TemporaryUserRunWritesOneFileWithTheRecordStoreLine) {
  Marker();
  // The hook runs during the start, so the only line in the file comes from inside start-up. The
  // name's trailing blanks are trimmed, as the expected column shows.
  Hooks().init_record_store = [] {
    LogEnter(false, false);
    LogExit("Caricamento del componente DB Sql -> qorvan   ", false, false);
  };
  ASSERT_TRUE(StartWithTemporaryUser()) << ::testing::PrintToString(Texts());
  EXPECT_TRUE(ActivityLogEnabled());
  EXPECT_EQ(ActivityLogPath(), "D:\\MERA-STD\\LOG\\CER2023\\Log9901 Temp#01 07_03_2024 15_04_09.csv");
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(Fixed(lines[0]), "CER2023;Caricamento del componente DB Sql -> qorvan;;;;;Temp#01");
  EXPECT_NE(lines[0].find(";2024-03-07 15:04:09."), std::string::npos) << lines[0];
  EndProgramRun(0);
}

// A start by number leaves the user name empty, so the name part between the two blanks is empty.
// The number is zero-padded to three digits.
TEST_F(ActivityLogTest, StartByNumberHasTwoBlanksInTheName) {
  Marker();
  StartMarioByNumber();
  char number[8];
  std::snprintf(number, sizeof number, "%03d", mario_);
  EXPECT_EQ(ActivityLogPath(),
            std::string("D:\\MERA-STD\\LOG\\CER2023\\Log") + number + "  07_03_2024 15_04_09.csv");
  // The program-key folder is created at start, before any line is written.
  EXPECT_TRUE(Exists("D:\\MERA-STD\\LOG\\CER2023"));
}

TEST_F(ActivityLogTest, NestedSectionsAreWrittenInnerFirstWhenTheOuterEnds) {
  Marker();
  StartMarioByNumber();
  // Three nested sections: nothing is written until the outermost closes. Then the lines come
  // innermost first, each in its depth's column.
  LogEnter(false, false);
  LogEnter(false, false);
  LogEnter(false, false);
  LogExit("Terzo", false, false);
  LogExit("Secondo", false, false);
  EXPECT_FALSE(Exists(ActivityLogPath())) << "nothing before the outer section ends";
  LogEnter(false, true);  // skipped: no section
  // Its exit also passes the skip flag, so it closes nothing and "Primo" still ends the outermost
  // section.
  LogExit("Saltato", false, true);
  LogExit("Primo", false, false);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Fixed(lines[0]), "CER2023;;;Terzo;;;");
  EXPECT_EQ(Fixed(lines[1]), "CER2023;;Secondo;;;;");
  EXPECT_EQ(Fixed(lines[2]), "CER2023;Primo;;;;;");

  // A second outer section appends to the same file.
  LogEnter(false, false);
  LogExit("Ancora", false, false);
  // Lines() rereads the whole file, so four lines means the new one was appended after the first
  // three.
  EXPECT_EQ(Lines().size(), 4u);
}

// A section's suppress flag silences the sections inside it; its own line
// follows the flag of the section around it (the outermost: its own).
TEST_F(ActivityLogTest, SuppressedOuterSectionSilencesItsInnerOnes) {
  Marker();
  StartMarioByNumber();
  // Outer suppressed: "Interno" is silenced by it, and "Esterno", being outermost, follows its own
  // flag at exit (true). So no file is created at all.
  LogEnter(true, false);
  LogEnter(false, false);
  LogExit("Interno", false, false);
  LogExit("Esterno", true, false);
  EXPECT_FALSE(Exists(ActivityLogPath()));
  // Here the middle section is the suppressed one. "Zitto" is silenced, "Medio" follows the
  // unsuppressed outer section and is written, and "Visibile" is written last.
  LogEnter(false, false);
  LogEnter(true, false);
  LogEnter(false, false);
  LogExit("Zitto", false, false);
  LogExit("Medio", true, false);
  LogExit("Visibile", false, false);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Fixed(lines[0]), "CER2023;;Medio;;;;");
  EXPECT_EQ(Fixed(lines[1]), "CER2023;Visibile;;;;;");
}

// There are only five name columns. The sixth level writes no line, so "L5" comes first (innermost
// written) and "L1" last.
TEST_F(ActivityLogTest, SectionsDeeperThanFiveWriteNoLine) {
  Marker();
  StartMarioByNumber();
  for (int i = 0; i < 6; ++i) LogEnter(false, false);
  for (int i = 6; i >= 1; --i) LogExit("L" + std::to_string(i), false, false);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(Fixed(lines[0]), "CER2023;;;;;L5;");
  EXPECT_EQ(Fixed(lines[4]), "CER2023;L1;;;;;");
}

TEST_F(ActivityLogTest, ElapsedTimeColumn) {
  Marker();
  StartMarioByNumber();
  LogEnter(false, false);
  LogExit("Veloce", false, false);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  // hours:minutes:seconds:milliseconds, plain numbers.
  size_t c6 = 0;
  // Each step moves c6 just past the next ';'. After six steps it points at the first character of
  // column 6.
  for (int i = 0; i < 6; ++i) c6 = lines[0].find(';', c6) + 1;
  std::string elapsed = lines[0].substr(c6, lines[0].find(';', c6) - c6);
  // rfind with position 0 is a starts-with test. An immediate section must show zero hours,
  // minutes and seconds; the milliseconds are not checked.
  EXPECT_EQ(elapsed.rfind("0:0:0:", 0), 0u) << elapsed;
}

}  // namespace
}  // namespace qorvan::testing_users
