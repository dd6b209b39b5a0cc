#include "framework/archive/lib_newind.h"

#include "framework/util/lib_qpp.h"
#include "framework/util/lib_utiwin2.h"
#include "platform/fs.h"

namespace qorvan {
namespace {
int16_t g_current_table = 0;
bool g_quiet = false;
}  // namespace

int16_t GetCurrentTable() { return g_current_table; }
void SetCurrentTable(int16_t table) { g_current_table = table; }
bool GetQuietFlag() { return g_quiet; }
void SetQuietFlag(bool quiet) { g_quiet = quiet; }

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
