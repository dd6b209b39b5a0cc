// STARTPR_: the program's start-up hook, run by the start in user management
// once the program object is known, the folder of an archive number, and the
// wiring of the program's hooks into user management.
#include "app/startup_hook.h"

#include "app/run_areas.h"

#include "framework/users/user_management.h"
#include "framework/users/program_start_end.h"
#include "framework/util/framework_hooks.h"
#include "framework/util/run_context.h"
#include "framework/util/run_folders.h"

namespace qorvan {

void RunStartupHook() {
  const ProgramObject& program = GetProgramObject(46, 1, "");
  std::string drive = program.ArchiveDrive.substr(0, 2);
  drive.resize(2, ' ');
  SetArchiveDrive(drive);
  std::optional<std::string> working = GetProgramAttribute(46, 1, "FileLav");
  if (!working) {
    // A user who never ran the program starts on archive 001, and keeps it.
    CallSetSysNumArc("001");
    SetProgramAttribute(46, 1, "FileLav", CallGetSysNumArc());
  } else {
    CallSetSysNumArc(*working);
  }
}

std::string GetArchiveFolder(const std::string& archive_number) {
  std::string folder = ArchiveDrive() + ArchiveTemplate();
  const std::string n = archive_number.empty() ? std::string("001") : archive_number;
  size_t at = folder.find("xxx");
  if (at == std::string::npos) return folder;
  // Overwrites in place: characters of n past the end of the folder are dropped.
  for (size_t i = 0; i < n.size() && at + i < folder.size(); ++i) folder[at + i] = n[i];
  return folder;
}

void InstallRunHooks() {
  FrameworkHooks& hooks = Hooks();
  hooks.startup = [] { RunStartupHook(); };
  hooks.release_run_areas = [] { ReleaseRunAreas(); };
  InstallUserManagementHooks();
}

}  // namespace qorvan
