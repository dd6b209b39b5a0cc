// Where an installation lies, as the commands that work on one find it: the
// archive drive (user management, archives, lock folder) and the program
// drive (program folder, dictionary), each taken from its option when given,
// otherwise from what the installer recorded: the install root of a drive in
// the registry and, in the install folder of the program drive, drvArc.ini
// naming the archive drive.  Finding it writes nothing.
#pragma once
#include <string>

#include "tools/admin/admin_command.h"

namespace qorvan::admin {

struct Installation {
  std::string program_drive;  // "C:"
  std::string archive_drive;  // "D:"
  std::string root;           // install root of the archive drive ("MERA-STD")
  // The user-management data folder, holding Utenti and ServerConfig.ini.
  std::string DataFolder() const { return archive_drive + "\\" + root; }
};

OptionSpec ArchiveDriveOption();  // --archive-drive D
OptionSpec ProgramDriveOption();  // --program-drive C

// A drive letter given as "D" or "D:" (either case), upper-cased.  False for
// anything else.
bool ParseDriveLetter(const std::string& text, char& out);

// The installation the options name, or the one the system root holds.
// False with `error` for a drive option that is no drive letter, a drive
// without an installation, or a system root without any.
bool FindInstallation(const ParsedOptions& options, Installation& out, std::string& error);

}  // namespace qorvan::admin
