/*
 * Holds the run's folder paths in one function-local struct, all derived from the install root by
 * SetRunFolders in a fixed chain: program, then archives, then the folders under archives.
 */
#include "framework/util/run_folders.h"

namespace qorvan {
namespace {
struct Folders {
  std::string program, archives, log, work, temp, config, archive_template;
};
Folders& F() {
  static Folders f;
  return f;
}
}  // namespace

void SetRunFolders(const std::string& install_root) {
  Folders& f = F();
  // For root R: program "\R\2023\CU-2023", archives that plus "\ARCHIVI", and log that plus
  // "\LOG". No drive is included; MakeWorkFileName puts the archive drive in front.
  f.program = "\\" + install_root + "\\2023\\CU-2023";
  f.archives = f.program + "\\ARCHIVI";
  f.log = f.archives + "\\LOG";
  f.work = f.archives + "\\ELAB";
  f.temp = f.archives + "\\TMP";
  f.config = f.archives + "\\CFG";
  f.archive_template = f.archives + "\\xxx";
}

void ClearRunFolders() { F() = Folders{}; }
// An empty program path is the unset test; even SetRunFolders("") counts as set, since the fixed
// suffix makes the path non-empty.
bool RunFoldersSet() { return !F().program.empty(); }
const std::string& ProgramFolder() { return F().program; }
const std::string& ArchivesFolder() { return F().archives; }
const std::string& LogFolder() { return F().log; }
const std::string& WorkFolder() { return F().work; }
const std::string& RunTempFolder() { return F().temp; }
const std::string& ConfigFolder() { return F().config; }
const std::string& ArchiveTemplate() { return F().archive_template; }

}  // namespace qorvan
