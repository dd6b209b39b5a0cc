// Finding an installation's drives from the options and the registry (see
// admin_installation.h).
#include "tools/admin/admin_installation.h"

#include <cctype>

#include "framework/users/user_management.h"
#include "platform/fs.h"
#include "platform/profile.h"

namespace qorvan::admin {
namespace {

std::string DriveText(char letter) { return std::string(1, letter) + ":"; }

// The drive given by `option`: "" when the option is absent, false when its
// value is no drive letter.
bool DriveOption(const ParsedOptions& options, const std::string& option, std::string& drive, std::string& error) {
  drive.clear();
  if (!options.Has(option)) return true;
  char letter = 0;
  if (!ParseDriveLetter(options.Get(option), letter)) {
    error = "--" + option + " takes a drive letter (D or D:)";
    return false;
  }
  drive = DriveText(letter);
  return true;
}

// The archive drive that the install folder of `program_drive` records in
// drvArc.ini; "" when it records none.
std::string RecordedArchiveDrive(const std::string& program_drive) {
  const std::string root = ReadInstallRoot(program_drive);
  if (root.empty()) return "";
  const std::string ini = program_drive + "\\" + root + "\\drvArc.ini";
  if (!platform::PathExists(ini)) return "";
  char letter = 0;
  return ParseDriveLetter(platform::GetProfileString("Drive", "ArchiviUNC", "", 100, ini), letter) ? DriveText(letter)
                                                                                                   : "";
}

}  // namespace

OptionSpec ArchiveDriveOption() {
  return ValueOption("archive-drive", "D", "the installation's archive drive (default: the one it recorded)");
}
OptionSpec ProgramDriveOption() {
  return ValueOption("program-drive", "C", "the installation's program drive (default: the one it recorded)");
}

bool ParseDriveLetter(const std::string& text, char& out) {
  if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':')) return false;
  const unsigned char c = static_cast<unsigned char>(text[0]);
  if (!std::isalpha(c) || c > 0x7F) return false;
  out = static_cast<char>(std::toupper(c));
  return true;
}

bool FindInstallation(const ParsedOptions& options, Installation& out, std::string& error) {
  out = Installation();
  std::string archive, program;
  if (!DriveOption(options, "archive-drive", archive, error) || !DriveOption(options, "program-drive", program, error))
    return false;
  if (program.empty()) {
    // The program drive whose install folder names this archive drive (or any).
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
      const std::string recorded = RecordedArchiveDrive(DriveText(letter));
      if (recorded.empty() || (!archive.empty() && recorded != archive)) continue;
      program = DriveText(letter);
      if (archive.empty()) archive = recorded;
      break;
    }
  } else if (archive.empty()) {
    archive = RecordedArchiveDrive(program);
  }
  if (archive.empty()) {
    error = "no installation found in this system root (run qorvan-admin install, or give --archive-drive)";
    return false;
  }
  out.root = ReadInstallRoot(archive);
  if (out.root.empty()) {
    error = "no installation on " + archive + " (run qorvan-admin install)";
    return false;
  }
  if (!program.empty() && ReadInstallRoot(program).empty()) {
    error = "no installation on " + program + " (run qorvan-admin install)";
    return false;
  }
  out.archive_drive = archive;
  // An installation whose program folder lies on its archive drive records no other.
  out.program_drive = program.empty() ? archive : program;
  return true;
}

}  // namespace qorvan::admin
