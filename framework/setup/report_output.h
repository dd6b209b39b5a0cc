// Lib_UTIWIN2 (report output): hands a finished text report to the print
// component, which makes it a PDF in the temporary folder, prints it on the
// default printer and shows it.
#pragma once
#include <string>

namespace qorvan {

// Name of the report's PDF: temporary folder + "QXTMP LOG " + "DD-MM-YYYY" +
// "-" + "HH-MM-SS" + " " + tick count + ".PDF".  A name already taken gets
// the next tick number, so two reports never share one PDF.
std::string MakeReportPdfPath();

// Prints and (with `view`) shows the report file through the print component
// created for the current program (its `name` and `Drive`).  Does nothing for
// an empty path or a missing or empty file.  The layout folder is the first
// letter of `drive` (the current drive when empty) + ":\MERA-STD\Printvane\Layout".
// Any failure of the component shows message 90063 (%1 = error number, a
// blank, description).  The report file is never changed; the PDF stays in the
// temporary folder.
void PrintReportFile(const std::string& report_path, bool view, const std::string& drive);

}  // namespace qorvan
