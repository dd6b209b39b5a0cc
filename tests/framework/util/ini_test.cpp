// INI access of the framework: reads with a buffer, writes that report their
// failure through message 90045, keys read from INI text in memory.
#include <gtest/gtest.h>

#include "framework/dictionary/descriptors.h"
#include "framework/util/numbered_messages.h"
#include "framework/util/system_utilities.h"
#include "tests/support/sysroot_fixture.h"

namespace qorvan {
namespace {

class IniTest : public testing::SysrootTest {};

TEST_F(IniTest, ReadWithBufferAndDefaults) {
  Put("C:\\MERA-STD\\Options.ini", "[OPTIONS]\r\nAbilitaMessaggiDebug=1234567890\r\n");
  // Section, key and file path are all matched without regard to case: "options" and
  // "ABILITAMESSAGGIDEBUG" find AbilitaMessaggiDebug under [OPTIONS] in C:\MERA-STD\Options.ini.
  EXPECT_EQ(ReadIniString("options", "ABILITAMESSAGGIDEBUG", "C:\\mera-std\\OPTIONS.INI", 100), "1234567890");
  // The size acts as a buffer that keeps room for a terminator, so a size of 5 returns four
  // characters: "1234567890" becomes "1234".
  EXPECT_EQ(ReadIniString("OPTIONS", "AbilitaMessaggiDebug", "C:\\MERA-STD\\Options.ini", 5), "1234");
  EXPECT_EQ(ReadIniString("OPTIONS", "Missing", "C:\\MERA-STD\\Options.ini", 100), "");
  // A file that does not exist gives the empty string rather than a failure.
  EXPECT_EQ(ReadIniString("Ambiente", "programma", "vaycapture.ini", 100), "");  // no file at all
}

TEST_F(IniTest, WriteRoundTripAndFailureMessage) {
  Put("C:\\PRG\\MESSAGGI.XML",
      "<?xml version=\"1.0\"?><M><Messaggio Id=\"90045\" Btns=\"48\">%1|%2|%3</Messaggio></M>");
  LoadMessages("C:\\PRG\\MESSAGGI.XML");
  WriteIniString("Ambiente", "programma", "vaycapture.ini", "QORVAN");
  EXPECT_EQ(ReadIniString("AMBIENTE", "PROGRAMMA", "vaycapture.ini", 100), "QORVAN");
  EXPECT_TRUE(boxes_.empty());
  // The folder C:\no\folder is never created, so this write fails and message 90045 receives the
  // path, the key and the value as %1, %2 and %3.
  WriteIniString("S", "K", "C:\\no\\folder\\x.ini", "v");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "C:\\no\\folder\\x.ini|K|v");
  // Message 90045 has Btns 48 here, a style that does not end the run.
  EXPECT_EQ(ends_, 0);  // the caller goes on
}

TEST_F(IniTest, IniTextValueIgnoresCaseAndTrims) {
  const std::string text = "[Instance]\r\nName=RIRUREVURE\r\n[RIRUREVURE]\r\n  sqluser =  sa  \r\n";
  std::string v = "old";
  // Section and key match regardless of case, and blanks around the key and the value are trimmed:
  // "  sqluser =  sa  " yields "sa".
  EXPECT_TRUE(IniTextValue(text, "rirurevure", "SQLUSER", v));
  EXPECT_EQ(v, "sa");
  v = "old";
  // On a missing key the call returns false and leaves the output string as it was.
  EXPECT_FALSE(IniTextValue(text, "RIRUREVURE", "SqlPwd", v));
  EXPECT_EQ(v, "old");
}

}  // namespace
}  // namespace qorvan
