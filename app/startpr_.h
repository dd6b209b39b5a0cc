// The program's start-up hook and the folder of an archive number.
#pragma once
#include <string>

namespace qorvan {

// Takes the archive drive of the program object and the working archive from
// the user's "FileLav" attribute.
void RunStartupHook();
// ArchiveDrive + the archive-number template with "xxx" replaced by n ("001" when empty).
std::string GetArchiveFolder(const std::string& archive_number);

}  // namespace qorvan
