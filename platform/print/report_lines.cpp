// Report lines from text or from a file read in blocks.
#include "platform/print/report_lines.h"

#include "platform/fs.h"

namespace qorvan::platform {
namespace {

constexpr size_t kReadBlock = 64 * 1024;

// Lines of text given in blocks of any size, in order.
class ReportLineSplitter {
 public:
  explicit ReportLineSplitter(ReportLineVisitor visitor) : visitor_(std::move(visitor)) {}
  void Feed(std::string_view block);
  // Hands over the last line when the text does not end with LF.
  void Finish();

 private:
  void Emit(std::string_view line);
  ReportLineVisitor visitor_;
  std::string pending_;  // a line begun in an earlier block
};

void ReportLineSplitter::Emit(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  visitor_(line);
}

void ReportLineSplitter::Feed(std::string_view block) {
  while (!block.empty()) {
    const size_t lf = block.find('\n');
    if (lf == std::string_view::npos) {
      pending_.append(block);
      return;
    }
    if (pending_.empty()) {
      Emit(block.substr(0, lf));  // the common case: no copy
    } else {
      pending_.append(block.substr(0, lf));
      Emit(pending_);
      pending_.clear();
    }
    block.remove_prefix(lf + 1);
  }
}

void ReportLineSplitter::Finish() {
  if (pending_.empty()) return;
  Emit(pending_);
  pending_.clear();
}

}  // namespace

std::vector<std::string> SplitReportLines(const std::string& text) {
  std::vector<std::string> lines;
  ReportLineSplitter splitter([&lines](std::string_view line) { lines.emplace_back(line); });
  splitter.Feed(text);
  splitter.Finish();
  return lines;
}

bool ForEachReportLine(const std::string& path, const ReportLineVisitor& visitor, std::string& error) {
  error.clear();
  File file;
  if (!file.Open(path, File::Mode::kRead)) {
    error = "Report non leggibile: " + path + " (" + ErrnoText(file.LastErrno()) + ")";
    return false;
  }
  ReportLineSplitter splitter(visitor);
  for (;;) {
    const std::string block = file.Read(kReadBlock);
    if (file.LastErrno() != 0) {
      error = "Errore di lettura del report " + path + " (" + ErrnoText(file.LastErrno()) + ")";
      return false;
    }
    if (block.empty()) break;
    splitter.Feed(block);
  }
  splitter.Finish();
  return true;
}

}  // namespace qorvan::platform
