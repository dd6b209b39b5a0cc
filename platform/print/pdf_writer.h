// Print component: a text-only PDF written while it is made.  Each page's
// content stream is compressed (Flate), written and flushed as soon as the
// page is added, so memory stays flat however long the document is; only the
// byte offsets of the objects are kept, for the cross-reference table written
// at the end.  Every page has the same size and the one font resource
// kPdfFont, the built-in Courier with WinAnsiEncoding: no font file is
// embedded and Windows-1252 bytes are shown as they are.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace qorvan::platform {

// Name of the font resource in content streams ("/F1 9 Tf").
constexpr const char* kPdfFont = "/F1";

// A length in points as content streams and dictionaries write it ("10.500").
std::string PdfNumber(double value);

class PdfWriter {
 public:
  // Page size in points.
  PdfWriter(double page_width, double page_height);
  // A document opened and not finished is removed: half a PDF is never left.
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // Creates (or truncates) the file at `path` (Windows or host path) and
  // writes the header.  False with a description in `error`.
  bool Open(const std::string& path, std::string& error);
  // Adds a page whose content stream is `content` (PDF operators).  False
  // with a description in `error` when it cannot be compressed or written.
  bool AddPage(std::string_view content, std::string& error);
  // Writes the page tree, the font, the catalog, the cross-reference table
  // and the trailer, and closes the file.  False with `error` when the file
  // cannot be completed; it is removed then.
  bool Finish(std::string& error);

  int Pages() const { return pages_; }

 private:
  struct Deflater;

  bool BeginObject(int number);
  bool Write(const std::string& bytes);
  bool Failed(const std::string& what, std::string& error);
  void Discard();

  double page_width_;
  double page_height_;
  std::string path_;
  File file_;
  bool created_ = false;             // made by Open and not yet complete
  uint64_t written_ = 0;             // bytes in the file so far
  std::vector<uint64_t> offsets_;    // by object number; 0 unused
  int pages_ = 0;
  std::unique_ptr<Deflater> deflater_;
  std::string packed_;               // the compressed page, reused
};

}  // namespace qorvan::platform
