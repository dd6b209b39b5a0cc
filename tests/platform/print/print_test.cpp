// The report output: the text report as a PDF that a PDF-to-text tool reads
// back as the same text, the default printer, `lp` and `xdg-open` run with
// argument vectors, and PrintReportFile around the print component.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

#include "framework/setup/install_laydown.h"
#include "framework/setup/report_output.h"
#include "platform/cp1252.h"
#include "platform/print/com_print.h"
#include "platform/print/printer.h"
#include "platform/print/text_pdf.h"
#include "tests/framework/setup/setup_env.h"

namespace qorvan::testing {
namespace {

// pdftotext (poppler-utils) is a build dependency; without it the read-back
// checks are skipped, except on CI where they must run.
bool PdfToTextAvailable() {
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (access((std::string(dir) + "pdftotext").c_str(), X_OK) == 0) return true;
  return false;
}
#define REQUIRE_PDFTOTEXT()                                                         \
  do {                                                                             \
    if (!PdfToTextAvailable()) {                                                   \
      if (platform::GetEnv("CI") == "true") FAIL() << "pdftotext is missing";      \
      GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";                \
    }                                                                              \
  } while (0)

// The text pdftotext -layout reads from a PDF, as lines without trailing
// blanks, and the number of pages.
std::vector<std::string> ReadBack(const std::string& pdf, int& pages) {
  const std::string txt = pdf + ".txt";
  EXPECT_EQ(platform::RunProcess({"pdftotext", "-layout", pdf, txt}, 60000), 0);
  std::string text;
  platform::ReadWholeFile(txt, text);
  std::filesystem::remove(txt);
  pages = 0;
  std::string clean;
  for (char c : text) {
    if (c == '\f') ++pages;
    else clean += c;
  }
  std::vector<std::string> lines = platform::SplitReportLines(clean);
  for (auto& l : lines) l.erase(l.find_last_not_of(' ') + 1);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// What the reader should see: the report lines in UTF-8, trailing blanks off.
std::vector<std::string> Expected(const std::vector<std::string>& report) {
  std::vector<std::string> out;
  for (const auto& l : report) {
    std::string u = platform::Cp1252ToUtf8(l);
    u.erase(u.find_last_not_of(' ') + 1);
    out.push_back(u);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

std::string Pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// A transfer report of `rows` lines after its six header lines.
std::vector<std::string> TransferReport(int rows) {
  std::vector<std::string> r = {
      " IMPORT MENSILIZZAZIONE DA CONTABILITA'/PAGHE                        DATA: 13/12/2024 ORA: 10:11",
      Pad(" * = DATI TRASFERITI (A = CU-ANA; P = PERC-ANA; M1 = CU-MEN1; M2 = CU-MEN2)", 97),
      Pad(" X = TRASFERIMENTO ESEGUITO", 97),
      "+------+-----------------------+----+-----------------------------------------------------------+",
      "| C.U. |CODICE FISCALE         |*  X|MANCATO TRASFERIMENTO: QUADRI NON TRASFERITI/NON AGGIORNATI|",
      "+------+-----------------------+----+-----------------------------------------------------------+",
  };
  for (int i = 0; i < rows; ++i) {
    char num[16];
    std::snprintf(num, sizeof num, "%04d", i + 1);
    if (i % 4 == 3)
      r.push_back("| ---- |" + Pad("BNCLGU75B12F205X", 23) + "|M1  |" +
                  Pad("Codice fiscale inesistente in archivio CU - citt\xE0 \x80", 59) + "|");
    else
      r.push_back(std::string("| ") + num + " |" + Pad("RSSMRA80A01H501U", 23) + "|A  X|" + std::string(59, ' ') + "|");
  }
  return r;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

class PdfTest : public WorkstationTest {};

TEST_F(PdfTest, TwoPageReportReadsBackEqual) {
  REQUIRE_PDFTOTEXT();
  std::vector<std::string> report = TransferReport(platform::PdfLinesPerPage());
  report.insert(report.begin() + 20, "");  // an empty line keeps its place
  report.insert(report.begin() + 21, "      indented text");
  const std::string pdf = root_ + "/tmp/report.pdf";
  std::string error;
  ASSERT_TRUE(platform::WriteTextPdf(platform::SplitReportLines(Joined(report)), pdf, error)) << error;
  int pages = 0;
  EXPECT_EQ(ReadBack(pdf, pages), Expected(report));
  EXPECT_EQ(pages, 2);
}

TEST_F(PdfTest, LineLongerThanTheStandardWidthStaysWhole) {
  REQUIRE_PDFTOTEXT();
  const std::vector<std::string> report = {std::string(97, '9'), std::string(60, 'A') + "  gap  " + std::string(73, 'Z')};
  const std::string pdf = root_ + "/tmp/long.pdf";
  std::string error;
  ASSERT_TRUE(platform::WriteTextPdf(report, pdf, error)) << error;
  int pages = 0;
  EXPECT_EQ(ReadBack(pdf, pages), Expected(report));
  EXPECT_EQ(pages, 1);
}

TEST_F(PdfTest, UnwritablePdfPathIsAnError) {
  std::string error;
  EXPECT_FALSE(platform::WriteTextPdf({"x"}, root_ + "/no/such/folder/x.pdf", error));
  EXPECT_FALSE(error.empty());
}

TEST(SplitReportLinesTest, LineEnds) {
  using V = std::vector<std::string>;
  EXPECT_EQ(platform::SplitReportLines(""), V{});
  EXPECT_EQ(platform::SplitReportLines("a\r\nb\r\n"), (V{"a", "b"}));
  EXPECT_EQ(platform::SplitReportLines("a\nb"), (V{"a", "b"}));
  EXPECT_EQ(platform::SplitReportLines("a\r\n\r\nb\r\n"), (V{"a", "", "b"}));
}

TEST_F(PdfTest, DefaultPrinterComesFromQorvanIni) {
  WriteHost(root_ + "/qorvan.ini", "[Printer]\r\nDefault=Ufficio 2\r\n");
  EXPECT_EQ(platform::DefaultPrinterName(), "Ufficio 2");
  for (const char* name : {"PDF", "pdf", "Pdf"}) EXPECT_TRUE(platform::IsVirtualPdfPrinter(name)) << name;
  for (const char* name : {"", "PDF2", "Ufficio"}) EXPECT_FALSE(platform::IsVirtualPdfPrinter(name)) << name;
}

// PrintReportFile on an installed workstation: the print component laid down
// on C:, the report on D:, the default printer chosen by each test.
class PrintReportTest : public WorkstationTest {
 protected:
  void SetUp() override {
    WorkstationTest::SetUp();
    ASSERT_TRUE(LayDownComponents("C:"));
    ProgramObject cu;
    cu.Key = "CER";
    cu.Year = "2023";
    cu.name = "CU 2023";
    cu.Drive = "C:";
    SetProgramObjectForTesting(46, 1, cu);
    report_lines_ = TransferReport(platform::PdfLinesPerPage());
    Write(kReport, Joined(report_lines_));
    Printer("PDF");
    old_path_ = platform::GetEnv("PATH");
    setenv("PATH", (root_ + "/bin:" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", old_path_.c_str(), 1);
    platform::SetCurrentDirectoryForTesting("");
    platform::RegisterComponentFactory(platform::kPrintProgId, [] { return std::make_shared<platform::ComPrint>(); });
    WorkstationTest::TearDown();
  }
  void Printer(const std::string& name) { WriteHost(root_ + "/qorvan.ini", "[Printer]\r\nDefault=" + name + "\r\n"); }
  // A stand-in program on PATH that writes its arguments, one a line, to <root>/<name>.args.
  void FakeProgram(const std::string& name, int exit_code) {
    const std::string path = root_ + "/bin/" + name;
    WriteHost(path, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + root_ + "/" + name +
                        ".args\"\nexit " + std::to_string(exit_code) + "\n");
    chmod(path.c_str(), 0755);
  }
  std::string Args(const std::string& name) {
    std::string s;
    platform::ReadWholeFile(root_ + "/" + name + ".args", s);
    return s;
  }
  std::vector<std::string> Pdfs() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root_ + "/tmp"))
      if (e.path().extension() == ".PDF") out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  const std::string kReport = "D:\\MERA-STD\\2023\\CU-2023\\ARCHIVI\\LOG\\QORMD001.TXT";
  std::vector<std::string> report_lines_;
  std::string old_path_;
};

TEST_F(PrintReportTest, PdfPrinterWithoutDisplayKeepsThePdfAndPrintsItsPath) {
  const std::string report_before = Read(kReport);
  ::testing::internal::CaptureStdout();
  PrintReportFile(kReport, true, "C:");
  const std::string out = ::testing::internal::GetCapturedStdout();

  const auto pdfs = Pdfs();
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(out, pdfs[0] + "\n");
  EXPECT_TRUE(std::regex_match(std::filesystem::path(pdfs[0]).filename().string(),
                               std::regex("QXTMP LOG 13-12-2024-10-11-12 [0-9]+\\.PDF")))
      << pdfs[0];
  EXPECT_EQ(Read(kReport), report_before);
  EXPECT_TRUE(boxes_.empty()) << ::testing::PrintToString(BoxTexts());
  if (PdfToTextAvailable()) {
    int pages = 0;
    EXPECT_EQ(ReadBack(pdfs[0], pages), Expected(report_lines_));
    EXPECT_EQ(pages, 2);
  }
}

TEST_F(PrintReportTest, TwoReportsInTheSameSecondGetTwoPdfs) {
  PrintReportFile(kReport, false, "C:");
  PrintReportFile(kReport, false, "C:");
  const auto pdfs = Pdfs();
  ASSERT_EQ(pdfs.size(), 2u);
  EXPECT_NE(pdfs[0], pdfs[1]);
  for (const auto& p : pdfs) EXPECT_NE(p.find("QXTMP LOG 13-12-2024-10-11-12 "), std::string::npos) << p;
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PrintReportTest, PrinterGetsThePdfThroughLpWithAnArgumentVector) {
  FakeProgram("lp", 0);
  Printer("Ufficio 2; touch " + root_ + "/HACKED");
  PrintReportFile(kReport, false, "C:");
  const auto pdfs = Pdfs();
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(Args("lp"), "-d\nUfficio 2; touch " + root_ + "/HACKED\n" + pdfs[0] + "\n");
  EXPECT_FALSE(std::filesystem::exists(root_ + "/HACKED"));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PrintReportTest, PrinterFailureIsMessage90063) {
  FakeProgram("lp", 3);
  Printer("Ufficio");
  PrintReportFile(kReport, false, "C:");
  EXPECT_EQ(BoxTexts(), std::vector<std::string>{"90063: 1002 Stampa su Ufficio non riuscita (lp: codice 3)||"});
  EXPECT_EQ(Pdfs().size(), 1u);
}

TEST_F(PrintReportTest, DisplayShowsThePdfWithXdgOpen) {
  FakeProgram("xdg-open", 0);
  setenv("DISPLAY", ":99", 1);
  ::testing::internal::CaptureStdout();
  PrintReportFile(kReport, true, "C:");
  const std::string out = ::testing::internal::GetCapturedStdout();
  unsetenv("DISPLAY");
  const auto pdfs = Pdfs();
  ASSERT_EQ(pdfs.size(), 1u);
  // The viewer runs in the background.
  for (int i = 0; i < 100 && Args("xdg-open").empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Args("xdg-open"), pdfs[0] + "\n");
  EXPECT_EQ(out, "");
}

TEST_F(PrintReportTest, EmptyOrMissingReportDoesNothing) {
  Write("D:\\EMPTY.TXT", "");
  PrintReportFile("D:\\EMPTY.TXT", true, "C:");
  PrintReportFile("D:\\MISSING.TXT", true, "C:");
  PrintReportFile("", true, "C:");
  EXPECT_TRUE(Pdfs().empty());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(PrintReportTest, ComponentThatCannotBeMadeIsMessage90063) {
  std::filesystem::remove_all(platform::HostPath("C:\\MERA-STD\\Printvane"));
  PrintReportFile(kReport, true, "C:");
  EXPECT_EQ(BoxTexts(),
            (std::vector<std::string>{
                "File C:\\MERA-STD\\Printvane\\Vay.Framework.Base.Serv_InteropPrintvane.dll non trovato",
                "90063: 91 Variabile oggetto o variabile del blocco With non impostata||"}));
  EXPECT_TRUE(Pdfs().empty());
}

// Keeps the last print component made, to look at what it was given.
std::shared_ptr<platform::ComPrint>& LastMade() {
  static std::shared_ptr<platform::ComPrint> p;
  return p;
}

TEST_F(PrintReportTest, LayoutFolderIsOnTheDriveGivenOrTheCurrentOne) {
  platform::RegisterComponentFactory(platform::kPrintProgId, [] {
    LastMade() = std::make_shared<platform::ComPrint>();
    return LastMade();
  });
  struct Case {
    const char* drive;
    const char* layout;
  } const cases[] = {{"E:", "E:\\MERA-STD\\Printvane\\Layout"}, {"", "D:\\MERA-STD\\Printvane\\Layout"}};
  platform::SetCurrentDirectoryForTesting("D:\\WORK");
  for (const Case& c : cases) {
    LastMade().reset();
    PrintReportFile(kReport, false, c.drive);
    ASSERT_NE(LastMade(), nullptr);
    EXPECT_EQ(LastMade()->LayoutFolder(), c.layout);
    EXPECT_EQ(LastMade()->Year(), "2023");
  }
  LastMade().reset();
}

}  // namespace
}  // namespace qorvan::testing
