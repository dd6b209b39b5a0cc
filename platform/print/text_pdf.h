// Print component: a plain-text report laid out as a PDF.  A4 portrait, the
// built-in Courier with WinAnsiEncoding (so no font file is needed and the
// Windows-1252 text goes in byte for byte), about 9 pt, one report line per
// PDF line, never cut or wrapped, as many pages as the lines need.  The report
// is read twice in blocks (once for its longest line, once to write) and each
// page is written as soon as it is full (pdf_writer.h), so neither the time
// per page nor the memory grows with the length of the report.
#pragma once
#include <string>

#include "platform/print/report_lines.h"

namespace qorvan::platform {

// Lines a page holds at the standard size (9 pt for lines up to
// kPdfLineChars characters).
constexpr int kPdfLineChars = 97;
int PdfLinesPerPage();

enum class TextPdfStatus { kOk, kReportNotReadable, kPdfNotMade };

// Writes the report file at `report_path` (Windows-1252 text, lines as
// report_lines.h splits them; Windows or host path) as a PDF at `pdf_path`
// and sets `pages` to the number of its pages (an empty report makes one
// blank page).  The font shrinks below 9 pt only when a line is longer than
// kPdfLineChars characters, so that it still fits whole.  Control characters
// print as blanks.  Each line is marked with its own text as the text to
// extract, so a text extractor reads it whole, blanks included.  On failure
// `error` says why and no PDF is left at `pdf_path`; the report is never
// changed.
TextPdfStatus WriteTextPdf(const std::string& report_path, const std::string& pdf_path, int& pages,
                           std::string& error);

}  // namespace qorvan::platform
