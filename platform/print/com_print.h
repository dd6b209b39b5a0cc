// The print component "Serv_InteropPrintvane.ComPrint": takes a text report,
// makes it a PDF (text_pdf.h), prints it on the default printer unless that
// is the virtual printer "PDF", shows it (printer.h) and removes it once no
// one needs it.  Created by ProgID through the component factory once
// RegisterPrintComponentFactory has run.
#pragma once
#include <memory>
#include <string>

#include "platform/component/component.h"

namespace qorvan::platform {

constexpr const char* kPrintProgId = "Serv_InteropPrintvane.ComPrint";

// Error numbers the component raises besides the component layer's own.
constexpr int kErrPdfNotCreated = 1001;
constexpr int kErrPrintFailed = 1002;
constexpr int kErrNoPrinter = 1003;

class ComPrint : public Component {
 public:
  // Takes the year and the layout folder for the following calls; never fails.
  bool Impostazioni(const std::string& year, const std::string& layout_folder, ComponentError& error);

  // Report (Windows path, Windows-1252 text) -> PDF at `pdf_path`; printed on
  // `printer` ("" = the default printer) unless that is "PDF"; shown when
  // `view` is set.  `flag4` and `flag6` are accepted and have no effect here.
  // Where the pages went is one line on standard error ("Report stampato: 3
  // pagine sulla stampante X", "Report salvato: 3 pagine in <host path>").
  // The virtual printer's PDF stays; a printed one is removed, or, when it
  // is shown too, left to the viewer as a copy removed by a later print
  // (viewer_copies.h); a PDF that could not be printed stays.
  // False with the error raised: 53 report not readable, 1001 PDF not made
  // (nothing printed or shown), 1003 no default printer, 1002 lp failed; a
  // printing error still lets the PDF be shown.  The report is never changed.
  bool PrintFileAndView(const std::string& report_path, const std::string& pdf_path, bool view,
                        const std::string& printer, bool flag4, const std::string& year, bool flag6,
                        ComponentError& error);

  const std::string& Year() const { return year_; }
  const std::string& LayoutFolder() const { return layout_folder_; }

 private:
  std::string year_;
  std::string layout_folder_;
};

// Installs the creator of kPrintProgId in the component factory unless one is
// installed already (tests may install their own first).
void RegisterPrintComponentFactory();

}  // namespace qorvan::platform
