// The workstation's printer and document viewer.
//
// Default printer: `[Printer] Default=` of <system root>/qorvan.ini, else the
// default destination CUPS answers (which already applies LPDEST, PRINTER and
// the lpoptions default, and answers nothing for a printer that does not
// exist).  A printer named "PDF" (any case) is the virtual printer that keeps
// the PDF and prints nothing.  Printing runs `lp`, viewing runs `xdg-open`,
// both with argument vectors, never through a shell.
#pragma once
#include <string>

namespace qorvan::platform {

// Name of the default printer, "" when there is none.
std::string DefaultPrinterName();
// True for the virtual printer "PDF" (any case).
bool IsVirtualPdfPrinter(const std::string& printer);

// Sends a PDF to a printer with `lp -d <printer> <file>`.  False with a
// description in `error` when lp cannot be started, fails or hangs.
bool SendToPrinter(const std::string& printer, const std::string& pdf_path, std::string& error);

// True when a graphical display is reachable (DISPLAY or WAYLAND_DISPLAY set).
bool DisplayAvailable();
// Shows a document: `xdg-open <file>` in the background when a display is
// available and the viewer starts; otherwise its host path is written on
// standard output, one line, so the user still learns where it is.
void ShowDocument(const std::string& path);

}  // namespace qorvan::platform
