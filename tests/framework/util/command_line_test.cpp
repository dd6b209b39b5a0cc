// The command-line split: blanks are not collapsed, the last field ends at
// the first blank, "-EMBEDDING" splits nothing.
#include <gtest/gtest.h>

#include "framework/util/system_utilities.h"

namespace qorvan {
namespace {

using Fields = std::vector<std::string>;

TEST(SplitCommandLineTest, Table) {
  struct Case {
    std::string text;
    int max;
    int count;
    Fields fields;
  } cases[] = {
      {"C D C:\\EXP 5 1 0", 6, 6, {"C", "D", "C:\\EXP", "5", "1", "0"}},
      {"C  D C:\\EXP 5 1 0", 6, 6, {"C", "", "D", "C:\\EXP", "5", "1"}},  // two blanks: empty field 2
      {" C D", 6, 3, {"", "C", "D", "", "", ""}},                          // leading blank: empty field 1
      {"C D E 1 1 7 rest of it", 6, 6, {"C", "D", "E", "1", "1", "7"}},   // after field 6 the rest is ignored
      {"C D E 1 1 7 ", 6, 6, {"C", "D", "E", "1", "1", "7"}},
      {"C D", 6, 2, {"C", "D", "", "", "", ""}},
      {"C D ", 6, 3, {"C", "D", "", "", "", ""}},  // a trailing blank opens field 3
      {"a b c", 1, 1, {"a"}},
      {"-embedding", 6, 1, {"", "", "", "", "", ""}},
      {"-EMBEDDING x", 6, 2, {"-EMBEDDING", "x", "", "", "", ""}},
      {"C\tD", 6, 1, {"C\tD", "", "", "", "", ""}},  // only blanks separate
  };
  for (const auto& k : cases) {
    int count = -1;
    EXPECT_EQ(SplitCommandLine(count, k.max, k.text), k.fields) << "[" << k.text << "]";
    EXPECT_EQ(count, k.count) << "[" << k.text << "]";
  }
}

TEST(SplitCommandLineTest, EmptyTextTakesTheProcessCommandLine) {
  char a0[] = "qorvan", a1[] = "C", a2[] = "", a3[] = "E";
  char* argv[] = {a0, a1, a2, a3};
  SetProcessCommandLine(4, argv);
  EXPECT_EQ(GetProcessCommandLine(), "C  E");
  int count = 0;
  EXPECT_EQ(SplitCommandLine(count, 6, ""), (Fields{"C", "", "E", "", "", ""}));
  EXPECT_EQ(count, 3);
  SetProcessCommandLine(1, argv);
  EXPECT_EQ(SplitCommandLine(count, 6, ""), Fields(6));
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace qorvan
