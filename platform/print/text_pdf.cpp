// Text report -> PDF with libharu.
#include "platform/print/text_pdf.h"

#include <hpdf.h>
#include <hpdf_pages.h>
#include <hpdf_streams.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/cp1252.h"
#include "platform/sysroot.h"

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

struct HpdfErrors {
  HPDF_STATUS first = HPDF_OK;
  HPDF_STATUS detail = 0;
};

void OnHpdfError(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user_data) {
  auto* e = static_cast<HpdfErrors*>(user_data);
  if (e->first == HPDF_OK) {
    e->first = error_no;
    e->detail = detail_no;
  }
}

int LinesPerPage(double leading) {
  return std::max(1, static_cast<int>(std::floor((kPageHeight - kTopMargin - kBottomMargin) / leading)));
}

std::string Printable(const std::string& line) {
  std::string s = line;
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return s;
}

// The line as a PDF text string: UTF-16BE with its byte-order mark, in hex.
std::string Utf16HexString(const std::string& line) {
  const std::string utf8 = Cp1252ToUtf8(line);
  std::string hex = "<FEFF";
  char buf[8];
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned cp = c;
    int extra = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;  // the code page maps into the BMP only
    cp = extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += 1 + extra;
    std::snprintf(buf, sizeof buf, "%04X", cp);
    hex += buf;
  }
  return hex + ">";
}

// Shows one line inside a marked-content span whose ActualText is the line
// itself.  Text extraction then takes the line whole, blanks included, instead
// of guessing the width of each gap between words (which turns two blanks into
// one).  libharu has no call for marked content, so the two operators go
// straight into the page's content stream.
void ShowLine(HPDF_Page page, double x, double y, const std::string& text) {
  HPDF_Stream stream = static_cast<HPDF_PageAttr>(page->attr)->stream;
  const std::string begin = "/Span <</ActualText " + Utf16HexString(text) + ">> BDC\n";
  HPDF_Stream_WriteStr(stream, begin.c_str());
  HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(x), static_cast<HPDF_REAL>(y), text.c_str());
  HPDF_Stream_WriteStr(stream, "EMC\n");
}

}  // namespace

std::vector<std::string> SplitReportLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  return lines;
}

int PdfLinesPerPage() { return LinesPerPage(kFontSize * kLeadingRatio); }

bool WriteTextPdf(const std::vector<std::string>& lines, const std::string& pdf_path, std::string& error) {
  error.clear();
  size_t longest = 0;
  for (const auto& l : lines) longest = std::max(longest, l.size());
  double size = kFontSize;
  if (longest > static_cast<size_t>(kPdfLineChars)) size = kTextWidth / (kCourierAdvance * longest);
  const double leading = size * kLeadingRatio;
  const int per_page = LinesPerPage(leading);
  const double left = (kPageWidth - kTextWidth) / 2;

  HpdfErrors errors;
  HPDF_Doc pdf = HPDF_New(OnHpdfError, &errors);
  if (!pdf) {
    error = "libharu: documento non creato";
    return false;
  }
  HPDF_SetCompressionMode(pdf, HPDF_COMP_ALL);
  HPDF_Font font = HPDF_GetFont(pdf, "Courier", "WinAnsiEncoding");
  size_t next = 0;
  do {
    HPDF_Page page = HPDF_AddPage(pdf);
    if (!page || !font) break;
    HPDF_Page_SetSize(page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(size));
    double y = kPageHeight - kTopMargin - size;
    for (int n = 0; n < per_page && next < lines.size(); ++n, ++next, y -= leading) {
      std::string text = Printable(lines[next]);
      if (!text.empty()) ShowLine(page, left, y, text);
    }
    HPDF_Page_EndText(page);
  } while (next < lines.size() && errors.first == HPDF_OK);

  if (errors.first == HPDF_OK) HPDF_SaveToFile(pdf, HostPath(pdf_path).c_str());
  HPDF_Free(pdf);
  if (errors.first != HPDF_OK) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "libharu: errore 0x%04X (%u) nella creazione del PDF ",
                  static_cast<unsigned>(errors.first), static_cast<unsigned>(errors.detail));
    error = buf + pdf_path;
    return false;
  }
  return true;
}

}  // namespace qorvan::platform
