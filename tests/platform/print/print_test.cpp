// The report output: the text report as a complete PDF (its cross-reference
// table checked here, its text read back by a PDF-to-text tool), the report's
// lines read in blocks, the default printer, `lp` and `xdg-open` run with
// argument vectors, and PrintReportFile around the print component: where the
// pages went, the PDF's name, and the PDF removed once no one needs it.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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

// The transfer report cut or grown to exactly `count` lines.
std::vector<std::string> ReportOfLines(int count) {
  std::vector<std::string> r = TransferReport(std::max(0, count - 6));
  r.resize(count);
  return r;
}

// Checks the frame a reader relies on: header, cross-reference table whose
// every entry points at its object, trailer, end marker.  Returns the /Count
// of the page tree (-1 when the frame is broken).
int CheckedPageCount(const std::string& pdf) {
  if (pdf.rfind("%PDF-1.", 0) != 0 || !pdf.ends_with("%%EOF\n")) {
    ADD_FAILURE() << "no PDF header or end marker";
    return -1;
  }
  const size_t startxref = pdf.rfind("startxref\n");
  const size_t xref = std::stoul(pdf.substr(startxref + 10));
  if (pdf.compare(xref, 7, "xref\n0 ") != 0) {
    ADD_FAILURE() << "startxref does not point at the table";
    return -1;
  }
  const size_t objects = std::stoul(pdf.substr(xref + 7));
  size_t entry = pdf.find('\n', xref + 7) + 1;
  EXPECT_EQ(pdf.substr(entry, 20), "0000000000 65535 f\r\n");
  for (size_t n = 1; n < objects; ++n) {
    entry += 20;
    const std::string line = pdf.substr(entry, 20);
    EXPECT_EQ(line.substr(10), " 00000 n\r\n") << "entry " << n;
    const std::string head = std::to_string(n) + " 0 obj\n";
    EXPECT_EQ(pdf.compare(std::stoul(line.substr(0, 10)), head.size(), head), 0) << "object " << n;
  }
  const size_t trailer = entry + 20;
  EXPECT_EQ(pdf.compare(trailer, 8, "trailer\n"), 0);
  EXPECT_NE(pdf.find("/Size " + std::to_string(objects) + " ", trailer), std::string::npos);
  const size_t count = pdf.find("/Type /Pages /Count ");
  if (count == std::string::npos) return -1;
  return std::stoi(pdf.substr(count + 20));
}

class PdfTest : public WorkstationTest {
 protected:
  // The report written as a file (Windows-1252, CR LF) and made a PDF.
  platform::TextPdfStatus MakePdf(const std::vector<std::string>& report, const std::string& pdf, int& pages) {
    const std::string txt = root_ + "/tmp/report.txt";
    WriteHost(txt, Joined(report));
    std::string error;
    const platform::TextPdfStatus status = platform::WriteTextPdf(txt, pdf, pages, error);
    EXPECT_EQ(error.empty(), status == platform::TextPdfStatus::kOk) << error;
    return status;
  }
};

