#include "framework/archive/lib_newind.h"

#include <vector>

#include "framework/util/lib_qpp.h"
#include "framework/util/lib_utiwin2.h"
#include "platform/fs.h"

namespace qorvan {
namespace {
int16_t g_current_table = 0;
bool g_quiet = false;

// Position blocks by file number: slot n at index n - 1; an empty slot is a
// file that is not open.
std::vector<std::string>& PosBlk() {
  static std::vector<std::string> v;
  return v;
}

constexpr size_t kPosBlkSize = 128;
}  // namespace

int16_t GetCurrentTable() { return g_current_table; }
void SetCurrentTable(int16_t table) { g_current_table = table; }
bool GetQuietFlag() { return g_quiet; }
void SetQuietFlag(bool quiet) { g_quiet = quiet; }

void ShowIndexError(const std::string& array_name, int index) {
  ShowMessage(90042, array_name, std::to_string(index));
}

int CountPosBlk() { return static_cast<int>(PosBlk().size()); }

void ResizePosBlk(int n) { PosBlk().resize(n > 0 ? static_cast<size_t>(n) : 0); }

std::string GetPosBlk(int file) {
  if (file < 1 || file > CountPosBlk()) {
    ShowIndexError("POSBLK", file);
    return std::string(kPosBlkSize, '\0');
  }
  return PosBlk()[static_cast<size_t>(file - 1)];
}

void SetPosBlk(int file, const std::string& block) {
  if (file < 1 || file > CountPosBlk()) {
    ShowIndexError("POSBLK", file);
    return;
  }
  PosBlk()[static_cast<size_t>(file - 1)] = block;
}

void MakePath(const std::string& path) {
  std::string probe = path;  // FolderExists trims the caller's variable
  if (FolderExists(probe)) return;
  auto make = [&](const std::string& level) {
    std::string p = level;
    if (FolderExists(p) || platform::MakeDirs(level)) return;
    // The number and text the runtime gives to a folder it cannot create.
    ShowMessage(95205, "75 Errore di accesso al percorso/file", path);
  };
  for (size_t pos = path.find('\\', 3); pos != std::string::npos; pos = path.find('\\', pos + 1))
    make(path.substr(0, pos));
  make(path);
}

}  // namespace qorvan
