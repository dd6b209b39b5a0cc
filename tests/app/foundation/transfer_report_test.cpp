// The transfer report, byte for byte.
#include "app/transfer_report.h"

#include <gtest/gtest.h>

#include "tests/support/sysroot_fixture.h"

namespace qorvan {
namespace {

// The separator row: five plus signs around runs of 6, 23, 4 and 59 dashes make 97 characters, the
// same width as every body row the cases below assert.
const std::string kRule =
    "+------+-----------------------+----+-----------------------------------------------------------+";

// Each test gets a fresh report file on drive D, opened for writing, and a frozen clock, so every
// byte of the output can be predicted.
class TransferReportTest : public testing::SysrootTest {
 protected:
  void SetUp() override {
    SysrootTest::SetUp();
    // A fixed clock makes the header's date and time fields constant; the seconds it carries never
    // show, because the header prints only hours and minutes.
    platform::SetClockForTesting([] { return platform::DateTime{2024, 3, 5, 9, 7, 42, 0}; });
    // Drive('D') is called for its effect alone, before the report is opened on the D: path.
    Drive('D');
    ASSERT_TRUE(report_.Open("D:\\QORMD007.TXT", platform::File::Mode::kWrite));
  }
  // Closing first makes sure everything written reaches the file before it is read back; after
  // this call report_ stays closed.
  std::string Written() {
    report_.Close();
    return Read("D:\\QORMD007.TXT");
  }
  platform::File report_;
};

TEST_F(TransferReportTest, Header) {
  std::string key;
  // The header code ignores the number and the label and writes the whole six-line block in one
  // call.
  ASSERT_TRUE(WriteReportLine(report_, 0, kReportHeader, "", key));
  const std::string expected =
      " IMPORT MENSILIZZAZIONE DA CONTABILITA'/PAGHE                        DATA: 05/03/2024 ORA: 09:07\r\n"
      " * = DATI TRASFERITI (A = CU-ANA; P = PERC-ANA; M1 = CU-MEN1; M2 = CU-MEN2)                      \r\n"
      " X = TRASFERIMENTO ESEGUITO                                                                      \r\n" +
      kRule + "\r\n" +
      "| C.U. |CODICE FISCALE         |*  X|MANCATO TRASFERIMENTO: QUADRI NON TRASFERITI/NON AGGIORNATI|\r\n" +
      kRule + "\r\n";
  const std::string got = Written();
  EXPECT_EQ(got, expected);
  // Line 1 is 96 characters, every other line 97.
  size_t start = 0, line = 0;
  // The loop splits on CR LF and counts the lines; any bytes after the last CR LF would not be
  // counted, so the count of 6 also proves the text ends with CR LF.
  for (size_t end; (end = got.find("\r\n", start)) != std::string::npos; start = end + 2, ++line)
    EXPECT_EQ(end - start, line == 0 ? 96u : 97u) << line;
  EXPECT_EQ(line, 6u);
}

// One call per case, each giving one 97-character row. The number column depends on the label: 12
// under "A " gives "0012 " but under "P " gives "00012", and 123456 under "M1" keeps only its last
// four digits, "3456". Code 1 marks the row with X. Codes 2 to 8 print "----" and a reason, and
// code 6 also blanks the key and the label. Leading blanks are cut from the key, and a
// 30-character key is cut to 23.
TEST_F(TransferReportTest, EveryLineKind) {
  const std::string blank59(59, ' ');
  struct Case {
    double number;
    int code;
    const char* label;
    std::string key;
    std::string line;
  } cases[] = {
      {12, 1, "A ", "RSSMRA80A01H501U ", "| 0012 |RSSMRA80A01H501U       |A  X|" + blank59 + "|"},
      {12, 1, "P ", "  RSSMRA80A01H501UB", "| 00012|RSSMRA80A01H501UB      |P  X|" + blank59 + "|"},
      {1, 1, "P ", "K", "| 00001|K                      |P  X|" + blank59 + "|"},
      {123456, 1, "M1", "K", "| 3456 |K                      |M1 X|" + blank59 + "|"},
      {0, 2, "P ", "K", "| ---- |K                      |P   |Archivio Percipienti pieno                                 |"},
      {7, 3, "A ", "K", "| ---- |K                      |A   |Altro utente attivo                                        |"},
      {7, 4, "M1", "K", "| ---- |K                      |M1  |Periodo denuncia assente                                   |"},
      {0, 5, "M2", "K", "| ---- |K                      |M2  |Codice fiscale inesistente in archivio CU                  |"},
      {0, 7, "A ", "K", "| ---- |K                      |A   |Archivio Dichiarazioni pieno                               |"},
      {0, 8, "A ", "K", "| ---- |K                      |A   |Codice fiscale troppo lungo per il soggetto                |"},
      {0, 6, "  ", "ignored", "| ---- |                       |    |Nome file sequenziali con estensione                       |"},
      {0, 1, "M2", std::string(30, 'L'), "| 0000 |" + std::string(23, 'L') + "|M2 X|" + blank59 + "|"},
  };
  std::string expected;
  for (auto& k : cases) {
    std::string key = k.key;
    // The key is copied because WriteReportLine rewrites the caller's string, as the next test
    // shows.
    ASSERT_TRUE(WriteReportLine(report_, k.number, k.code, k.label, key));
    ASSERT_EQ(k.line.size(), 97u) << k.line;
    expected += k.line + "\r\n";
  }
  EXPECT_EQ(Written(), expected);
}

// The caller's key is rewritten with its leading blanks removed and is padded to the 23-character
// key column: "  ABC" becomes "ABC" plus 20 blanks, for refusal codes as well as transfers.
TEST_F(TransferReportTest, KeyIsPaddedInTheCallersVariable) {
  std::string key = "  ABC";
  WriteReportLine(report_, 1, kReportTransferred, "A ", key);
  EXPECT_EQ(key, "ABC" + std::string(20, ' '));
  key = "  XYZ";
  WriteReportLine(report_, 0, kReportNoDeclaration, "M2", key);
  EXPECT_EQ(key, "XYZ" + std::string(20, ' '));
}

// Codes the report does not know, such as 9 or -1, still count as success but add no bytes.
TEST_F(TransferReportTest, OtherCodesWriteNothing) {
  std::string key = "K";
  EXPECT_TRUE(WriteReportLine(report_, 1, 9, "A ", key));
  EXPECT_TRUE(WriteReportLine(report_, 1, -1, "A ", key));
  EXPECT_EQ(Written(), "");
}

// The status number is written into the reason text, and the key loses its leading blanks just as
// in WriteReportLine.
TEST_F(TransferReportTest, FailureLine) {
  ASSERT_TRUE(WriteReportFailureLine(report_, "M1", "  RSSMRA80A01H501U ", 80));
  const std::string line =
      "| ---- |RSSMRA80A01H501U       |M1  |Errore scrittura archivio (stato 80)                       |";
  ASSERT_EQ(line.size(), 97u);
  EXPECT_EQ(Written(), line + "\r\n");
}

// A file that was never opened makes both writers return false rather than pretend to succeed.
TEST_F(TransferReportTest, WriteFailureIsReported) {
  platform::File closed;
  std::string key = "K";
  EXPECT_FALSE(WriteReportLine(closed, 1, kReportTransferred, "A ", key));
  EXPECT_FALSE(WriteReportFailureLine(closed, "A ", "K", 5));
}

}  // namespace
}  // namespace qorvan
