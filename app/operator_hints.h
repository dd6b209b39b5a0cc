// QORVAN_ (operator hints): the lines that follow the system's messages
// where their words speak of a Windows workstation (the control panel, a
// default printer, drive letters, the access code of user management): what
// the operator of this workstation does instead, with the files and folders
// to look at.  The messages themselves stay as the suite writes them.
#pragma once
#include <string>

namespace qorvan {

// Hints that need nothing of the run: the default printer, the access code.
// Called at the start of the process.
void AddStartHints();
// Hints that name the run's folders: the program folder to start from, and
// the host folder of the archive drive.  Called once the command line and
// the install root are known (`program_folder` is "" before the latter).
void AddRunHints(const std::string& program_drive, const std::string& program_folder,
                 const std::string& archive_drive);

}  // namespace qorvan
