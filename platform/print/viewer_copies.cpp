// Viewer copies: rename after printing, removal by age.
#include "platform/print/viewer_copies.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "platform/sysroot.h"

namespace qorvan::platform {
namespace {

constexpr std::string_view kViewerCopyEnd = ".stampato.PDF";
// Viewers open the file within seconds of being started; once open, removing
// its name does not disturb them.
constexpr std::chrono::minutes kViewerCopyLifetime{10};

}  // namespace

std::string MakeViewerCopy(const std::string& pdf_path) {
  const std::filesystem::path from = HostPath(pdf_path);
  std::filesystem::path to = from;
  to.replace_extension();
  to += kViewerCopyEnd;
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return ec ? pdf_path : to.string();
}

void RemoveOldViewerCopies(const std::string& pdf_path) {
  const std::filesystem::path folder = std::filesystem::path(HostPath(pdf_path)).parent_path();
  const auto oldest_kept = std::filesystem::file_time_type::clock::now() - kViewerCopyLifetime;
  std::error_code ec;
  // Iterated with error codes throughout: nothing here may throw.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    std::error_code file_ec;
    if (!path.filename().string().ends_with(kViewerCopyEnd) || !it->is_regular_file(file_ec)) continue;
    const auto changed = it->last_write_time(file_ec);
    if (!file_ec && changed < oldest_kept) std::filesystem::remove(path, file_ec);
  }
}

}  // namespace qorvan::platform
