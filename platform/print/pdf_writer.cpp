// Streaming text-only PDF: objects 1-3 (catalog, page tree, font) are fixed,
// page n has its content stream in object 2n+2 and its page object in 2n+3,
// so the page tree written last can list the pages from their count alone.
#include "platform/print/pdf_writer.h"

#include <zlib.h>

#include <cstdio>

namespace qorvan::platform {
namespace {

constexpr int kCatalog = 1;
constexpr int kPageTree = 2;
constexpr int kFont = 3;

int ContentObject(int page) { return 2 * page + 2; }
int PageObject(int page) { return 2 * page + 3; }

std::string Reference(int object) { return std::to_string(object) + " 0 R"; }

}  // namespace

std::string PdfNumber(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", value);
  return buf;
}

// One compressor for every page: resetting it is much cheaper than setting
// up a new one per page.  Level 3: on report text the default level 6 makes
// the file only 7% smaller and takes twice the time.
struct PdfWriter::Deflater {
  z_stream stream{};
  bool ready = false;
  Deflater() { ready = deflateInit(&stream, 3) == Z_OK; }
  ~Deflater() {
    if (ready) deflateEnd(&stream);
  }
  bool Pack(std::string_view in, std::string& out) {
    if (!ready || deflateReset(&stream) != Z_OK) return false;
    out.resize(deflateBound(&stream, in.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = static_cast<uInt>(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return false;
    out.resize(stream.total_out);
    return true;
  }
};

PdfWriter::PdfWriter(double page_width, double page_height)
    : page_width_(page_width), page_height_(page_height), offsets_(kFont + 1, 0) {}

PdfWriter::~PdfWriter() { Discard(); }

void PdfWriter::Discard() {
  file_.Close();
  if (created_) DeleteFile(path_);
  created_ = false;
}

bool PdfWriter::Failed(const std::string& what, std::string& error) {
  const int err = file_.LastErrno();
  error = what + " " + path_ + (err ? " (" + ErrnoText(err) + ")" : std::string());
  Discard();
  return false;
}

bool PdfWriter::Write(const std::string& bytes) {
  if (!file_.Write(bytes)) return false;
  written_ += bytes.size();
  return true;
}

bool PdfWriter::BeginObject(int number) {
  if (offsets_.size() <= static_cast<size_t>(number)) offsets_.resize(number + 1, 0);
  offsets_[number] = written_;
  return Write(std::to_string(number) + " 0 obj\n");
}

bool PdfWriter::Open(const std::string& path, std::string& error) {
  error.clear();
  path_ = path;
  if (!file_.Open(path, File::Mode::kWrite)) return Failed("PDF non creato:", error);
  created_ = true;
  deflater_ = std::make_unique<Deflater>();
  // The second line's high bytes tell transfer programs the file is binary.
  if (!Write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n")) return Failed("PDF non scritto:", error);
  return true;
}

bool PdfWriter::AddPage(std::string_view content, std::string& error) {
  error.clear();
  if (!file_.IsOpen()) return Failed("PDF non aperto:", error);
  if (!deflater_->Pack(content, packed_)) return Failed("Compressione non riuscita per il PDF", error);
  const int page = ++pages_;
  const bool ok =
      BeginObject(ContentObject(page)) &&
      Write("<< /Length " + std::to_string(packed_.size()) + " /Filter /FlateDecode >>\nstream\n") &&
      Write(packed_) && Write("\nendstream\nendobj\n") && BeginObject(PageObject(page)) &&
      Write("<< /Type /Page /Parent " + Reference(kPageTree) + " /Contents " + Reference(ContentObject(page)) +
            " >>\nendobj\n") &&
      file_.Flush();
  return ok || Failed("PDF non scritto:", error);
}

bool PdfWriter::Finish(std::string& error) {
  error.clear();
  if (!file_.IsOpen()) return Failed("PDF non aperto:", error);
  // Size and resources are inherited by every page from the page tree.
  bool ok = BeginObject(kPageTree) &&
            Write("<< /Type /Pages /Count " + std::to_string(pages_) + " /MediaBox [0 0 " + PdfNumber(page_width_) +
                  " " + PdfNumber(page_height_) + "]\n/Resources << /Font << " + kPdfFont + " " + Reference(kFont) +
                  " >> /ProcSet [/PDF /Text] >>\n/Kids [");
  std::string kids;
  for (int page = 1; ok && page <= pages_; ++page) {
    kids += Reference(PageObject(page));
    kids += page % 16 == 0 ? '\n' : ' ';
    if (kids.size() > 4096) {
      ok = Write(kids);
      kids.clear();
    }
  }
  ok = ok && Write(kids + "]\n>>\nendobj\n") && BeginObject(kFont) &&
       Write("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>\nendobj\n") &&
       BeginObject(kCatalog) && Write("<< /Type /Catalog /Pages " + Reference(kPageTree) + " >>\nendobj\n");
  if (!ok) return Failed("PDF non scritto:", error);

  // Cross-reference table: fixed 20-byte entries, object 0 heads the free list.
  const uint64_t xref = written_;
  std::string table = "xref\n0 " + std::to_string(offsets_.size()) + "\n0000000000 65535 f\r\n";
  char entry[24];
  for (size_t n = 1; ok && n < offsets_.size(); ++n) {
    std::snprintf(entry, sizeof entry, "%010llu 00000 n\r\n", static_cast<unsigned long long>(offsets_[n]));
    table += entry;
    if (table.size() > 4096) {
      ok = Write(table);
      table.clear();
    }
  }
  ok = ok && Write(table + "trailer\n<< /Size " + std::to_string(offsets_.size()) + " /Root " + Reference(kCatalog) +
                   " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  if (!ok || !file_.Close()) return Failed("PDF non scritto:", error);
  created_ = false;  // complete: the destructor keeps it
  return true;
}

}  // namespace qorvan::platform
