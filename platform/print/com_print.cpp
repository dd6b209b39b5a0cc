// The print component: PDF, printer, viewer.
#include "platform/print/com_print.h"

#include "platform/fs.h"
#include "platform/print/printer.h"
#include "platform/print/text_pdf.h"

namespace qorvan::platform {

bool ComPrint::Impostazioni(const std::string& year, const std::string& layout_folder, ComponentError& error) {
  error.Clear();
  year_ = year;
  layout_folder_ = layout_folder;
  return true;
}

bool ComPrint::PrintFileAndView(const std::string& report_path, const std::string& pdf_path, bool view,
                                const std::string& printer, bool, const std::string& year, bool,
                                ComponentError& error) {
  error.Clear();
  if (!year.empty()) year_ = year;
  std::string text;
  if (!ReadWholeFile(report_path, text)) {
    error.Set(kErrFileNotFound, "File non trovato: " + report_path);
    return false;
  }
  std::string why;
  if (!WriteTextPdf(SplitReportLines(text), pdf_path, why)) {
    error.Set(kErrPdfNotCreated, why);
    return false;
  }
  std::string target = printer.empty() ? DefaultPrinterName() : printer;
  if (target.empty()) {
    error.Set(kErrNoPrinter, "Nessuna stampante predefinita");
  } else if (!IsVirtualPdfPrinter(target) && !SendToPrinter(target, pdf_path, why)) {
    error.Set(kErrPrintFailed, why);
  }
  if (view) ShowDocument(pdf_path);
  return error.number == 0;
}

void RegisterPrintComponentFactory() {
  if (HasComponentFactory(kPrintProgId)) return;
  RegisterComponentFactory(kPrintProgId, [] { return std::make_shared<ComPrint>(); });
}

}  // namespace qorvan::platform
