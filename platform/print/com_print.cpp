// The print component: PDF, printer, viewer, and what becomes of the PDF.
#include "platform/print/com_print.h"

#include <cstdio>

#include "platform/cp1252.h"
#include "platform/fs.h"
#include "platform/print/printer.h"
#include "platform/print/text_pdf.h"
#include "platform/print/viewer_copies.h"
#include "platform/sysroot.h"

namespace qorvan::platform {
namespace {

std::string PageCount(int pages) { return std::to_string(pages) + (pages == 1 ? " pagina" : " pagine"); }

// One line on standard error (UTF-8), so that a run without a display still
// says where its report went.
void Tell(const std::string& utf8_line) {
  std::fprintf(stderr, "%s\n", utf8_line.c_str());
  std::fflush(stderr);
}

}  // namespace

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
  int pages = 0;
  std::string why;
  switch (WriteTextPdf(report_path, pdf_path, pages, why)) {
    case TextPdfStatus::kOk: break;
    case TextPdfStatus::kReportNotReadable:
      error.Set(kErrFileNotFound, "File non trovato: " + report_path);
      return false;
    case TextPdfStatus::kPdfNotMade:
      error.Set(kErrPdfNotCreated, why);
      return false;
  }
  RemoveOldViewerCopies(pdf_path);

  const std::string target = printer.empty() ? DefaultPrinterName() : printer;
  bool printed = false;
  if (target.empty()) {
    error.Set(kErrNoPrinter, "Nessuna stampante predefinita");
  } else if (IsVirtualPdfPrinter(target)) {
    Tell("Report salvato: " + PageCount(pages) + " in " + HostPath(pdf_path));
  } else if (SendToPrinter(target, pdf_path, why)) {
    printed = true;
    Tell("Report stampato: " + PageCount(pages) + " sulla stampante " + Cp1252ToUtf8(target));
  } else {
    error.Set(kErrPrintFailed, why);
  }

  // lp has its own copy once it returns, so a printed PDF is not needed any
  // more, except by a viewer.  A PDF not printed stays for the user.
  if (printed && !view) DeleteFile(pdf_path);
  if (view) ShowDocument(printed ? MakeViewerCopy(pdf_path) : pdf_path);
  return error.number == 0;
}

void RegisterPrintComponentFactory() {
  if (HasComponentFactory(kPrintProgId)) return;
  RegisterComponentFactory(kPrintProgId, [] { return std::make_shared<ComPrint>(); });
}

}  // namespace qorvan::platform
