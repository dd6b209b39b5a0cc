// Report lines -> page content streams, handed page by page to PdfWriter.
#include "platform/print/text_pdf.h"

#include <algorithm>
#include <cmath>

#include "platform/cp1252.h"
#include "platform/print/pdf_writer.h"

namespace qorvan::platform {
namespace {

// A4 in points; Courier advances 600/1000 em per character.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.89;
constexpr double kCourierAdvance = 0.6;
constexpr double kFontSize = 9.0;
constexpr double kLeadingRatio = 10.5 / 9.0;
constexpr double kTopMargin = 36.0;
constexpr double kBottomMargin = 36.0;
// Width of kPdfLineChars characters at 9 pt, centred on the page.
constexpr double kTextWidth = kPdfLineChars * kCourierAdvance * kFontSize;

int LinesPerPage(double leading) {
  return std::max(1, static_cast<int>(std::floor((kPageHeight - kTopMargin - kBottomMargin) / leading)));
}

// The line with its control characters as blanks, in `out`.
void MakePrintable(std::string_view line, std::string& out) {
  out.assign(line);
  for (char& c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
}

// A PDF literal string of the line's bytes.
void AppendLiteral(std::string& out, std::string_view line) {
  out += '(';
  for (size_t special; (special = line.find_first_of("()\\")) != std::string_view::npos;) {
    out.append(line.substr(0, special)) += '\\';
    out += line[special];
    line.remove_prefix(special + 1);
  }
  out.append(line) += ')';
}

// The line as a PDF text string for ActualText.  Plain ASCII is the same in
// PDFDocEncoding, so it goes in as a literal; a line with other Windows-1252
// characters goes in as UTF-16BE (with its byte-order mark) in hex.
void AppendTextString(std::string& out, std::string_view line) {
  if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    AppendLiteral(out, line);
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string utf8 = Cp1252ToUtf8(line);
  out += "<FEFF";
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;  // the code page maps into the BMP only
    unsigned cp = extra == 2 ? lead & 0x0F : extra == 1 ? lead & 0x1F : lead;
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += 1 + extra;
    for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
  }
  out += '>';
}

// Page layout for a report whose longest line has `longest` characters.
struct Layout {
  double size = kFontSize;
  double leading = kFontSize * kLeadingRatio;
  int lines_per_page = 0;
  std::string page_start;  // operators that open a page's text

  explicit Layout(size_t longest) {
    if (longest > static_cast<size_t>(kPdfLineChars)) size = kTextWidth / (kCourierAdvance * longest);
    leading = size * kLeadingRatio;
    lines_per_page = LinesPerPage(leading);
    // The first line's baseline lies one leading below this point: every
    // line, the first too, moves down by one leading before it is shown.
    const double left = (kPageWidth - kTextWidth) / 2;
    const double top = kPageHeight - kTopMargin - size + leading;
    page_start = std::string("BT\n") + kPdfFont + " " + PdfNumber(size) + " Tf\n" + PdfNumber(leading) + " TL\n" +
                 PdfNumber(left) + " " + PdfNumber(top) + " Td\n";
  }
};

// Appends one line (`scratch` is only reused memory).  Each shown line sits
// inside a marked-content span whose ActualText is the line itself: text
// extraction then takes the line whole, blanks included, instead of guessing
// the width of each gap between words (which turns two blanks into one).  An
// empty line only moves down.
void AppendLine(std::string& content, std::string_view line, std::string& scratch) {
  if (line.empty()) {
    content += "T*\n";
    return;
  }
  MakePrintable(line, scratch);
  content += "/Span <</ActualText ";
  AppendTextString(content, scratch);
  content += ">> BDC\n";
  AppendLiteral(content, scratch);
  content += "'\nEMC\n";  // ' = next line, then show
}

}  // namespace

int PdfLinesPerPage() { return LinesPerPage(kFontSize * kLeadingRatio); }

TextPdfStatus WriteTextPdf(const std::string& report_path, const std::string& pdf_path, int& pages,
                           std::string& error) {
  pages = 0;
  size_t longest = 0;
  if (!ForEachReportLine(report_path, [&longest](std::string_view line) { longest = std::max(longest, line.size()); },
                         error))
    return TextPdfStatus::kReportNotReadable;

  const Layout layout(longest);
  PdfWriter writer(kPageWidth, kPageHeight);
  if (!writer.Open(pdf_path, error)) return TextPdfStatus::kPdfNotMade;
  std::string content = layout.page_start;
  std::string scratch;
  int on_page = 0;
  bool written = true;
  const auto finish_page = [&] {
    content += "ET\n";
    written = writer.AddPage(content, error);
    content = layout.page_start;
    on_page = 0;
  };
  std::string read_error;
  const bool read = ForEachReportLine(
      report_path,
      [&](std::string_view line) {
        if (!written) return;
        AppendLine(content, line, scratch);
        if (++on_page == layout.lines_per_page) finish_page();
      },
      read_error);
  if (!read) {
    error = read_error;
    return TextPdfStatus::kReportNotReadable;  // the writer removes its file
  }
  if (written && (on_page > 0 || writer.Pages() == 0)) finish_page();
  if (!written || !writer.Finish(error)) return TextPdfStatus::kPdfNotMade;
  pages = writer.Pages();
  return TextPdfStatus::kOk;
}

}  // namespace qorvan::platform
