// A plain-text report laid out as a PDF: A4 portrait, the built-in Courier
// with WinAnsiEncoding (so no font file is needed and the Windows-1252 text
// goes in byte for byte), about 9 pt, one report line per PDF line, never cut
// or wrapped, as many pages as the lines need.  Made with libharu.
#pragma once
#include <string>
#include <vector>

namespace qorvan::platform {

// Report text -> lines: split at LF, a CR before it dropped; the line end of
// the last line adds no empty line.
std::vector<std::string> SplitReportLines(const std::string& text);

// Lines a page holds at the standard size (9 pt for lines up to
// kPdfLineChars characters).
constexpr int kPdfLineChars = 97;
int PdfLinesPerPage();

// Writes `lines` (Windows-1252) as a PDF at `pdf_path` (Windows or host path).
// The font shrinks below 9 pt only when a line is longer than kPdfLineChars
// characters, so that it still fits whole.  Control characters print as
// blanks.  False with a description in `error` when the document cannot be
// made or saved; nothing else changes.
bool WriteTextPdf(const std::vector<std::string>& lines, const std::string& pdf_path, std::string& error);

}  // namespace qorvan::platform
