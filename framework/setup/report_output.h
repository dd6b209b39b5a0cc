// Lib_UTIWIN2 (report output): hands a finished text report to the print
// component, which makes it a PDF in the temporary folder, prints it on the
// default printer, shows it and removes it once printed and shown (the
// virtual printer "PDF" keeps it).
#pragma once
#include <string>

namespace qorvan {

// Name of the report's PDF: temporary folder + "QXTMP_LOG_" + "DD-MM-YYYY" +
// "-" + "HH-MM-SS" + "_" + tick count + ".PDF".  Underscores, not blanks,
// so that the path survives tools and scripts that split at blanks.  A name already taken gets the next tick number, so two reports
// never share one PDF.
std::string MakeReportPdfPath();

// Prints and (with `view`) shows the report file through the print component
// created for the current program (its `name` and `Drive`).  Does nothing for
// an empty path or a missing or empty file.  The layout folder is the first
// letter of `drive` (the current drive when empty) + ":\MERA-STD\Printvane\Layout".
// Any failure of the component shows message 90063 (%1 = error number, a
// blank, description).  The report file is never changed; what becomes of the
// PDF is the print component's rule (com_print.h).
void PrintReportFile(const std::string& report_path, bool view, const std::string& drive);

}  // namespace qorvan