TEST_F(PdfTest, EveryLineOnItsPageAndTheFileComplete) {
  const int per_page = platform::PdfLinesPerPage();
  struct Case {
    int lines;
    int pages;
  } const cases[] = {{1, 1}, {per_page, 1}, {per_page + 1, 2}, {11 * per_page + 5, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::vector<std::string> report = ReportOfLines(c.lines);
    if (c.lines > 30) {
      report[20] = "";  // an empty line keeps its place
      report[21] = "      indented text";
    }
    const std::string pdf = root_ + "/tmp/report.pdf";
    int pages = 0;
    ASSERT_EQ(MakePdf(report, pdf, pages), platform::TextPdfStatus::kOk);
    EXPECT_EQ(pages, c.pages);
    EXPECT_EQ(CheckedPageCount(Read(pdf)), c.pages);
    if (PdfToTextAvailable()) {
      int read_pages = 0;
      EXPECT_EQ(ReadBack(pdf, read_pages), Expected(report));
      EXPECT_EQ(read_pages, c.pages);
    }
  }
}

TEST_F(PdfTest, LineLongerThanTheStandardWidthStaysWhole) {
  REQUIRE_PDFTOTEXT();
  const std::vector<std::string> report = {std::string(97, '9'), std::string(60, 'A') + "  gap  " + std::string(73, 'Z')};
  const std::string pdf = root_ + "/tmp/long.pdf";
  int pages = 0;
  ASSERT_EQ(MakePdf(report, pdf, pages), platform::TextPdfStatus::kOk);
  EXPECT_EQ(ReadBack(pdf, pages), Expected(report));
  EXPECT_EQ(pages, 1);
}

// The code page's letters and signs, the bytes a PDF string must escape, and
// control characters (shown as blanks) all read back as written.
TEST_F(PdfTest, Windows1252TextAndPdfSpecialBytesReadBackAsWritten) {
  REQUIRE_PDFTOTEXT();
  struct Case {
    std::string line;
    std::string read;  // UTF-8
  } const cases[] = {
      {"citt\xE0 \x80 10 perch\xE9 \xC8 cos\xEC", "citt\u00E0 \u20AC 10 perch\u00E9 \u00C8 cos\u00EC"},
      {"\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E \x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F",
       "\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u017D "
       "\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u017E\u0178"},
      {"\xA1\xA3\xA7\xAB\xB0\xB1\xBB\xBF \xC0\xC7\xD1\xD6\xDF \xE8\xEA\xF1\xF6\xF9\xFF",
       "\u00A1\u00A3\u00A7\u00AB\u00B0\u00B1\u00BB\u00BF \u00C0\u00C7\u00D1\u00D6\u00DF "
       "\u00E8\u00EA\u00F1\u00F6\u00F9\u00FF"},
      {"(parentesi) \\ barra (( ))", "(parentesi) \\ barra (( ))"},
      {"tab\there\x01", "tab here"},
  };
  std::vector<std::string> report, expected;
  for (const Case& c : cases) {
    report.push_back(c.line);
    expected.push_back(c.read);
  }
  const std::string pdf = root_ + "/tmp/cp1252.pdf";
  int pages = 0;
  ASSERT_EQ(MakePdf(report, pdf, pages), platform::TextPdfStatus::kOk);
  EXPECT_EQ(ReadBack(pdf, pages), expected);
}

TEST_F(PdfTest, FailuresSayWhyAndLeaveNoPdf) {
  WriteHost(root_ + "/tmp/report.txt", "x\r\n");
  struct Case {
    std::string report;
    std::string pdf;
    platform::TextPdfStatus status;
  } const cases[] = {
      {root_ + "/tmp/report.txt", root_ + "/no/such/folder/x.pdf", platform::TextPdfStatus::kPdfNotMade},
      {root_ + "/tmp/missing.txt", root_ + "/tmp/x.pdf", platform::TextPdfStatus::kReportNotReadable},
      {root_ + "/tmp", root_ + "/tmp/x.pdf", platform::TextPdfStatus::kReportNotReadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report + " -> " + c.pdf);
    int pages = 7;
    std::string error;
    EXPECT_EQ(platform::WriteTextPdf(c.report, c.pdf, pages, error), c.status);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(pages, 0);
    EXPECT_FALSE(std::filesystem::exists(c.pdf));
  }
}

TEST(SplitReportLinesTest, LineEnds) {
  using V = std::vector<std::string>;
  EXPECT_EQ(platform::SplitReportLines(""), V{});
  EXPECT_EQ(platform::SplitReportLines("a\r\nb\r\n"), (V{"a", "b"}));
  EXPECT_EQ(platform::SplitReportLines("a\nb"), (V{"a", "b"}));
  EXPECT_EQ(platform::SplitReportLines("a\r\n\r\nb\r\n"), (V{"a", "", "b"}));
}

// A file is read in blocks: lines across block boundaries (a CR at the end of
// one block and its LF at the start of the next, a line longer than a block)
// come out as splitting the whole text gives them.
TEST_F(PdfTest, ReportFileReadInBlocksGivesTheSameLines) {
  constexpr size_t kBlock = 64 * 1024;
  std::string text = std::string(kBlock - 5, 'a') + "\r\nbb\r";  // CR last in the first block
  text += "\nshort\r\n" + std::string(3 * kBlock, 'c') + "\r\n\r\nlast without end";
  const std::string path = root_ + "/tmp/blocks.txt";
  WriteHost(path, text);
  std::vector<std::string> read;
  std::string error;
  ASSERT_TRUE(platform::ForEachReportLine(path, [&read](std::string_view l) { read.emplace_back(l); }, error)) << error;
  EXPECT_EQ(read, platform::SplitReportLines(text));
  EXPECT_EQ(read.size(), 6u);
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
  // A stand-in program on PATH that copies the file named by its last
  // argument (as the spooler or a viewer reads it) to <root>/<name>.copy,
  // then writes its arguments, one a line, to <root>/<name>.args.
  void FakeProgram(const std::string& name, int exit_code) {
    const std::string path = root_ + "/bin/" + name;
    const std::string out = root_ + "/" + name;
    WriteHost(path, "#!/bin/sh\nfor a in \"$@\"; do last=\"$a\"; done\n[ -f \"$last\" ] && cp \"$last\" \"" + out +
                        ".copy\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out + ".args.tmp\"\nmv \"" +
                        out + ".args.tmp\" \"" + out + ".args\"\nexit " + std::to_string(exit_code) + "\n");
    chmod(path.c_str(), 0755);
  }
  // Waits for a stand-in started in the background to finish its work.
  std::string ArgsOfBackgroundProgram(const std::string& name) {
    for (int i = 0; i < 100 && Args(name).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Args(name);
  }
  std::vector<std::string> TempFiles() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(root_ + "/tmp")) out.push_back(e.path().string());
    std::sort(out.begin(), out.end());
    return out;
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
  ::testing::internal::CaptureStderr();
  PrintReportFile(kReport, true, "C:");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::string out = ::testing::internal::GetCapturedStdout();

  const auto pdfs = Pdfs();
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_EQ(out, pdfs[0] + "\n");
  EXPECT_EQ(err, "Report salvato: 2 pagine in " + pdfs[0] + "\n");
  EXPECT_TRUE(std::regex_match(std::filesystem::path(pdfs[0]).filename().string(),
                               std::regex("QXTMP_LOG_13-12-2024-10-11-12_[0-9]+\\.PDF")))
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
  for (const auto& p : pdfs) EXPECT_NE(p.find("QXTMP_LOG_13-12-2024-10-11-12_"), std::string::npos) << p;
  EXPECT_TRUE(boxes_.empty());
}

// lp gets the PDF whole (the stand-in copies it as the spooler does), the
// printer's name is one argument whatever it holds, the pages are counted on
// standard error, and the PDF is gone once lp has returned.
TEST_F(PrintReportTest, PrinterGetsThePdfThroughLpAndThePdfIsRemovedAfterwards) {
  FakeProgram("lp", 0);
  const std::string printer = "Ufficio 2; touch " + root_ + "/HACKED";
  Printer(printer);
  ::testing::internal::CaptureStderr();
  PrintReportFile(kReport, false, "C:");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Report stampato: 2 pagine sulla stampante " + printer + "\n");
  const std::vector<std::string> args = platform::SplitReportLines(Args("lp"));
  ASSERT_EQ(args.size(), 3u) << Args("lp");
  EXPECT_EQ(args[0], "-d");
  EXPECT_EQ(args[1], printer);
  EXPECT_TRUE(std::regex_match(args[2], std::regex(root_ + "/tmp/QXTMP_LOG_13-12-2024-10-11-12_[0-9]+\\.PDF")))
      << args[2];
  EXPECT_EQ(CheckedPageCount(Read(root_ + "/lp.copy")), 2);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/HACKED"));
  EXPECT_TRUE(TempFiles().empty()) << ::testing::PrintToString(TempFiles());
  EXPECT_TRUE(boxes_.empty());
}

// Printed and shown: the viewer, started in the background, still finds the
// PDF (renamed as a viewer copy); a later print removes the viewer copies
// older than their lifetime, and leaves younger ones and the virtual
// printer's PDFs alone.
TEST_F(PrintReportTest, PrintedPdfShownIsLeftToTheViewerUntilALaterPrint) {
  FakeProgram("lp", 0);
  FakeProgram("xdg-open", 0);
  Printer("Ufficio");
  setenv("DISPLAY", ":99", 1);
  PrintReportFile(kReport, true, "C:");
  const std::string shown = ArgsOfBackgroundProgram("xdg-open");
  ASSERT_TRUE(std::regex_match(shown, std::regex(root_ + "/tmp/QXTMP_LOG_[0-9_-]+\\.stampato\\.PDF\n"))) << shown;
  EXPECT_EQ(CheckedPageCount(Read(root_ + "/xdg-open.copy")), 2);
  const std::string first_copy = shown.substr(0, shown.size() - 1);
  EXPECT_EQ(TempFiles(), std::vector<std::string>{first_copy});

  const auto long_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(first_copy, long_ago);
  const std::string kept = root_ + "/tmp/QXTMP_LOG_01-12-2024-09-00-00_5.PDF";  // a virtual printer's PDF
  WriteHost(kept, "%PDF-1.4\n");
  std::filesystem::last_write_time(kept, long_ago);
  const std::string young = root_ + "/tmp/QXTMP_LOG_13-12-2024-10-11-12_6.stampato.PDF";
  WriteHost(young, "%PDF-1.4\n");
  std::filesystem::remove(root_ + "/xdg-open.args");
  PrintReportFile(kReport, true, "C:");
  const std::string second = ArgsOfBackgroundProgram("xdg-open");
  const std::string second_copy = second.substr(0, second.size() - 1);
  unsetenv("DISPLAY");
  std::vector<std::string> expected = {kept, young, second_copy};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(TempFiles(), expected);
  EXPECT_NE(second_copy, first_copy);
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
  EXPECT_EQ(ArgsOfBackgroundProgram("xdg-open"), pdfs[0] + "\n");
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
