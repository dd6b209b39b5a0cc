// The printed transfer report at scale: a report of 900 pages and one of
// 270,000 lines go through the print component to the virtual printer "PDF"
// (report file -> PDF, nothing sent to a printer).  Prints pages per second
// against the floor of 1,000, and the peak resident memory after each, which
// must stay flat: the long report may not raise the peak by more than 1 MB
// over the short one.  Exit status 1 when a floor is missed.
//
//   bench_report_pdf [--lines N]     (N: lines of the long report, 270000)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/print/com_print.h"
#include "platform/print/text_pdf.h"

namespace {

constexpr double kFloorPagesPerSecond = 1000;
constexpr double kFloorGrowthMb = 1.0;

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// A tax code that changes from row to row, so the text compresses no better
// than a real report's.
const char* TaxCode(long row) {
  static char code[17];
  unsigned long x = static_cast<unsigned long>(row) * 2654435761UL + 12345;
  // Letters and digits where a real tax code has them: AAAAAA99A99A999A.
  static constexpr char kDigitAt[] = "0000001101101110";
  for (int i = 0; i < 16; ++i, x = x * 6364136223846793005UL + 1442695040888963407UL)
    code[i] = kDigitAt[i] == '1' ? static_cast<char>('0' + (x >> 33) % 10) : static_cast<char>('A' + (x >> 33) % 26);
  code[16] = 0;
  return code;
}

// A transfer report of `lines` lines, Windows-1252 with CR LF, as the import
// writes it: six header lines, then rows, one in four refused with a reason.
void WriteReport(const std::string& path, long lines) {
  std::ofstream out(path, std::ios::binary);
  const char* header[] = {
      " IMPORT MENSILIZZAZIONE DA CONTABILITA'/PAGHE                        DATA: 13/12/2024 ORA: 10:11",
      " * = DATI TRASFERITI (A = CU-ANA; P = PERC-ANA; M1 = CU-MEN1; M2 = CU-MEN2)",
      " X = TRASFERIMENTO ESEGUITO",
      "+------+-----------------------+----+-----------------------------------------------------------+",
      "| C.U. |CODICE FISCALE         |*  X|MANCATO TRASFERIMENTO: QUADRI NON TRASFERITI/NON AGGIORNATI|",
      "+------+-----------------------+----+-----------------------------------------------------------+",
  };
  char row[128];
  for (long i = 0; i < lines; ++i) {
    if (i < 6) {
      out << header[i] << "\r\n";
    } else if (i % 4 == 3) {
      std::snprintf(row, sizeof row, "| ---- |%-23s|M1  |%-59s|\r\n", TaxCode(i),
                    "Codice fiscale inesistente in archivio CU - citt\xE0 \x80");
      out << row;
    } else {
      std::snprintf(row, sizeof row, "| %04ld |%-23s|A  X|%59s|\r\n", i % 1000, TaxCode(i), "");
      out << row;
    }
  }
}

struct Result {
  int pages = 0;
  double seconds = 0;
  double peak_mb = 0;
  double pdf_mb = 0;
};

bool Print(const std::string& folder, long lines, Result& result) {
  const std::string report = folder + "/QORMD001.TXT";
  const std::string pdf = folder + "/report.PDF";
  WriteReport(report, lines);
  qorvan::platform::ComPrint printer;
  qorvan::platform::ComponentError error;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = printer.PrintFileAndView(report, pdf, false, "PDF", false, "2023", false, error);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.peak_mb = PeakRssMb();
  if (!ok) {
    std::fprintf(stderr, "print failed: %d %s\n", error.number, error.description.c_str());
    return false;
  }
  const long per_page = qorvan::platform::PdfLinesPerPage();
  result.pages = static_cast<int>((lines + per_page - 1) / per_page);
  result.pdf_mb = std::filesystem::file_size(pdf) / (1024.0 * 1024.0);
  std::filesystem::remove(report);
  std::filesystem::remove(pdf);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long long_lines = 270000;
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--lines") == 0) long_lines = std::atol(argv[i + 1]);
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qv-bench-pdf-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::perror("mkdtemp");
    return 2;
  }

  const double start_mb = PeakRssMb();
  Result short_run, long_run;
  const bool ok = Print(folder, 900L * qorvan::platform::PdfLinesPerPage(), short_run) &&
                  Print(folder, long_lines, long_run);
  std::filesystem::remove_all(folder);
  if (!ok) return 2;

  std::printf("%8s %7s %9s %9s %8s %12s\n", "lines", "pages", "seconds", "pages/s", "PDF MB", "peak RSS MB");
  for (const Result* r : {&short_run, &long_run})
    std::printf("%8ld %7d %9.2f %9.0f %8.1f %12.1f\n",
                r == &short_run ? 900L * qorvan::platform::PdfLinesPerPage() : long_lines, r->pages, r->seconds,
                r->pages / r->seconds, r->pdf_mb, r->peak_mb);
  const double speed = long_run.pages / long_run.seconds;
  const double growth = long_run.peak_mb - short_run.peak_mb;
  const bool fast = speed >= kFloorPagesPerSecond;
  const bool flat = growth <= kFloorGrowthMb;
  std::printf("speed: %.0f pages/s (floor %.0f pages/s) %s\n", speed, kFloorPagesPerSecond, fast ? "ok" : "SLOW");
  std::printf("memory: peak %.1f MB at start, +%.1f MB from %d to %d pages (floor: at most +%.1f MB) %s\n", start_mb,
              growth, short_run.pages, long_run.pages, kFloorGrowthMb, flat ? "ok" : "GROWS");
  return fast && flat ? 0 : 1;
}
