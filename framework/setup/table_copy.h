// LIB_COPYTAB: the copy of the archive tables that a release brings.
//
// A release installs, beside the program, a SETUP folder with the table files
// and Setup.Xml (which files, per release), and LASTVER.INI with its VERSION
// and BUILD.  The archive folder keeps in ArcVer.Ini the release whose tables
// it holds.  The first run that finds ArcVer.Ini's BUILD behind LASTVER.INI's
// copies the files under the exclusive program lock, logs the copy in
// COPYTAB.LOG of the LOG folder, and brings ArcVer.Ini level, so the copy
// happens once; a copy with errors leaves ArcVer.Ini alone so that the next
// run tries again.
#pragma once
#include <cstdint>
#include <string>

namespace qorvan {

// True when nothing had to be done (no SETUP folder or Setup.Xml, or the
// archive BUILD is not behind the application's) or the copy succeeded; false
// when the exclusive program lock was refused (after message 90012) or the
// copy failed.  Uses the run folders, the user record's archive drive and the
// program object of program 16; holds the program lock only during the copy.
bool UpdateTablesIfNeeded(const std::string& drive);

// Copies the files of every release of `setup_folder`\Setup.Xml into
// `archive_folder` (or into the shared database's folders for files marked
// DEVADU), appending to the copy log.  A file VALUE that would leave its
// folder (absolute, a drive, or a ".." part) is refused as a copy error.
// True after a copy without errors, when ArcVer.Ini of the archive folder
// gets VERSION = app_version and BUILD = app_build; false, after a message,
// when Setup.Xml cannot be read or any file was missing or not copied.
// `archive_version` and `build_only` are taken for the record and decide nothing.
bool CopyReleaseFiles(const std::string& setup_folder, const std::string& archive_folder,
                      const std::string& app_version, const std::string& archive_version, int16_t app_build,
                      bool build_only);

}  // namespace qorvan
