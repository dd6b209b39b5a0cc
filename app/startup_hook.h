// STARTPR_: the program's start-up hook and the folder of an archive number.
#pragma once
#include <string>

namespace qorvan {

// Takes the archive drive of the program object and the working archive from
// the user's "FileLav" attribute.
void RunStartupHook();
// ArchiveDrive + the archive-number template with "xxx" replaced by n ("001" when empty).
std::string GetArchiveFolder(const std::string& archive_number);

// Wires the program into user management: the start-up hook above and the
// release of the run areas become the calls of the program start and of the
// immediate end, and EndApplication becomes what a fatal message runs.
// Called once by the process entry, before the run starts.
void InstallRunHooks();

}  // namespace qorvan
